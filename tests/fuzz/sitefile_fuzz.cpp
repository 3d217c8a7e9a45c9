/*
 * Feeds each fuzz input to the site-file loader as the text of a file and checks what comes back.
 * LLVMFuzzerTestOneInput writes the bytes over one reused site.toml and calls loadSiteFile. A load
 * that succeeds must come with an empty error and a site that passes checkLoaded. A refusal must
 * come with an error message and leave the site empty. The scratch folder and its door.json are
 * made once, on the first call to sitePath.
 */
#include "fuzzcheck.h"
#include "sitefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>

using FuzzCheck::require;

namespace {

const char DoorJson[] = R"({"kind": "tagvane-reader-configuration", "version": 1,
    "connectivity": {"baud": 115200, "parity": "none", "stopBits": "1", "linkTimeoutMs": 10},
    "device": {"led": true, "buzzer": true, "gain": 33, "scanOnPowerUp": true,
               "scanIntervalMs": 500}})";

// The loader reads a path; one scratch folder for the whole run keeps each input cheap. It
// holds a whole configuration as "door.json", so inputs that name it reach the overrides.
QString scratchFolder()
{
    static QTemporaryDir folder;
    // Runs once, together with the static folder. A failed write is not reported, so door.json may
    // then be missing or short.
    static const bool seeded = [] {
        QFile door(QDir(folder.path()).filePath(QStringLiteral("door.json")));
        return door.open(QIODevice::WriteOnly) && door.write(DoorJson) > 0;
    }();
    Q_UNUSED(seeded);
    return folder.path();
}

const QString &sitePath()
{
    static const QString path = QDir(scratchFolder()).filePath(QStringLiteral("site.toml"));
    return path;
}

// Every loaded site must have at least one bus, and every bus must have a port. Every reader must
// carry at least one part of a configuration.
void checkLoaded(const Site &site)
{
    require(!site.buses.isEmpty());
    QSet<QString> names;
    for (const SiteBus &bus : site.buses) {
        require(!bus.port.isEmpty());
        QSet<int> addresses;
        for (const SiteReader &reader : bus.readers) {
            // Reader addresses must stay at or below 254. Each address may appear only once per
            // bus, though two buses may reuse one.
            require(reader.address <= 254);
            require(!addresses.contains(reader.address));
            addresses.insert(reader.address);
            const ConfigurationFile &file = reader.configuration;
            require(file.hasConnectivity || file.hasDevice || file.hasKeys || file.hasFormat);
        }
        // Names are compared case-folded, so "Door" and "door" clash. Unnamed buses are left out
        // of the check.
        if (!bus.name.isEmpty()) {
            require(!names.contains(bus.name.toCaseFolded()));
            names.insert(bus.name.toCaseFolded());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(sitePath());
    // If the file cannot be written, the input is skipped rather than reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    Site site;
    QString error;
    if (loadSiteFile(sitePath(), site, error)) {
        require(error.isEmpty());
        checkLoaded(site);
    } else {
        // A refusal says why, and leaves the site as it was.
        require(!error.isEmpty());
        require(site.buses.isEmpty() && site.name.isEmpty());
    }
    return 0;
}
