#include "AbandonedSessions.h"

#include "MainServerLink.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QSqlQuery>

namespace hv::mainserver {

namespace {

// How long the ending of a session that is running a statement is waited for
// (the server looks every 100 ms). With the few sessions kept, the endings
// together stay within the shortest statement time-out.
constexpr int kRunningEndMs = 250;

QString serverOf(const Config& c)
{
    return QStringLiteral("%1:%2/%3 %4").arg(c.host).arg(c.port).arg(c.database, c.user);
}

// The start of a session's process as a whole number, the same in every
// session that reads it.
const QString& startOf()
{
    static const QString text = QStringLiteral("(extract(epoch FROM backend_start) * 1000000)::bigint");
    return text;
}

} // namespace

ServerSession SetUpSession(QSqlDatabase db, const Config& c)
{
    // One exchange: the limits, as SET gives them for the whole session, and
    // who the session is.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    ServerSession session;
    if (q.exec(QStringLiteral("SELECT set_config('statement_timeout', '%1', false), "
                              "set_config('lock_timeout', '%2', false), pg_backend_pid(), "
                              "(SELECT %3 FROM pg_stat_activity WHERE pid = pg_backend_pid())")
                   .arg(c.statementTimeout * 1000)
                   .arg(c.lockTimeout * 1000)
                   .arg(startOf()))
        && q.next()) {
        session.pid = q.value(2).toLongLong();
        session.start = q.value(3).toLongLong();
        session.server = serverOf(c);
    }
    return session;
}

QVector<ServerSession> EndAbandonedSessions(QSqlDatabase db, const Config& c, const QVector<ServerSession>& sessions)
{
    QVector<ServerSession> unanswered;
    const QString server = serverOf(c);
    for (const ServerSession& s : sessions) {
        if (s.server != server)
            continue;
        // Only a session of this account, and only the process that started
        // then: the number may belong to another session by now. A process
        // stopped with the statement in its buffer ends as soon as it goes on,
        // before it reads it.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT pg_terminate_backend(pid, CASE WHEN state = 'active' THEN %1 ELSE 0 END) "
                                 "FROM pg_stat_activity WHERE pid = ? AND %2 = ? AND usename = current_user")
                      .arg(kRunningEndMs)
                      .arg(startOf()));
        q.addBindValue(s.pid);
        q.addBindValue(s.start);
        QString outcome;
        if (!q.exec()) {
            outcome = QStringLiteral("could not be ended: ") + cleanErrorText(q.lastError());
            unanswered << s;
        } else if (!q.next()) {
            outcome = QStringLiteral("had ended already");
        } else {
            outcome = q.value(0).toBool() ? QStringLiteral("ended") : QStringLiteral("was told to end, not yet gone");
        }
        WriteToLog(hv::LogPath(), QStringLiteral("Main server session %1, given up on, ").arg(s.pid) + outcome);
    }
    return unanswered;
}

} // namespace hv::mainserver
