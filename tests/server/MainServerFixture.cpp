/*
 * Gives a test executable its own main server and tears it down again. Start stores the chosen
 * engine in file-wide state that UseEngine, UsePooler and ownStatement read later; for PostgreSQL
 * it creates a database named after the process through an administrator session, then points the
 * program's settings at it, opens it and applies the schema. Stop undoes this, dropping the
 * database only when Start created it. OwnQuery and OwnExec open a named connection of their own
 * for each statement and remove it afterwards, apart from the program's connection. ServerStall
 * sends SIGSTOP to server processes found through pg_backend_pid and /proc, and Resume sends
 * SIGCONT and allows sessions again.
 */
#include "MainServerFixture.h"

#include "Folders.h"
#include "PasswordVerifier.h"
#include "Settings.h"
#include "TestSupport.h"
#include "Wait.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace hvtest {

namespace {
// Start sets this, so Start must run before UseEngine, UsePooler or OwnQuery.
Engine sEngine = Engine::SQLite;
// Set only after CREATE DATABASE succeeds, so Stop drops only a database this process created.
bool sCreatedPgDatabase = false;

QString env(const char* name) { return qEnvironmentVariable(name); }

QString databaseName()
{
    // Process 4321 gives halvoren_t4321; for SQLite the file is halvoren_t4321.db in the data
    // folder. The name goes into SQL unquoted, which the digits-only suffix allows.
    return QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid());
}
} // namespace

QVector<int>& MainServerFixture::Waits()
{
    // One list for the whole process; each entry is the number of seconds the program asked to
    // wait.
    static QVector<int> waits;
    return waits;
}

bool MainServerFixture::StartPostgreSQLForProgram()
{
    QString reason;
    bool mustFail = false;
    if (!Start(Engine::PostgreSQL, &reason, &mustFail)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return false;
    }
    InstallShortWaits();
    return true;
}

void MainServerFixture::InstallShortWaits()
{
    // Instead of really waiting, each server wait records the seconds asked for and processes
    // events for 25 ms.
    hv::SetWaitFunction(hv::WaitKind::Server, [](int seconds) {
        Waits().push_back(seconds);
        QTest::qWait(25);
    });
}

void MainServerFixture::KeepShortWaits()
{
    // Stop drops the hook under this same name, so the two strings must match.
    KeepStandingHook(QStringLiteral("main server waits"), [] { InstallShortWaits(); });
}

void MainServerFixture::UseEngine()
{
    hv::CloseMainServerConnection();
    if (sEngine == Engine::SQLite) {
        hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QSQLITE"));
        hv::SaveSetting(hv::setting::MainServerDatabase, databaseName());
    } else {
        hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QPSQL"));
        hv::SaveSetting(hv::setting::MainServerHost, env("HALVOREN_TEST_PG_HOST"));
        hv::SaveSetting(hv::setting::MainServerPort, env("HALVOREN_TEST_PG_PORT"));
        hv::SaveSetting(hv::setting::MainServerDatabase, databaseName());
        hv::SaveSetting(hv::setting::MainServerUser, env("HALVOREN_TEST_PG_USER"));
        hv::SaveSetting(hv::setting::MainServerPassword, env("HALVOREN_TEST_PG_PASSWORD"));
    }
    hv::StoreConnectionString();
}

namespace {
// A session on the PostgreSQL server's own database, under `name`.
QSqlDatabase openAdmin(const QString& name)
{
    // The connection name is registered here; each caller removes it once its handle is out of
    // scope. A failed open is not reported, so callers check isOpen().
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    admin.setHostName(env("HALVOREN_TEST_PG_HOST"));
    admin.setPort(env("HALVOREN_TEST_PG_PORT").toInt());
    admin.setDatabaseName(env("HALVOREN_TEST_PG_DATABASE"));
    admin.setUserName(env("HALVOREN_TEST_PG_USER"));
    admin.setPassword(env("HALVOREN_TEST_PG_PASSWORD"));
    admin.open();
    return admin;
}
} // namespace

bool MainServerFixture::WaitForBackendGone(int pid, int ms)
{
    bool gone = false;
    {
        QSqlDatabase admin = openAdmin(QStringLiteral("halvoren-test-watch"));
        const QDeadlineTimer deadline(ms);
        while (admin.isOpen()) {
            QSqlQuery q(admin);
            // Only a query that succeeds with no row counts as gone; a failing query keeps polling
            // until the deadline. An admin session that never opened returns false at once.
            if (q.exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE pid = %1").arg(pid)) && !q.next()) {
                gone = true;
                break;
            }
            if (deadline.hasExpired())
                break;
            QTest::qWait(10);
        }
        admin.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-watch"));
    return gone;
}

bool MainServerFixture::AdminExec(const QString& sql, QString* error)
{
    bool ok = false;
    {
        QSqlDatabase admin = openAdmin(QStringLiteral("halvoren-test-admin"));
        // With a null error pointer a failure shows only in the return value.
        if (!admin.isOpen()) {
            if (error)
                *error = admin.lastError().text();
        } else {
            QSqlQuery q(admin);
            ok = q.exec(sql);
            if (!ok && error)
                *error = q.lastError().text();
            admin.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-admin"));
    return ok;
}

namespace {
// One statement on a connection of the test's own, opened for it: false, the
// reason in *why, when it could not be made.
bool ownStatement(const QString& sql, const QVariantList& values, QList<QVariantList>* rows, int* changed, QString* why)
{
    const QString name = QStringLiteral("halvoren-test-own");
    bool made = false;
    {
        QSqlDatabase db;
        if (sEngine == Engine::SQLite) {
            // Checking first keeps the SQLite driver from creating an empty file on open.
            const QString file = hv::DataFile(databaseName() + QStringLiteral(".db"));
            if (!QFile::exists(file)) {
                *why = QStringLiteral("no database file ") + file;
                return false;
            }
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            // A lock held by the program's connection makes this one wait up to 5 s instead of
            // failing at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(env("HALVOREN_TEST_PG_HOST"));
            db.setPort(env("HALVOREN_TEST_PG_PORT").toInt());
            db.setDatabaseName(databaseName());
            db.setUserName(env("HALVOREN_TEST_PG_USER"));
            db.setPassword(env("HALVOREN_TEST_PG_PASSWORD"));
            // A server whose processes a test stopped makes this fail, not hang.
            db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        }
        if (!db.open()) {
            *why = QStringLiteral("cannot open the test's own connection: ") + db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // A statement with no values is made as it is: PostgreSQL
            // prepares no schema statement.
            if (values.isEmpty()) {
                made = q.exec(sql);
            } else {
                // When prepare fails the values are still bound, but the exec below is skipped by
                // the made && test.
                made = q.prepare(sql);
                // An empty text is stored as one, as the program's runner
                // stores it, never as NULL.
                for (const QVariant& value : values)
                    q.addBindValue(value.typeId() == QMetaType::QString && value.toString().isNull()
                                       ? QVariant(QStringLiteral(""))
                                       : value);
                made = made && q.exec();
            }
            if (!made) {
                *why = q.lastError().text();
            } else {
                // Rows are collected only for a statement that succeeded; a statement without a
                // result set adds none.
                while (q.next()) {
                    QVariantList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i);
                    *rows << row;
                }
                *changed = q.numRowsAffected();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return made;
}
} // namespace

std::optional<QList<QVariantList>> OwnQuery(const QString& sql, const QVariantList& values, QString* error)
{
    QList<QVariantList> rows;
    int changed = 0;
    QString why;
    const bool made = ownStatement(sql, values, &rows, &changed, &why);
    // Written on success too, then empty.
    if (error)
        *error = why;
    if (!made) {
        qWarning().noquote() << "a statement on the test's own connection failed:" << sql << "-" << why;
        return std::nullopt;
    }
    return rows;
}

int OwnExec(const QString& sql, const QVariantList& values)
{
    QList<QVariantList> rows;
    int changed = 0;
    QString why;
    if (!ownStatement(sql, values, &rows, &changed, &why)) {
        qWarning().noquote() << "a statement on the test's own connection failed:" << sql << "-" << why;
        return -1;
    }
    return changed;
}

void MainServerFixture::UseUnreachableServer()
{
    hv::CloseMainServerConnection();
    quint16 port = 0;
    {
        // The port is released when the probe leaves scope, so nothing listens there unless
        // another process takes it meanwhile.
        QTcpServer probe; // a free port, closed again at once
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    hv::SaveSetting(hv::setting::MainServerDriver, QStringLiteral("QPSQL"));
    hv::SaveSetting(hv::setting::MainServerHost, QStringLiteral("127.0.0.1"));
    hv::SaveSetting(hv::setting::MainServerPort, port);
    hv::SaveSetting(hv::setting::MainServerDatabase, QStringLiteral("halvoren"));
    // A two-second connect timeout makes each attempt against the dead port end quickly.
    hv::SaveSetting(hv::setting::MainServerConnectTimeout, 2);
    hv::StoreConnectionString();
}

bool MainServerFixture::UsePooler()
{
    const int port = env("HALVOREN_TEST_PGBOUNCER_PORT").toInt();
    // Only a PostgreSQL run with a positive pooler port qualifies; otherwise the settings are left
    // untouched.
    if (sEngine != Engine::PostgreSQL || port <= 0)
        return false;
    // All settings are rewritten first, so only the port differs from the direct server.
    UseEngine();
    hv::CloseMainServerConnection();
    hv::SaveSetting(hv::setting::MainServerPort, port);
    hv::StoreConnectionString();
    return true;
}

bool MainServerFixture::Start(Engine engine, QString* reason, bool* mustFail)
{
    sEngine = engine;
    // New password verifiers at a test's cost, not a user's.
    hv::SetPasswordIterations(kTestPasswordIterations);
    *mustFail = false;
    if (engine == Engine::PostgreSQL) {
        if (env("HALVOREN_TEST_PG_HOST").isEmpty()) {
            *reason = QStringLiteral("HALVOREN_TEST_PG_HOST is not set: no PostgreSQL server to test against");
            *mustFail = env("CI") == QLatin1String("true");
            return false;
        }
        *mustFail = true;
        // The name is made of the process number only.
        AdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(databaseName()), nullptr);
        QString error;
        if (!AdminExec(QStringLiteral("CREATE DATABASE %1").arg(databaseName()), &error)) {
            *reason = QStringLiteral("cannot create the test database: ") + error;
            return false;
        }
        sCreatedPgDatabase = true;
    }
    UseEngine();
    QSqlDatabase db = GetOpenConnection();
    if (!db.isOpen()) {
        *reason = QStringLiteral("cannot open the main server: ") + db.lastError().text();
        *mustFail = true;
        return false;
    }
    if (engine == Engine::PostgreSQL) {
        QString error;
        if (!hv::ApplySchemaScript(db, hv::SchemaScriptPath(QStringLiteral("QPSQL")), &error)) {
            *reason = QStringLiteral("schema failed: ") + error;
            *mustFail = true;
            return false;
        }
    }
    return true;
}

void MainServerFixture::Stop()
{
    DropStandingHook(QStringLiteral("main server waits"));
    // An empty function puts the program's real waits back.
    hv::SetWaitFunction(hv::WaitKind::Server, {});
    hv::CloseMainServerConnection();
    if (sCreatedPgDatabase) {
        // WITH (FORCE) ends sessions still open on the database, which would otherwise block the
        // drop.
        AdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(databaseName()), nullptr);
        sCreatedPgDatabase = false;
    }
}

bool StallRequired()
{
    return !env("HALVOREN_TEST_REQUIRE_STALL").isEmpty() || env("CI") == QLatin1String("true");
}

bool ServerStall::Stall(bool refuseNewSessions)
{
    // SIGSTOP reaches only processes on this machine, so a host that is not loopback cannot be
    // stalled.
    if (!QHostAddress(env("HALVOREN_TEST_PG_HOST")).isLoopback())
        return false;
    // Asked over the program's own link, so the pid is the back end serving the program's session.
    const auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
    if (!pid || pid->RecordCount() != 1 || pid->Fields(0).toInt() <= 0)
        return false;
    if (refuseNewSessions) {
        m_refusing = hv::GetSettingText(hv::setting::MainServerDatabase);
        // New sessions are refused before the process stops; if this fails nothing is stopped. If
        // the kill below fails, m_refusing stays set and Resume allows connections again.
        if (!MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(m_refusing))) {
            m_refusing.clear();
            return false;
        }
    }
    if (::kill(pid->Fields(0).toInt(), SIGSTOP) != 0)
        return false;
    m_stopped = pid->Fields(0).toInt();
    return true;
}

namespace {
// The parent of a process, 0 when it cannot be read.
int parentOf(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    // For "123 (a b) S 45 ..." the text after ") " is "S 45 ...", so field 1 gives 45, the parent.
    return text.mid(close + 2).split(' ').value(1).toInt();
}
} // namespace

bool ServerStall::StallWholeServer()
{
    if (!QHostAddress(env("HALVOREN_TEST_PG_HOST")).isLoopback())
        return false;
    const auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
    if (!pid || pid->RecordCount() != 1 || pid->Fields(0).toInt() <= 0)
        return false;
    const int postmaster = parentOf(pid->Fields(0).toInt());
    // 0 means the parent could not be read and 1 is init; neither is stopped.
    if (postmaster <= 1)
        return false;
    // The parent first, so that it starts no new child meanwhile.
    if (::kill(postmaster, SIGSTOP) != 0)
        return false;
    m_all << postmaster;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int child = entry.toInt(&number);
        // Every child of the parent is stopped, the link's session among them; children that
        // refuse the signal are left out of m_all.
        if (number && child != postmaster && parentOf(child) == postmaster && ::kill(child, SIGSTOP) == 0)
            m_all << child;
    }
    m_stopped = pid->Fields(0).toInt();
    // True only when at least one child was stopped besides the parent.
    return m_all.size() > 1;
}

void ServerStall::Resume()
{
    // m_all[0] is the parent, so the children are continued first and the parent last.
    for (qsizetype i = m_all.size() - 1; i >= 0; --i)
        ::kill(m_all.at(i), SIGCONT);
    // The session process was among the children and is already continued.
    if (!m_all.isEmpty())
        m_stopped = 0; // resumed with the others
    m_all.clear();
    if (m_stopped > 0)
        ::kill(m_stopped, SIGCONT);
    m_stopped = 0;
    // Allows sessions again only when Stall refused them.
    if (!m_refusing.isEmpty())
        MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(m_refusing));
    m_refusing.clear();
}

} // namespace hvtest
