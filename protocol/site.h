#ifndef SITE_H
#define SITE_H

#include "configurationfile.h"
#include "portline.h"

#include <QList>
#include <QString>

#include <cstdint>

// What a whole site must be: its buses, the readers on each and the configuration each must
// hold, as a site file describes it once its profiles, overrides and keys are resolved.
struct SiteReader
{
    uint8_t address = 0;
    QString name; // as people call it: "Gate 3 entry"; may be empty
    // The sections the reader must hold; an absent section is left as the reader has it. The
    // address, when the file sets one, is the reader's own (the reader is not moved).
    ConfigurationFile configuration;
    // Where the reader is described, for messages: "site.toml:41".
    QString origin;
    QString profile;           // the profile it takes; empty when it takes none
    QString configurationPath; // the configuration file it starts from, absolute; may be empty
};

struct SiteBus
{
    QString name; // may be empty; messages then use the port
    QString port; // a device path or rfc2217://host:port, tcp://host:port
    PortLine line;
    QList<SiteReader> readers;
    QString origin;
};

struct Site
{
    QString name;
    QString path;          // the site file, absolute
    QString backupsFolder; // absolute; empty when the site names none
    QString keysPath;      // the keys file, absolute; empty when the site names none
    QList<SiteBus> buses;
};

#endif // SITE_H
