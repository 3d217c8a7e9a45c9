#ifndef SITEFILE_H
#define SITEFILE_H

#include "site.h"

#include <QString>

// Reads a site file (TOML) and everything it names: the configuration files of its profiles
// and readers, and the keys file. Every reader comes out with the configuration it must hold,
// its profile, overrides and keys put together, and each value checked as a configuration
// file's is. On false `error` names the file, the line and the key, as
// "north.toml:14: bus[0].reader[2].device.gain: out of range, must be 18 to 48", and `out` is
// left as it was. No key value ever appears in `error`.
bool loadSiteFile(const QString &path, Site &out, QString &error);

#endif // SITEFILE_H
