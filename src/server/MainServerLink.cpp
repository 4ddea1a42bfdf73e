#include "MainServerLink.h"
#include "EmbeddedRows.h"
#include "PostgresAnswer.h"

#include "Folders.h"
#include "Settings.h"
#include "modFileStuff.h"
#include "modFunctions.h"
#include "modMain.h"
#include "Wait.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace hv::mainserver {

namespace {

// A number of seconds; the key's default when the stored one is not above 0.
int seconds(const SettingKey& key)
{
    const int t = GetSettingInt(key);
    return t > 0 ? t : key.defaultInt();
}

Config readConfig()
{
    Config c;
    const QString d = GetSettingText(setting::MainServerDriver).trimmed().toUpper();
    c.driver = d == QLatin1String("QPSQL") ? d : QStringLiteral("QSQLITE");
    // The embedded database file, always inside the data folder.
    QString name = GetSettingText(setting::MainServerDatabase).trimmed();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!plain.match(name).hasMatch())
        name = QString::fromLatin1(setting::MainServerDatabase.defaultText);
    c.sqliteFile = hv::DataFile(name + QStringLiteral(".db"));
    c.host = GetSettingText(setting::MainServerHost);
    const QString port = GetSettingText(setting::MainServerPort);
    c.port = port.toInt();
    c.database = GetSettingText(setting::MainServerDatabase);
    c.user = GetSettingText(setting::MainServerUser);
    c.password = GetSettingText(setting::MainServerPassword);
    c.connectTimeout = seconds(setting::MainServerConnectTimeout);
    c.statementTimeout = seconds(setting::MainServerStatementTimeout);
    c.lockTimeout = seconds(setting::MainServerLockTimeout);
    c.keepAliveIdle = seconds(setting::MainServerKeepAliveIdle);
    c.keepAliveInterval = seconds(setting::MainServerKeepAliveInterval);
    c.keepAliveCount = seconds(setting::MainServerKeepAliveCount);
    // One of libpq's own words (none: the default). A word it does not know
    // is refused, never replaced: the default may be weaker than what was
    // meant (a misspelt "verify-full" would log on unchecked, or in the clear).
    static const QStringList sslModes{QStringLiteral("disable"), QStringLiteral("allow"),
                                      QStringLiteral("prefer"),  QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    const QString sslMode = GetSettingText(setting::MainServerSslMode).trimmed().toLower();
    c.sslMode = sslMode.isEmpty() ? QString::fromLatin1(setting::MainServerSslMode.defaultText) : sslMode;
    if (!sslModes.contains(c.sslMode))
        c.settingRefusal =
            QStringLiteral("the setting %1 is \"%2\", which is not one of libpq's words: %3")
                .arg(QLatin1String(setting::MainServerSslMode.key), c.sslMode, sslModes.join(QStringLiteral(", ")));
    if (c.postgres())
        c.description = QStringLiteral("Driver=QPSQL;Host=%1;Port=%2;Database=%3;User=%4;ConnectTimeout=%5;")
                            .arg(c.host, port, c.database, c.user)
                            .arg(c.connectTimeout);
    else
        c.description = QStringLiteral("Driver=QSQLITE;Database=%1;").arg(c.sqliteFile);
    c.key = c.description + QStringLiteral("%1;%2;%3;%4;%5;%6;")
                                .arg(c.sslMode)
                                .arg(c.statementTimeout)
                                .arg(c.lockTimeout)
                                .arg(c.keepAliveIdle)
                                .arg(c.keepAliveInterval)
                                .arg(c.keepAliveCount)
        + c.password;
    return c;
}

// Whether the file holds the whole schema: a new file has no table, one made
// by an earlier build lacks the status counts or the view they are read
// through; the script (safe to run again) adds what is missing.
bool hasCurrentSchema(const QSqlDatabase& db)
{
    bool version = false;
    bool counts = false;
    bool view = false;
    for (const QString& t : db.tables(QSql::AllTables)) {
        version = version || t.compare(QLatin1String("T_HVVERSIONS"), Qt::CaseInsensitive) == 0;
        counts = counts || t.compare(QLatin1String("T_HVSTATUSCOUNTS"), Qt::CaseInsensitive) == 0;
        view = view || t.compare(QLatin1String("V_HVSTATUSCOUNTS"), Qt::CaseInsensitive) == 0;
    }
    return version && counts && view;
}

QVariant boundValue(const QVariant& v)
{
    // A null text would reach the server as NULL; the columns hold texts.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QString(QLatin1String(""));
    return v;
}

// How long a read of the embedded file goes on before the window's events run.
constexpr int kEmbeddedPieceMs = 50;
// How long a statement on the embedded file waits for another's lock (as the
// connection's QSQLITE_BUSY_TIMEOUT says).
constexpr int kEmbeddedBusyMs = 5000;

// A statement on the embedded file under a time limit waits for a lock at
// most what is left of it, and is ended when it runs past it; one of a
// handler nested in its wait is held to neither (hv::StatementTimeLimit is
// its maker's own).
// True when a limit holds: unlimitEmbedded() then sets the waits back.
bool limitEmbedded(sqlite3* handle)
{
    const int left = hv::StatementTimeLimit::Left();
    sqlite3_busy_timeout(handle, left >= 0 ? left : kEmbeddedBusyMs);
    if (left < 0)
        return false;
    sqlite3_progress_handler(
        handle, 1000, [](void*) { return hv::StatementTimeLimit::Left() == 0 ? 1 : 0; }, nullptr);
    return true;
}

void unlimitEmbedded(sqlite3* handle)
{
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    sqlite3_busy_timeout(handle, kEmbeddedBusyMs);
}

// Binds a value as Qt's SQLite driver does.
int bindEmbedded(sqlite3_stmt* stmt, int index, const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(stmt, index);
    const auto text = [&](const QString& t) {
        return sqlite3_bind_text16(stmt, index, t.utf16(), int(t.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    };
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
        return sqlite3_bind_int(stmt, index, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::QDateTime:
        return text(value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return text(value.toTime().toString(u"hh:mm:ss.zzz"));
    default:
        return text(value.toString());
    }
}

// The library's message for the connection, as the driver words a failure.
QString embeddedError(sqlite3* db, const char* driverText, const QVariantList& values)
{
    return cleanErrorText(QSqlError(QString::fromLatin1(driverText), QString::fromUtf8(sqlite3_errmsg(db)),
                                    QSqlError::StatementError),
                          values);
}

} // namespace

const Config& config()
{
    static Config c;
    static quint64 generation = 0;
    static QString dataDir;
    const QString dir = qEnvironmentVariable("XDG_DATA_HOME");
    if (generation != hv::SettingsGeneration() + 1 || dataDir != dir) {
        c = readConfig();
        generation = hv::SettingsGeneration() + 1;
        dataDir = dir;
    }
    return c;
}

// The driver's message without what can echo a bound value back: the lines
// that quote the row, the statement or its parameters (PostgreSQL's "DETAIL:",
// "CONTEXT:", "LINE n:" and its caret line), and any bound text still quoted in
// the message itself ("invalid input syntax for type ...: \"...\"").
QString cleanErrorText(const QSqlError& error, const QVariantList& values)
{
    static const QRegularExpression statementLine(QStringLiteral("^(LINE \\d+:|\\^$)"));
    QStringList kept;
    const QString all = error.databaseText() + QLatin1Char('\n') + error.driverText();
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1String("DETAIL:")) || t.startsWith(QLatin1String("HINT:")) ||
            t.startsWith(QLatin1String("CONTEXT:")) || statementLine.match(t).hasMatch() || kept.contains(t))
            continue;
        kept << t;
    }
    QString text = kept.join(QLatin1Char(' '));
    for (const QVariant& v : values) {
        const QString bound = v.toString();
        if (bound.size() >= 2)
            text.replace(bound, QStringLiteral("?"));
    }
    return text;
}

bool Link::open(const Config& c, QString& error, bool* full, QString* refused)
{
    if (full)
        *full = false;
    if (refused)
        refused->clear();
    if (c.postgres() && !c.settingRefusal.isEmpty()) {
        error = c.settingRefusal;
        if (refused)
            *refused = c.settingRefusal;
        return false;
    }
    if (m_key != c.key)
        close();
    if (isOpen())
        return true;
    // A session that ended under the link (the server closed it, or the link
    // was cut) took every statement prepared on it along: none of them may be
    // run on the session opened next.
    endSession();
    if (!QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, m_name);
        if (c.postgres()) {
            db.setHostName(c.host);
            db.setPort(c.port);
            db.setDatabaseName(c.database);
            db.setUserName(c.user);
            db.setPassword(c.password);
            db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%2;"
                                                "keepalives_interval=%3;keepalives_count=%4;sslmode=%5")
                                     .arg(c.connectTimeout)
                                     .arg(c.keepAliveIdle)
                                     .arg(c.keepAliveInterval)
                                     .arg(c.keepAliveCount)
                                     .arg(c.sslMode));
        } else {
            db.setDatabaseName(c.sqliteFile);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        m_key = c.key;
    }
    QSqlDatabase db = this->db();
    QElapsedTimer opening;
    opening.start();
    if (!db.open()) {
        error = cleanErrorText(db.lastError());
        // A server that answered before the time-out may have answered that
        // it is full, or that it refuses the connection's settings; one that
        // did not answer cannot have.
        if ((full || refused) && c.postgres() && opening.elapsed() < c.connectTimeout * 1000LL) {
            const Answer answer = postgresAnswer(c);
            if (full)
                *full = answer.full;
            if (refused)
                *refused = answer.refused;
        }
        return false;
    }
    QSqlQuery q(db);
    if (c.postgres()) {
        // Told before the set-up, which may wait as any statement does
        // (behind a pooler, for a server connection), so that it can be cut.
        PGconn* conn = static_cast<PGconn*>(postgresConnection(db));
        if (m_handle)
            m_handle->publish(conn ? PQsocket(conn) : -1, conn, c.key);
        const ServerSession session = SetUpSession(db, c);
        if (m_handle) {
            m_handle->knownAs(session);
            // Sessions given up on end before anything is made on this one;
            // those whose ending this link lost under it are tried again.
            if (const QVector<ServerSession> abandoned = m_handle->takeAbandoned(); !abandoned.isEmpty()) {
                const QVector<ServerSession> failed = EndAbandonedSessions(db, c, abandoned);
                if (!failed.isEmpty() && (!conn || PQstatus(conn) != CONNECTION_OK))
                    m_handle->keepAbandoned(failed);
            }
        }
    } else {
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        if (!hasCurrentSchema(db)) {
            if (!hv::ApplySchemaScript(db, hv::SchemaScriptPath(db.driverName()), &error)) {
                WriteToLog(hv::LogPath(), QStringLiteral("Main server schema: ") + error);
                db.close();
                return false;
            }
        }
    }
    return true;
}

bool Link::exec(const QString& sql, const QVariantList& values, Outcome& out)
{
    if (void* connection = embeddedConnection(db()))
        return execEmbedded(connection, sql, values, out);
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            out.error = cleanErrorText(q.lastError(), values);
            return false;
        }
        it = m_statements.insert(sql, q);
    }
    QSqlQuery& q = it.value();
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, boundValue(values.at(i)));
    if (!q.exec()) {
        out.error = cleanErrorText(q.lastError(), values);
        q.finish();
        return false;
    }
    out.select = q.isSelect();
    if (out.select) {
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i)
            out.names << record.fieldName(i);
        while (q.next()) {
            QVariantList row;
            row.reserve(record.count());
            for (int i = 0; i < record.count(); ++i)
                row << q.value(i);
            out.rows << row;
        }
    }
    out.affected = std::max(0, q.numRowsAffected());
    q.finish();
    out.ok = true;
    return true;
}

bool Link::broken()
{
    if (!isOpen())
        return true;
    QSqlDatabase db = this->db();
    if (db.driverName() == QLatin1String("QSQLITE"))
        return false;
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

void* Link::embeddedStatement(void* connection, const QString& sql, const QVariantList& values, Outcome& out,
                              bool& own)
{
    auto* handle = static_cast<sqlite3*>(connection);
    if (m_embeddedConnection != connection)
        finalizeEmbedded();
    m_embeddedConnection = connection;
    auto it = m_embedded.find(sql);
    if (it == m_embedded.end()) {
        sqlite3_stmt* made = nullptr;
        const char* tail = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()) + 1, &made, &tail) != SQLITE_OK) {
            out.error = embeddedError(handle, "Unable to execute statement", values);
            sqlite3_finalize(made);
            return nullptr;
        }
        if (tail && *tail && !QByteArray(tail).trimmed().isEmpty()) {
            sqlite3_finalize(made);
            out.error = QStringLiteral("Unable to execute multiple statements at a time");
            return nullptr;
        }
        it = m_embedded.insert(sql, made);
    }
    // A handler that runs between two pieces of a long read may run the same
    // text: it gets a statement of its own, used once.
    own = false;
    if (!m_reading.contains(it.value()))
        return it.value();
    sqlite3_stmt* made = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()) + 1, &made, nullptr) != SQLITE_OK) {
        out.error = embeddedError(handle, "Unable to execute statement", values);
        sqlite3_finalize(made);
        return nullptr;
    }
    own = true;
    return made;
}

bool Link::stepEmbedded(void* connection, void* statement, const QVariantList& values, Outcome& out, bool& own)
{
    auto* handle = static_cast<sqlite3*>(connection);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const int columns = sqlite3_column_count(stmt);
    out.select = columns > 0;
    std::shared_ptr<EmbeddedRows> rows;
    if (out.select) {
        for (int c = 0; c < columns; ++c)
            out.names << QString::fromUtf8(sqlite3_column_name(stmt, c)).remove(QLatin1Char('"'));
        rows = std::make_shared<EmbeddedRows>(columns);
    }
    // A long read inside a main-server wait lets the window's events run
    // between pieces (the user's input keeps waiting for the wait's end).
    const bool pieces = hv::ServerWait::Active();
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    const quint64 session = m_session;
    for (qint64 row = 1;; ++row) {
        const int step = sqlite3_step(stmt);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            out.error = embeddedError(handle, "Unable to fetch row", values);
            sqlite3_reset(stmt);
            return false;
        }
        if (rows)
            rows->append(stmt);
        if (pieces && row % 256 == 0 && sinceEvents.elapsed() >= kEmbeddedPieceMs) {
            m_reading.insert(stmt);
            hv::ProcessPendingEvents();
            m_reading.remove(stmt);
            // A handler's statement may have set waits of its own.
            limitEmbedded(handle);
            // A handler closed the link meanwhile: its statements are gone.
            if (m_session != session) {
                own = false; // finalized with the others
                out.error = linkClosedText();
                return false;
            }
            sinceEvents.restart();
        }
    }
    out.affected = out.select ? 0 : sqlite3_changes(handle);
    // Ends the read, so that the file is not held for other writers.
    sqlite3_reset(stmt);
    out.held = std::move(rows);
    return true;
}

bool Link::execEmbedded(void* connection, const QString& sql, const QVariantList& values, Outcome& out)
{
    auto* handle = static_cast<sqlite3*>(connection);
    bool own = false;
    auto* stmt = static_cast<sqlite3_stmt*>(embeddedStatement(connection, sql, values, out, own));
    if (!stmt)
        return false;
    const auto done = qScopeGuard([&] {
        if (own)
            sqlite3_finalize(stmt);
    });
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const bool limited = limitEmbedded(handle);
    const auto unlimit = qScopeGuard([&] {
        if (limited)
            unlimitEmbedded(handle);
    });
    if (sqlite3_bind_parameter_count(stmt) != values.size()) {
        out.error = QStringLiteral("Parameter count mismatch");
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (bindEmbedded(stmt, i + 1, boundValue(values.at(i))) != SQLITE_OK) {
            out.error = embeddedError(handle, "Unable to bind parameters", values);
            sqlite3_reset(stmt);
            return false;
        }
    }
    if (!stepEmbedded(connection, stmt, values, out, own))
        return false;
    out.ok = true;
    return true;
}

void Link::finalizeEmbedded()
{
    for (void* stmt : std::as_const(m_embedded))
        sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt));
    // A read that is still under way (a handler closed the link between its
    // pieces) finds its session ended and touches its statement no more.
    for (void* stmt : std::as_const(m_reading))
        if (!std::as_const(m_embedded).values().contains(stmt))
            sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt));
    m_reading.clear();
    ++m_session;
    m_embedded.clear();
    m_embeddedConnection = nullptr;
}

void* Link::embeddedConnection(const QSqlDatabase& db)
{
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(handle.constData());
    return nullptr;
}

void Link::endSession()
{
    finalizeEmbedded();
    m_statements.clear();
    if (m_handle)
        m_handle->clear();
    if (QSqlDatabase::contains(m_name)) {
        // Also a connection that the driver already finds gone: closing it
        // frees it before another is made.
        QSqlDatabase db = this->db();
        db.close();
    }
}

void Link::close()
{
    endSession();
    if (QSqlDatabase::contains(m_name))
        QSqlDatabase::removeDatabase(m_name);
    m_key.clear();
}

void* Link::postgresConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // The driver names the type by the library's own struct name.
    if (handle.isValid()
        && (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn* const*>(handle.constData());
    return nullptr;
}

} // namespace hv::mainserver
