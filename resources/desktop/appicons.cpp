// Build-time tool: unpacks the application's multi-size .ico into the PNG files of a hicolor
// icon theme, <out>/<N>x<N>/apps/<name>.png, one per size asked for. The .ico already holds an
// image drawn at each size, so nothing is rescaled; a size it lacks fails the build instead of
// installing an incomplete theme.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QTextStream>

namespace {

void fail(const QString &message)
{
    QTextStream(stderr) << "appicons: " << message << '\n';
}

QMap<int, QImage> squareImagesBySize(const QString &icoPath)
{
    QMap<int, QImage> images;
    QImageReader reader(icoPath, "ico");
    for (int index = 0; index < reader.imageCount(); ++index) {
        if (!reader.jumpToImage(index))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && image.width() == image.height())
            images.insert(image.width(), image.convertToFormat(QImage::Format_ARGB32));
    }
    return images;
}

bool writeThemeIcon(const QImage &image, const QString &outDir, const QString &name)
{
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(image.width());
    if (!QDir().mkpath(folder))
        return false;
    return image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 5) {
        fail(QStringLiteral("usage: appicons ICO OUTDIR NAME SIZE..."));
        return 2;
    }
    const QString icoPath = arguments.at(1);
    const QString outDir = arguments.at(2);
    const QString name = arguments.at(3);

    const QMap<int, QImage> images = squareImagesBySize(icoPath);
    if (images.isEmpty()) {
        fail(QStringLiteral("cannot read any image from %1").arg(icoPath));
        return 1;
    }
    for (const QString &sizeText : arguments.mid(4)) {
        const int size = sizeText.toInt();
        if (!images.contains(size)) {
            fail(QStringLiteral("%1 has no %2x%2 image").arg(icoPath, sizeText));
            return 1;
        }
        if (!writeThemeIcon(images.value(size), outDir, name)) {
            fail(QStringLiteral("cannot write the %1x%1 icon under %2").arg(sizeText, outDir));
            return 1;
        }
    }
    return 0;
}
