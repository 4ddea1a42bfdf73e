#include "MainServerLink.h"

#include "Folders.h"
#include "Settings.h"
#include "modFileStuff.h"
#include "modFunctions.h"
#include "modMain.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <libpq-fe.h>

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
    if (c.postgres())
        c.description = QStringLiteral("Driver=QPSQL;Host=%1;Port=%2;Database=%3;User=%4;ConnectTimeout=%5;")
                            .arg(c.host, port, c.database, c.user)
                            .arg(c.connectTimeout);
    else
        c.description = QStringLiteral("Driver=QSQLITE;Database=%1;").arg(c.sqliteFile);
    c.key = c.description + QStringLiteral("%1;%2;%3;%4;%5;")
                                .arg(c.statementTimeout)
                                .arg(c.lockTimeout)
                                .arg(c.keepAliveIdle)
                                .arg(c.keepAliveInterval)
                                .arg(c.keepAliveCount)
        + c.password;
    return c;
}

// Whether the file holds the whole schema: a new file has no table, one made
// by an earlier build lacks the status counts; the script (safe to run again)
// adds what is missing.
bool hasCurrentSchema(const QSqlDatabase& db)
{
    bool version = false;
    bool counts = false;
    for (const QString& t : db.tables()) {
        version = version || t.compare(QLatin1String("T_HVVERSIONS"), Qt::CaseInsensitive) == 0;
        counts = counts || t.compare(QLatin1String("T_HVSTATUSCOUNTS"), Qt::CaseInsensitive) == 0;
    }
    return version && counts;
}

QVariant boundValue(const QVariant& v)
{
    // A null text would reach the server as NULL; the columns hold texts.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QString(QLatin1String(""));
    return v;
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

bool Link::open(const Config& c, QString& error)
{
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
                                                "keepalives_interval=%3;keepalives_count=%4")
                                     .arg(c.connectTimeout)
                                     .arg(c.keepAliveIdle)
                                     .arg(c.keepAliveInterval)
                                     .arg(c.keepAliveCount));
        } else {
            db.setDatabaseName(c.sqliteFile);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        m_key = c.key;
    }
    QSqlDatabase db = this->db();
    if (!db.open()) {
        error = cleanErrorText(db.lastError());
        return false;
    }
    QSqlQuery q(db);
    if (c.postgres()) {
        // Limits of every statement on this connection: a locked row or
        // a slow statement ends with an error instead of holding on.
        q.exec(QStringLiteral("SET statement_timeout = %1").arg(c.statementTimeout * 1000));
        q.exec(QStringLiteral("SET lock_timeout = %1").arg(c.lockTimeout * 1000));
        if (m_handle) {
            PGconn* conn = static_cast<PGconn*>(postgresConnection(db));
            m_handle->publish(conn ? PQsocket(conn) : -1, conn, c.key);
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

void Link::endSession()
{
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
