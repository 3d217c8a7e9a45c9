#ifndef LOSTREADERFINDER_H
#define LOSTREADERFINDER_H

#include "linesettings.h"
#include "lineswitch.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantHash>

#include <cstdint>
#include <optional>

class UARTCommunicator;

// Looks for a reader that was moved to a line nobody noted: probes at every standard bit rate a
// reader takes, with each parity, until something answers. The port stays open throughout, so no
// other program can take it meanwhile.
class LostReaderFinder : public QObject
{
    Q_OBJECT

public:
    struct Found
    {
        QVariantHash line;
        int baud = 0;
        LineSettings::Parity parity = LineSettings::Parity::None;
        QList<uint8_t> addresses;
    };

    LostReaderFinder(UARTCommunicator *link, const QString &port, const QVariantHash &line,
                     QObject *parent = nullptr);

    // How many lines find() tries at most.
    static int attempts();
    // Probes `first`..`last` at each line in turn; the first line something answered at. The
    // link is back at the line it had before, either way.
    std::optional<Found> find(int first, int last);
    bool portLost() const { return m_portLost; }
    // The lines the port or its serial server did not take, each in its own words; none of
    // them was tried.
    QStringList refusals() const { return m_refusals; }

public slots:
    void stop();

signals:
    void tried(int attempt);
    void stopRequested();

private:
    static QList<int> rates();

    UARTCommunicator *m_link;
    const QVariantHash m_base;
    LineSwitch m_lineSwitch;
    bool m_stopped = false;
    bool m_portLost = false;
    QStringList m_refusals;
};

#endif // LOSTREADERFINDER_H
