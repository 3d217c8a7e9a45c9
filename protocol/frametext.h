#ifndef FRAMETEXT_H
#define FRAMETEXT_H

#include "busrecord.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// A record of the traffic in words, a column at a time, the same for every view of it. Key
// values stay masked unless asked for; what was dropped is masked wherever a key may start.
class FrameText
{
    Q_DECLARE_TR_FUNCTIONS(FrameText)

public:
    enum Column { Time, Direction, Address, Length, Sum, Hex, Text, ColumnCount };

    static QString header(int column);
    static QString cell(const BusRecord &record, int column, bool showKeys);
    // Every column's text in order.
    static QStringList cells(const BusRecord &record, bool showKeys);
    // The longest text a cell of a short column shows, to size the column by.
    static QString widest(int column);

private:
    static QString sumText(const BusRecord &record);
    static QString hexText(const BusRecord &record, bool showKeys);
    static QString plainText(const BusRecord &record, bool showKeys);
    static QByteArray shownPayload(const BusRecord &record, bool showKeys);
};

#endif // FRAMETEXT_H
