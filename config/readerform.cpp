// The window's configuration form: the fields, their marks and the reader's identification.

#include "readerform.h"
#include "ui_tagvaneconfig.h"

#include "fieldmarks.h"
#include "formatlinevalidator.h"
#include "linesettings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QTextDocument>

using namespace ReaderCommands;

ReaderForm::ReaderForm(Ui::TagvaneConfig *form, QObject *parent)
    : QObject(parent)
    , ui(form)
    , m_marks(new FieldMarks(this))
{
    ui->devInfoLabel->setWordWrap(true);
    // The reader writes this text: however long it is, it must not widen the window and push
    // the buttons off the screen. What does not fit is elided and kept in the tooltip.
    ui->devInfoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_identificationLabel = ui->devInfoLabel;
    ui->devInfoLabel->installEventFilter(this);
    ui->keyEdit->setByteCount(6);
    ui->ulevGroup->setEnabled(false);
    ui->ulevEdit->setByteCount(4);
    ui->plusBox->setEnabled(false);
    ui->keyplusEdit->setByteCount(16);
    ui->fmtEdit->setValidator(new FormatLineValidator(ui->fmtEdit));

    m_marks->addField(ui->addressSpin, ui->label_3);
    m_marks->addField(ui->stopCombo, ui->label_6);
    m_marks->addField(ui->baudSpin, ui->label_5);
    m_marks->addField(ui->parityCombo, ui->label_9);
    m_marks->addField(ui->timeoutSpin, ui->label_7);
    m_marks->addField(ui->gainSpin, ui->label_2);
    m_marks->addField(ui->ledCheck);
    m_marks->addField(ui->buzzCheck);
    m_marks->addField(ui->scanCheck);
    m_marks->addField(ui->intervalSpin, ui->label);
    m_marks->addField(ui->keyBRadio);
    m_marks->addField(ui->keyEdit, nullptr, true);
    m_marks->addField(ui->ulevEdit, nullptr, true);
    m_marks->addField(ui->keyplusEdit, nullptr, true);
    m_marks->addField(ui->fmtEdit, ui->label_4);
    connect(m_marks, &FieldMarks::anyMarkedChanged, this, &ReaderForm::changedChanged);
}

bool ReaderForm::eventFilter(QObject *watched, QEvent *event)
{
    // The label's events come also while the window takes its widgets down, when `ui` is gone.
    if (watched == m_identificationLabel && event->type() == QEvent::Resize)
        fitIdentification();
    return QObject::eventFilter(watched, event);
}

void ReaderForm::applyLine(const ReplyLine &line, const LinkValues &link)
{
    ReaderConfig shown = config();
    applyReplyLine(line, shown, link);
    show(shown);
}

void ReaderForm::closeOptionalKeys()
{
    // Only a reader that reports these keys gets them back.
    m_hasUltralightKey = false;
    m_hasPlusKey = false;
    showOptionalKeys();
}

void ReaderForm::showOptionalKeys()
{
    ui->ulevGroup->setEnabled(m_hasUltralightKey);
    ui->plusBox->setEnabled(m_hasPlusKey);
}

// The fields a query's reply fills, by the kind of line that carries them.
QList<QWidget *> ReaderForm::fieldsOf(ReplyLine::Kind kind) const
{
    switch (kind) {
    case ReplyLine::Connectivity:
        return {ui->addressSpin, ui->stopCombo, ui->baudSpin, ui->parityCombo, ui->timeoutSpin};
    case ReplyLine::Led:
        return {ui->ledCheck};
    case ReplyLine::Buzzer:
        return {ui->buzzCheck};
    case ReplyLine::Gain:
        return {ui->gainSpin};
    case ReplyLine::ScanInterval:
        return {ui->intervalSpin};
    case ReplyLine::ScanOnPowerUp:
        return {ui->scanCheck};
    case ReplyLine::ClassicKey:
        return {ui->keyBRadio, ui->keyEdit};
    case ReplyLine::OutputFormat:
        return {ui->fmtEdit};
    default:
        break;
    }
    return {};
}

// The lines each query must return; the optional keys are not among them.
QList<ReplyLine::Kind> ReaderForm::kindsOf(ReaderSequence::Part part)
{
    switch (part) {
    case ReaderSequence::Connectivity:
        return {ReplyLine::Connectivity};
    case ReaderSequence::Device:
        return {ReplyLine::Led, ReplyLine::Buzzer, ReplyLine::Gain, ReplyLine::ScanInterval,
                ReplyLine::ScanOnPowerUp};
    case ReaderSequence::Keys:
        return {ReplyLine::ClassicKey};
    case ReaderSequence::Format:
        return {ReplyLine::OutputFormat};
    case ReaderSequence::Reset:
        break;
    }
    return {};
}

// Which of the query's fields the reply reported; the others are marked as not reported.
void ReaderForm::noteReported(ReaderSequence::Part part, const QStringList &lines)
{
    QSet<int> came;
    for (const QString &line : lines)
        came.insert(parseLine(line).kind);
    for (ReplyLine::Kind kind : kindsOf(part)) {
        for (QWidget *field : fieldsOf(kind))
            m_marks->setReported(field, came.contains(kind));
    }
}

// The names of the fields the reader left out of its last replies, as the form labels them.
QStringList ReaderForm::notReportedNames(const QList<ReaderSequence::Part> &parts) const
{
    QStringList names;
    for (ReaderSequence::Part part : parts) {
        for (ReplyLine::Kind kind : kindsOf(part)) {
            const QList<QWidget *> fields = fieldsOf(kind);
            if (!fields.isEmpty() && !m_marks->isReported(fields.first()))
                names << fieldName(kind);
        }
    }
    return names;
}

// The sections the form's write leaves out for what the reader did not report.
QStringList ReaderForm::notWrittenNames() const
{
    QList<ReaderSequence::Part> parts;
    for (ReaderSequence::Part part :
         {ReaderSequence::Device, ReaderSequence::Keys, ReaderSequence::Format}) {
        if (!sectionWritable(part))
            parts << part;
    }
    return notReportedNames(parts);
}

QString ReaderForm::fieldName(ReplyLine::Kind kind)
{
    switch (kind) {
    case ReplyLine::Connectivity:
        return QCoreApplication::translate("TagvaneConfig", "connectivity");
    case ReplyLine::Led:
        return QCoreApplication::translate("TagvaneConfig", "LED");
    case ReplyLine::Buzzer:
        return QCoreApplication::translate("TagvaneConfig", "buzzer");
    case ReplyLine::Gain:
        return QCoreApplication::translate("TagvaneConfig", "gain");
    case ReplyLine::ScanInterval:
        return QCoreApplication::translate("TagvaneConfig", "scan interval");
    case ReplyLine::ScanOnPowerUp:
        return QCoreApplication::translate("TagvaneConfig", "scan on power-up");
    case ReplyLine::ClassicKey:
        return QCoreApplication::translate("TagvaneConfig", "Classic key");
    case ReplyLine::OutputFormat:
        return QCoreApplication::translate("TagvaneConfig", "format line");
    default:
        break;
    }
    return QString();
}

// What the reader holds once the write is over: the sections it took are its own again.
void ReaderForm::noteWritten(const ReaderCommands::WriteSections &sections)
{
    const QList<std::pair<bool, ReaderSequence::Part>> parts
            = {{sections.device, ReaderSequence::Device},
               {sections.keys, ReaderSequence::Keys},
               {sections.format, ReaderSequence::Format}};
    for (const auto &part : parts) {
        if (!part.first)
            continue;
        for (ReplyLine::Kind kind : kindsOf(part.second)) {
            for (QWidget *field : fieldsOf(kind))
                m_marks->setReported(field, true);
        }
    }
}

// A section goes to the reader when the reader reported all of it, or the user has edited some
// of it: a section the reader left out and nobody touched is not sent back in the reader's name.
// One that goes is sent whole, as the command holds every field of it.
bool ReaderForm::sectionWritable(ReaderSequence::Part part) const
{
    bool unreported = false;
    bool edited = false;
    for (ReplyLine::Kind kind : kindsOf(part)) {
        for (QWidget *field : fieldsOf(kind)) {
            unreported = unreported || !m_marks->isReported(field);
            edited = edited || m_marks->isMarked(field);
        }
    }
    return !unreported || edited;
}

void ReaderForm::show(const ReaderConfig &config)
{
    ui->addressSpin->setValue(config.busAddress);
    ui->stopCombo->setCurrentIndex(
            LineSettings::choiceIndex(LineSettings::stopBitsFromReaderCode(config.stopBitsCode)));
    ui->parityCombo->setCurrentIndex(
            LineSettings::choiceIndex(LineSettings::parityFromReaderCode(config.parity)));
    ui->baudSpin->setValue(config.baudRate);
    ui->timeoutSpin->setValue(config.linkTimeout);
    ui->ledCheck->setChecked(config.ledEnabled);
    ui->buzzCheck->setChecked(config.buzzerEnabled);
    ui->gainSpin->setValue(config.gain);
    ui->scanCheck->setChecked(config.scanOnPowerUp);
    ui->intervalSpin->setValue(config.scanInterval);
    (config.classicKeyType == 'B' ? ui->keyBRadio : ui->keyARadio)->setChecked(true);
    ui->keyEdit->setText(config.classicKey);
    // A key group is open for editing only while the reader has reported that key.
    m_hasUltralightKey = config.ultralightKey.has_value();
    m_hasPlusKey = config.plusKey.has_value();
    showOptionalKeys();
    if (config.ultralightKey)
        ui->ulevEdit->setText(*config.ultralightKey);
    if (config.plusKey)
        ui->keyplusEdit->setText(*config.plusKey);
    ui->fmtEdit->setText(FormatLineValidator::shownText(config.outputFormat));
}

void ReaderForm::showIdentification(const QString &text)
{
    m_identification = text;
    // The reader writes this text; it must never be taken for markup, in the tooltip either.
    ui->devInfoLabel->setTextFormat(Qt::PlainText);
    ui->devInfoLabel->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    fitIdentification();
}

void ReaderForm::fitIdentification()
{
    QLabel *label = ui->devInfoLabel;
    const int width = label->contentsRect().width();
    const QFontMetrics metrics(label->font());
    // Wrapped at its blanks the text may fit; a run without blanks wider than the label does not.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, QWIDGETSIZE_MAX),
                                               Qt::TextWordWrap, m_identification);
    label->setText(wrapped.width() <= width
                           ? m_identification
                           : metrics.elidedText(m_identification, Qt::ElideRight, width));
}

ReaderConfig ReaderForm::config() const
{
    ReaderConfig config;
    config.busAddress = ui->addressSpin->value();
    config.stopBitsCode = LineSettings::readerCode(
            LineSettings::stopBitsFromChoice(ui->stopCombo->currentIndex()));
    config.parity = LineSettings::readerCode(
            LineSettings::parityFromChoice(ui->parityCombo->currentIndex()));
    config.baudRate = ui->baudSpin->value();
    config.linkTimeout = ui->timeoutSpin->value();
    config.ledEnabled = ui->ledCheck->isChecked();
    config.buzzerEnabled = ui->buzzCheck->isChecked();
    config.gain = ui->gainSpin->value();
    config.scanOnPowerUp = ui->scanCheck->isChecked();
    config.scanInterval = ui->intervalSpin->value();
    config.classicKeyType = ui->keyBRadio->isChecked() ? 'B' : 'A';
    config.classicKey = ui->keyEdit->text();
    // A key group the reader did not report stays out of the write.
    if (m_hasUltralightKey)
        config.ultralightKey = ui->ulevEdit->text();
    if (m_hasPlusKey)
        config.plusKey = ui->keyplusEdit->text();
    config.outputFormat = FormatLineValidator::lineText(ui->fmtEdit->text());
    return config;
}

bool ReaderForm::hasUnwrittenChanges() const
{
    return m_marks->anyMarked();
}
