#ifndef CONNECTFAILURETEXT_H
#define CONNECTFAILURETEXT_H

#include "connectfailure.h"

#include <QString>

// Why the connection failed, for the box that says so: the port and line settings used, then
// what happened, one line each. Plain text: the port name is whatever the user typed.
QString connectFailureText(const ConnectFailure &failure);

#endif // CONNECTFAILURETEXT_H
