/*
 * Turns the status of a reader's and of a bus's result into the word a script sees, and decides
 * which reader statuses count as a failure.
 */
#include "siteresult.h"

// Only NotStarted, Unchanged, WouldChange, Written and NotInSite are not failures; any other
// status, including one added to the enum later, falls to default and counts as failed.
bool SiteReaderResult::failed() const
{
    switch (status) {
    case NotStarted:
    case Unchanged:
    case WouldChange:
    case Written:
    case NotInSite:
        return false;
    default:
        return true;
    }
}

QString SiteReaderResult::statusName(Status status)
{
    switch (status) {
    case NotStarted:
        return QStringLiteral("not-started");
    case Unchanged:
        return QStringLiteral("unchanged");
    case WouldChange:
        return QStringLiteral("would-change");
    case Written:
        return QStringLiteral("written");
    case NotAnswering:
        return QStringLiteral("not-answering");
    case ErrorReply:
        return QStringLiteral("error-reply");
    case PortLost:
        return QStringLiteral("port-lost");
    case WriteFailed:
        return QStringLiteral("write-failed");
    case VerifyFailed:
        return QStringLiteral("verify-failed");
    case ReadBackDiffers:
        return QStringLiteral("read-back-differs");
    case BackupFailed:
        // BackupFailed is reported as "no-backup", not as the enum's own name.
        return QStringLiteral("no-backup");
    case NotInSite:
        return QStringLiteral("not-in-site");
    }
    // A value outside the enum reaches no case and gets an empty string.
    return QString();
}

QString SiteBusResult::statusName(Status status)
{
    switch (status) {
    case Done:
        return QStringLiteral("done");
    case PortFailed:
        return QStringLiteral("port-failed");
    case PortLost:
        return QStringLiteral("port-lost");
    case NotStarted:
        return QStringLiteral("not-started");
    }
    return QString();
}
