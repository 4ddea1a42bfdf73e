#pragma once
// How the PostgreSQL main server answered a connection it did not take.
#include "MainServerLink.h"

#include <QString>

namespace hv::mainserver {

// What the PostgreSQL server of `c` answered a new connection that it did not
// take, when that answer will be the same at every attempt.
struct Answer {
    // No connection slot is left for it (SQLSTATE 53300: too many clients,
    // the slots left are reserved, or a role's or database's connection limit
    // is reached).
    bool full = false;
    // The connection's settings are refused, in words that name them: the
    // encryption or the server's certificate that `SslMode` asks for, or the
    // user and password (SQLSTATE class 28, or a password asked for and none
    // given).
    QString refused;
};

// Qt's driver gives neither the SQLSTATE nor the step of a connection it
// could not open, so a connection of our own asks, with errors told by their
// SQLSTATE and the step they came at alone, never by their words. Within the
// connect time-out; none of these when no answer came.
Answer postgresAnswer(const Config& c);

} // namespace hv::mainserver
