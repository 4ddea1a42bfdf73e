#pragma once
// Server sessions given up on: a statement went out on the session, no answer
// came in time and the link was cut. The server may not know it yet: a server
// process that is stopped still holds the statement in its socket buffer and
// runs it once it goes on, after the write was made again (and perhaps taken
// back) on a new session. The next session opened on the same server ends
// them there before anything else is made on it.
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace hv::mainserver {

struct Config;

// A session at a PostgreSQL server: its process, and when the process started
// (microseconds since the epoch), which tells a process number used again by a
// later session apart.
struct ServerSession {
    qint64 pid = 0;
    qint64 start = 0;
    QString server; // the server and account it is a session of
    bool known() const { return pid > 0 && start != 0; }
    bool operator==(const ServerSession& o) const { return pid == o.pid && start == o.start && server == o.server; }
};

// Sets the limits of a new session on `db` (a statement or a lock wait ends
// with an error instead of holding on) and tells who the session is at the
// server; not known when the statement failed.
ServerSession SetUpSession(QSqlDatabase db, const Config& c);

// Ends at the server, through the new session `db`, the sessions given up on
// that are of the server and account `c` names (those of another server are
// out of reach and dropped). A session still running a statement is waited for
// briefly, so that what it was doing is over. Each outcome goes to the debug
// log, never to a box. Returns the sessions whose ending failed.
QVector<ServerSession> EndAbandonedSessions(QSqlDatabase db, const Config& c, const QVector<ServerSession>& sessions);

} // namespace hv::mainserver
