// Writes the bash completion of tagvanectl at build time: the definitions taken from the tool
// first, then the script's logic that reads them.

#include "bashcompletion.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: tagvanectl-completion LOGIC OUTPUT\n");
        return 2;
    }
    QFile logic(arguments.at(1));
    QSaveFile output(arguments.at(2));
    if (!logic.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "tagvanectl-completion: cannot open %s or %s\n",
                     qPrintable(arguments.at(1)), qPrintable(arguments.at(2)));
        return 1;
    }
    const QByteArray script = logic.readAll();
    // The logic's first lines are the file's header; the definitions follow them.
    const int body = script.indexOf("\n\n") + 2;
    output.write(script.left(body));
    output.write(BashCompletion::definitions().toUtf8());
    output.write(script.mid(body - 1));
    return output.commit() ? 0 : 1;
}
