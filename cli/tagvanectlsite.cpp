#include "tagvanectl.h"

// A whole site from its file: plan, and apply with its confirmation.

#include "sitefile.h"
#include "uartcommunicator.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

namespace {

bool parseCount(const QString &text, int &out)
{
    bool ok = false;
    out = text.toInt(&ok, 10);
    return ok && out >= 0;
}

} // namespace

// The line and the addresses come from the site; options that would set them are refused, not
// ignored.
bool TagvaneCtl::loadSite(Site &site)
{
    for (const char *name : {"address", "baud", "parity", "stop", "device", "all-ports"}) {
        if (m_parser.isSet(QLatin1String(name))) {
            end(usageError(ToolText::of([&] {
                return tr("%1 with a site takes no --%2: the site names its buses and readers.")
                        .arg(m_command, QLatin1String(name));
            })));
            return false;
        }
    }
    const QString path = m_parser.positionalArguments().value(1);
    QString why;
    if (loadSiteFile(path, site, why))
        return true;
    end(fail(BadCommandLine, QStringLiteral("bad-site"), ToolText::of([&] { return why; })));
    return false;
}

// The site file and the options a command on it takes; false once the run ended over them.
bool TagvaneCtl::siteFromOptions(SiteCommand::Options &options, Site &site)
{
    ToolText error;
    if (!parseSiteOptions(options, error)) {
        end(usageError(error));
        return false;
    }
    return loadSite(site);
}

void TagvaneCtl::runSite(bool apply, bool check)
{
    SiteCommand::Options options;
    options.apply = apply;
    options.check = check;
    Site site;
    if (!siteFromOptions(options, site))
        return;
    // Only a person at a terminal can be asked; a script says --yes.
    if (m_stdout.isOpen() && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO))
        options.confirm = [this](const QString &question, const SiteCommand::Answer &answered) {
            confirmOnTerminal(question, answered);
        };
    auto *command = new SiteCommand(site, options, m_run);
    connect(command, &SiteCommand::line, this, [this](const QString &text) {
        if (!m_json) {
            m_out << text << '\n';
            m_out.flush();
        }
    });
    connect(command, &SiteCommand::notice, this, &TagvaneCtl::message);
    connect(command, &SiteCommand::readerDone, this, &TagvaneCtl::streamReader);
    connect(command, &SiteCommand::linkOpened, this, [this](UARTCommunicator *link) {
        traceLink(*link);
        m_keysNotice.watch(link);
        if (!link->openNotice().isEmpty())
            message(link->openNotice());
    });
    connect(this, &TagvaneCtl::interruptRequested, command, &SiteCommand::interrupt);
    connect(command, &SiteCommand::finished, this,
            [this, command](int code) { siteFinished(*command, code); });
    command->start();
}

// Every reader the site names, read bus by bus as an inventory reads what it finds.
void TagvaneCtl::takeSiteInventory()
{
    SiteCommand::Options options;
    Site site;
    if (!siteFromOptions(options, site))
        return;
    Inventory::Plan plan;
    for (const SiteBus &bus : qAsConst(site.buses)) {
        plan.ports << bus.port;
        plan.lines.insert(bus.port, bus.line);
        QList<uint8_t> addresses;
        for (const SiteReader &reader : bus.readers)
            addresses << reader.address;
        plan.readers.insert(bus.port, addresses);
    }
    plan.jobs = options.run.jobs;
    plan.progress = false;
    startInventory(plan);
}

bool TagvaneCtl::parseSiteOptions(SiteCommand::Options &options, ToolText &error)
{
    const QString timeoutText = m_parser.value(QStringLiteral("timeout"));
    bool ok = false;
    m_timeoutMs = timeoutText.toInt(&ok, 10);
    if (!ok || m_timeoutMs <= 0) {
        error = ToolText::of([&] { return tr("Invalid timeout %1").arg(timeoutText); });
        return false;
    }
    SiteRun::Options &run = options.run;
    run.bus.timeoutMs = m_timeoutMs;
    run.bus.backupKeys = m_parser.isSet(QStringLiteral("keys"));
    options.yes = m_parser.isSet(QStringLiteral("yes"));
    for (const auto &count :
         {std::pair<const char *, int *> {"jobs", &run.jobs}, {"max-fail", &run.maxFail}}) {
        const QString name = QLatin1String(count.first);
        const QString text = m_parser.value(name);
        if (!parseCount(text, *count.second)) {
            error = ToolText::of([&] { return tr("Invalid --%1 %2").arg(name, text); });
            return false;
        }
    }
    run.bus.findStrays = m_parser.isSet(QStringLiteral("strays"));
    if (run.bus.findStrays) {
        if (!parseScanOptions(error))
            return false;
        run.bus.strayFirst = m_scanFrom;
        run.bus.strayLast = m_scanTo;
        run.bus.strayWaitMs = m_scanWaitMs;
    }
    return true;
}

void TagvaneCtl::siteFinished(const SiteCommand &command, int code)
{
    m_changedReaders = m_changedReaders || command.reachedReaders();
    for (auto it = command.document().begin(); it != command.document().end(); ++it)
        m_document.insert(it.key(), it.value());
    if (!command.errorKind().isEmpty() && m_errorKind.isEmpty()) {
        m_errorKind = command.errorKind();
        m_errorMessage = command.errorMessage().english;
    }
    end(code);
}

// The question on standard error, the answer a line of standard input, read as it comes so a
// Ctrl+C is heard meanwhile. Anything but "y" or "yes" is a no, the end of input too.
void TagvaneCtl::confirmOnTerminal(const QString &question,
                                   const std::function<void(bool)> &answered)
{
    m_err << question;
    m_err.flush();
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, m_run);
    auto *typed = new QByteArray;
    connect(notifier, &QSocketNotifier::activated, this, [notifier, typed, answered] {
        char bytes[256];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count > 0)
            typed->append(bytes, int(count));
        if (count > 0 && !typed->contains('\n'))
            return;
        const QByteArray answer = typed->left(typed->indexOf('\n')).trimmed().toLower();
        delete typed;
        notifier->setEnabled(false);
        notifier->deleteLater();
        answered(answer == "y" || answer == "yes");
    });
}
