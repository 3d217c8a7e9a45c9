#ifndef READERSEXPORT_H
#define READERSEXPORT_H

#include "readersmodel.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The readers table as a commissioning record: CSV for a spreadsheet, JSON for a program. Each
// names the program that made it and the bus the readers are on.
namespace ReadersExport {

struct Header
{
    QString program; // name and version
    QString port;
    QString line; // the port's line, short form
};

QByteArray csv(const Header &header, const QList<ReadersModel::ReportRow> &rows);
QByteArray json(const Header &header, const QList<ReadersModel::ReportRow> &rows);

} // namespace ReadersExport

#endif // READERSEXPORT_H
