#include "PostgresAnswer.h"

#include "Settings.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>

namespace hv::mainserver {

Answer postgresAnswer(const Config& c)
{
    const QByteArray host = c.host.toUtf8();
    const QByteArray port = QByteArray::number(c.port);
    const QByteArray database = c.database.toUtf8();
    const QByteArray user = c.user.toUtf8();
    const QByteArray password = c.password.toUtf8();
    const QByteArray timeout = QByteArray::number(c.connectTimeout);
    const QByteArray sslMode = c.sslMode.toLatin1();
    std::vector<const char*> keys{"host", "dbname", "user", "password", "connect_timeout", "sslmode"};
    std::vector<const char*> values{host.constData(),     database.constData(), user.constData(),
                                    password.constData(), timeout.constData(),  sslMode.constData()};
    if (c.port > 0) {
        keys.push_back("port");
        values.push_back(port.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    Answer answer;
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn)
        return answer;
    const auto finish = qScopeGuard([conn] { PQfinish(conn); });
    if (PQstatus(conn) == CONNECTION_BAD)
        return answer;
    PQsetErrorVerbosity(conn, PQERRORS_SQLSTATE);
    const QDeadlineTimer deadline(std::chrono::seconds(c.connectTimeout));
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    ConnStatusType at = PQstatus(conn);
    while (step != PGRES_POLLING_OK && step != PGRES_POLLING_FAILED) {
        pollfd fd{PQsocket(conn), short(step == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const qint64 left = deadline.remainingTime();
        if (fd.fd < 0 || left <= 0 || poll(&fd, 1, int(left)) <= 0)
            return answer;
        at = PQstatus(conn);
        step = PQconnectPoll(conn);
    }
    if (step == PGRES_POLLING_OK)
        return answer;
    // The server's errors read "FATAL:  53300": its SQLSTATE ends the line.
    static const QRegularExpression sqlState(QStringLiteral(":\\s+([0-9A-Z]{5})\\s*$"),
                                             QRegularExpression::MultilineOption);
    QStringList states;
    for (auto it = sqlState.globalMatch(QString::fromUtf8(PQerrorMessage(conn))); it.hasNext();)
        states << it.next().captured(1);
    const QLatin1String mode(setting::MainServerSslMode.key);
    if (states.contains(QLatin1String("53300"))) {
        answer.full = true;
    } else if (at == CONNECTION_SSL_STARTUP && c.sslMode != QLatin1String("allow") &&
               c.sslMode != QLatin1String("prefer")) {
        // The server declined encryption, or its certificate did not pass:
        // a server that answers the same way next time.
        answer.refused = QStringLiteral("the main server refuses the connection's setting %1=%2").arg(mode, c.sslMode);
    } else if (std::any_of(states.cbegin(), states.cend(),
                           [](const QString& s) { return s.startsWith(QLatin1String("28")); }) ||
               PQconnectionNeedsPassword(conn)) {
        answer.refused =
            QStringLiteral("the main server refuses the connection's settings %1 and %2")
                .arg(QLatin1String(setting::MainServerUser.key), QLatin1String(setting::MainServerPassword.key));
    }
    return answer;
}

} // namespace hv::mainserver
