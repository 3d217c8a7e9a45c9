// The window's side of its form: the checks and notices around what the form shows.

#include "tagvaneconfig.h"
#include "ui_tagvaneconfig.h"

#include "prompter.h"
#include "readerform.h"
#include "uartcommunicator.h"

#include <QMessageBox>

using namespace ReaderCommands;

void TagvaneConfig::setupMarks()
{
    m_form = new ReaderForm(ui, this);
    connect(m_form, &ReaderForm::changedChanged, this, &TagvaneConfig::updateTitle);
}

bool TagvaneConfig::formatAccepted()
{
    const QString line = shownConfig().outputFormat;
    // The reader may have reported such a character itself; it does not go back to it.
    const QChar control = formatControl(line);
    if (!control.isNull()) {
        tell(QMessageBox::Warning, tr("Output Format"),
             tr("The format line holds a control character (U+%1), which the reader would send "
                "with every card. Remove it.")
                     .arg(QString::number(control.unicode(), 16)
                                  .toUpper()
                                  .rightJustified(4, QLatin1Char('0'))));
        return false;
    }
    if (formatFits(line))
        return true;
    tell(QMessageBox::Warning, tr("Output Format"),
         tr("The format line is too long. Maximum allowed length is 32 characters."));
    return false;
}

void TagvaneConfig::applyReply(const QStringList &lines)
{
    for (const QString &line : lines)
        applyLine(parseLine(line));
}

void TagvaneConfig::applyLine(const ReplyLine &line)
{
    const bool connectivity = line.kind == ReplyLine::Connectivity;
    if (connectivity && line.connectivity.isDefaults()) {
        tell(QMessageBox::Warning, tr("Connectivity Parameters"),
             tr("The device reported an invalid/unrecognized config. Please update the firmware "
                "and/or this software"));
    }
    m_form->applyLine(line, LinkValues {comm->target(), comm->baud()});
    // Filling the fields raised the flag; what the reader reported is not a user's change.
    if (connectivity)
        connectivityChanged = false;
}

void TagvaneConfig::showConfig(const ReaderConfig &config)
{
    m_form->show(config);
}

void TagvaneConfig::showDeviceInfo(const QString &text)
{
    m_form->showIdentification(text);
}

ReaderConfig TagvaneConfig::shownConfig() const
{
    return m_form->config();
}

bool TagvaneConfig::hasUnwrittenChanges() const
{
    return m_form->hasUnwrittenChanges();
}
