#ifndef NETWORKPORTCHOICE_H
#define NETWORKPORTCHOICE_H

#include <QStringList>

class QWidget;

// The network ports the port choice offers again, most recent first, and the question for a
// new one. The list lives in the settings store under one key, kept here.
namespace NetworkPortChoice {

// How many network ports are offered again.
constexpr int MaxRecent = 5;

QStringList recentPorts();
// Puts `port` first in the list when it is a well-formed network port; others are not kept.
void remember(const QString &port);

// Asks for the address of a serial server until a well-formed one is given, starting from
// `suggestion`. False when the user cancels; else `port` holds the address.
bool ask(QWidget *parent, QString &port, const QString &suggestion = QString());

} // namespace NetworkPortChoice

#endif // NETWORKPORTCHOICE_H
