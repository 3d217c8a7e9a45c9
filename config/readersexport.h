#ifndef READERSEXPORT_H
#define READERSEXPORT_H

#include "readersdock.h"

#include <QByteArray>
#include <QList>

// The readers table as a commissioning record: CSV for a spreadsheet, JSON for a program.
namespace ReadersExport {

QByteArray csv(const QList<ReadersDock::ReportRow> &rows);
QByteArray json(const QList<ReadersDock::ReportRow> &rows);

} // namespace ReadersExport

#endif // READERSEXPORT_H
