// The main server's link: the schema and its seed rows, one connection kept
// and opened again, a lost link, a locked table and a stalled server. Run on
// the embedded SQLite file or on PostgreSQL (the executable is built once per
// engine).
#include "Folders.h"
#include "MainServerLink.h"
#include "Presence.h"
#include "ServerDbFixture.h"
#include "Sound.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

using hvtest::MainServerFixture;
using namespace hvtest::serverdb;

// The back-end processes of the test's database, as the server lists them.
QList<int> sessionsOfTestDatabase()
{
    const QString name = QStringLiteral("halvoren-test-sessions");
    QList<int> pids;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        admin.setHostName(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"));
        admin.setPort(qEnvironmentVariable("HALVOREN_TEST_PG_PORT").toInt());
        admin.setDatabaseName(qEnvironmentVariable("HALVOREN_TEST_PG_DATABASE"));
        admin.setUserName(qEnvironmentVariable("HALVOREN_TEST_PG_USER"));
        admin.setPassword(qEnvironmentVariable("HALVOREN_TEST_PG_PASSWORD"));
        if (admin.open()) {
            QSqlQuery q(admin);
            q.prepare(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = ?"));
            q.addBindValue(hv::GetSettingText(hv::setting::MainServerDatabase));
            if (q.exec())
                while (q.next())
                    pids << q.value(0).toInt();
            admin.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return pids;
}

class TestServerLink : public ServerDbTest {
    Q_OBJECT
private slots:
    // A schema script names the scripts it includes by "\ir" (as psql reads
    // it from any folder) or "\i"; only a plain name beside it is followed.
    void schemaIncludes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("followed");
        QTest::newRow("relative") << "\\ir part.sql" << true;
        QTest::newRow("plain") << "\\i part.sql" << true;
        QTest::newRow("parent folder") << "\\ir ../part.sql" << false;
        QTest::newRow("absolute") << "\\ir /tmp/part.sql" << false;
        QTest::newRow("itself") << "\\ir main.sql" << false;
    }
    void schemaIncludes()
    {
        QFETCH(QString, line);
        QFETCH(bool, followed);
        QTemporaryDir dir;
        auto write = [&](const QString& name, const QByteArray& text) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        // The included script fails on purpose: reaching it shows it was followed.
        QVERIFY(write(QStringLiteral("part.sql"), "SELECT * FROM T_HVNOSUCHTABLE;\n"));
        QVERIFY(write(QStringLiteral("main.sql"), "-- a script\n" + line.toUtf8() + "\nSELECT 1;\n"));
        QString error;
        QVERIFY(!hv::ApplySchemaScript(GetOpenConnection(), dir.filePath(QStringLiteral("main.sql")), &error));
        QCOMPARE(error.startsWith(QStringLiteral("bad include")), !followed);
        QVERIFY2(error.contains(QStringLiteral("T_HVNOSUCHTABLE"), Qt::CaseInsensitive) == followed, qPrintable(error));
    }

    void schemaAndSeedRows()
    {
        auto version = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        QVERIFY(version);
        QCOMPARE(version->RecordCount(), 1);
        QCOMPARE(version->Fields(QStringLiteral("HVCurrentVersion")).toString(), QStringLiteral("1.0.0"));

        const QStringList engines = {kEngineID, QStringLiteral("{2F88A070-1EF2-4749-AA6D-A4D555CA47F3}"),
                                     QStringLiteral("{486AC1B6-85BA-465D-B70A-5E60DF9386DA}"),
                                     QStringLiteral("{543C70E8-1E78-4869-A5A4-8311E51511B3}")};
        for (const QString& id : engines)
            QCOMPARE(RunSQL(QStringLiteral("SELECT UniqueID FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {id})->RecordCount(), 1);
        QCOMPARE(column(kEngineID, QStringLiteral("UniqueUserName")), QStringLiteral("HVGameEngine"));

        // Running the script again changes nothing.
        QString error;
        QVERIFY2(
            hv::ApplySchemaScript(GetOpenConnection(), hv::SchemaScriptPath(GetOpenConnection().driverName()), &error),
            qPrintable(error));
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"))->RecordCount(), 1);
        auto seeds = RunSQL(QStringLiteral("SELECT COUNT(*) AS N FROM T_HVUSERPROFILES WHERE FirstName = ?"),
                            {QStringLiteral("Computer")});
        QCOMPARE(seeds->Fields(0).toInt(), 4);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The counts the main server keeps per status follow every insert, status
    // change (also to a status that is none of the four, and a change to the
    // same status) and deletion, and equal a count over the rows.
    void statusCountsFollowEveryChange()
    {
        const QStringList statuses = {QStringLiteral("Online"), QStringLiteral("Offline"),
                                      QStringLiteral("Playing In A Match"), QStringLiteral("Awaiting A Challenge"),
                                      QStringLiteral("Away")};
        auto verifyCounts = [&](const char* step) {
            for (const QString& status : statuses) {
                const auto kept = RunSQL(hv::StatusCountStatement(), {status});
                const auto rows = RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVUSERPROFILES WHERE OnOffLineStatus = ?"),
                                         {status});
                QVERIFY2(kept && kept->RecordCount() == 1 && rows && rows->RecordCount() == 1, step);
                QVERIFY2(kept->Fields(0).toLongLong() == rows->Fields(0).toLongLong(),
                         qPrintable(QStringLiteral("%1: %2 kept %3, counted %4")
                                        .arg(QLatin1String(step), status, kept->Fields(0).toString(),
                                             rows->Fields(0).toString())));
            }
        };
        verifyCounts("seed rows");
        QStringList ids;
        for (int i = 0; i < 6; ++i) {
            auto p = newProfile(QStringLiteral("Count%1").arg(i));
            p->OnOffLineStatus = statuses.at(i % statuses.size());
            QVERIFY(p->AddNew_ToMainServer());
            ids << p->UniqueID;
        }
        verifyCounts("inserted");
        auto setStatus = [](const QString& id, const QString& status) {
            return RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = ? WHERE UniqueID = ?"),
                                   {status, id});
        };
        QCOMPARE(setStatus(ids[0], QStringLiteral("Offline")), 1);
        QCOMPARE(setStatus(ids[1], QStringLiteral("Online")), 1);
        QCOMPARE(setStatus(ids[2], QStringLiteral("Playing In A Match")), 1); // unchanged
        QCOMPARE(setStatus(ids[3], QStringLiteral("Away")), 1);
        QCOMPARE(setStatus(ids[4], QStringLiteral("Online")), 1);
        verifyCounts("status changes");
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET City = ? WHERE UniqueID = ?"),
                                 {QStringLiteral("Elsewhere"), ids[5]}),
                 1);
        QCOMPARE(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {ids[0]}), 1);
        verifyCounts("one deleted");
        QVERIFY(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVUSERPROFILES")) > 0);
        verifyCounts("all deleted");
        QCOMPARE(RunSQL(hv::StatusCountStatement(), {QStringLiteral("Online")})->Fields(0).toLongLong(), 0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A main server made by an earlier build has players but no kept counts:
    // the embedded file gets them when it is opened, a PostgreSQL server when
    // its script runs again; either way they equal the rows' counts.
    void earlierServerGetsItsCounts()
    {
        for (int i = 0; i < 3; ++i) {
            auto p = newProfile(QStringLiteral("Old%1").arg(i));
            p->OnOffLineStatus = i == 0 ? QStringLiteral("Online") : QStringLiteral("Offline");
            QVERIFY(p->AddNew_ToMainServer());
        }
        const bool sqlite = GetOpenConnection().driverName() == QLatin1String("QSQLITE");
        {
            QSqlQuery q(GetOpenConnection());
            QVERIFY(q.exec(QStringLiteral("DROP VIEW V_HVSTATUSCOUNTS")));
            if (sqlite) {
                for (const char* t : {"TR_HVSTATUSCOUNTS_INSERT", "TR_HVSTATUSCOUNTS_DELETE", "TR_HVSTATUSCOUNTS_UPDATE"})
                    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(t))));
                QVERIFY(q.exec(QStringLiteral("DROP TABLE T_HVSTATUSCOUNTS")));
            } else {
                QVERIFY(q.exec(QStringLiteral("DROP TABLE T_HVSTATUSCOUNTS")));
                QVERIFY(q.exec(QStringLiteral("DROP TABLE T_HVSTATUSDELTAS")));
                QVERIFY(q.exec(QStringLiteral("DROP FUNCTION HV_COUNT_STATUS() CASCADE")));
                QVERIFY(q.exec(QStringLiteral("DROP FUNCTION HV_CLEAR_STATUS_COUNTS() CASCADE")));
            }
        }
        auto late = newProfile(QStringLiteral("Late"));
        late->OnOffLineStatus = QStringLiteral("Offline");
        QVERIFY(late->AddNew_ToMainServer());
        if (sqlite) {
            hv::CloseMainServerConnection();
        } else {
            QString error;
            QVERIFY2(hv::ApplySchemaScript(GetOpenConnection(), hv::SchemaScriptPath(QStringLiteral("QPSQL")), &error),
                     qPrintable(error));
        }
        QCOMPARE(RunSQL(hv::StatusCountStatement(), {QStringLiteral("Online")})->Fields(0).toLongLong(), 1);
        QCOMPARE(RunSQL(hv::StatusCountStatement(), {QStringLiteral("Offline")})->Fields(0).toLongLong(), 3);
        QCOMPARE(RunSQL(hv::StatusCountStatement(), {QStringLiteral("Awaiting A Challenge")})->Fields(0).toLongLong(), 4);
        // And they are kept from then on.
        QVERIFY(late->SetStatus_Online());
        QCOMPARE(RunSQL(hv::StatusCountStatement(), {QStringLiteral("Online")})->Fields(0).toLongLong(), 2);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // One connection serves every statement; a broken one is opened again
    // without a box or a wait. The embedded file runs in WAL mode.
    void connectionKeptAndReopened()
    {
        QSqlDatabase db = GetOpenConnection();
        QVERIFY(db.isOpen());
        if (db.driverName() == QLatin1String("QSQLITE")) {
            auto mode = RunSQL(QStringLiteral("PRAGMA journal_mode"));
            QVERIFY(mode && mode->RecordCount() == 1);
            QCOMPARE(mode->Fields(0).toString().toLower(), QStringLiteral("wal"));
            QVERIFY(QFileInfo::exists(db.databaseName()));
            QVERIFY(db.databaseName().startsWith(hv::DataDir()));
            return;
        }
        auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"));
        QVERIFY(pid && pid->RecordCount() == 1);
        const int before = pid->Fields(QStringLiteral("pid")).toInt();
        QCOMPARE(RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"))->Fields(0).toInt(), before);
        // Another session ends ours, as a server restart would.
        {
            QSqlDatabase other = QSqlDatabase::cloneDatabase(db, QStringLiteral("halvoren-test-killer"));
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(before)));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-killer"));
        QVERIFY(MainServerFixture::WaitForBackendGone(before));
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVVERSIONS SET HVCurrentVersion = ? WHERE HVCurrentVersion = ?"),
                                 {QStringLiteral("1.0.0"), QStringLiteral("1.0.0")}),
                 1);
        const int after = RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"))->Fields(0).toInt();
        QVERIFY(after != before);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(MainServerFixture::Waits().isEmpty());
    }

    // The server ends the session between two statements: the link made again
    // starts on a new session with none of the old one's prepared statements,
    // whichever way the next statement goes, and no box shows.
    void endedSessionForgetsItsStatements_data()
    {
        QTest::addColumn<int>("runsBefore");
        QTest::addColumn<bool>("query");
        // The first statement on a fresh link is prepared on the link's
        // thread (whose driver leaves the end of its answer unread), the same
        // text again by the window on the same connection.
        QTest::newRow("query prepared on the link's thread") << 1 << true;
        QTest::newRow("statement prepared on the link's thread") << 1 << false;
        QTest::newRow("query prepared by the window") << 2 << true;
        QTest::newRow("statement prepared by the window") << 2 << false;
    }
    void endedSessionForgetsItsStatements()
    {
        QFETCH(int, runsBefore);
        QFETCH(bool, query);
#if !defined(HV_TEST_ENGINE_POSTGRESQL)
        QSKIP("an embedded database file has no session to end");
#endif
        // Also the side connection: the link's session is the test database's only one.
        hv::CloseMainServerConnection();
        const QString touch = QStringLiteral(
            "UPDATE T_HVVERSIONS SET HVCurrentVersion = ? WHERE HVCurrentVersion = ? AND pg_backend_pid() <> ?");
        const auto run = [&] {
            if (!query)
                return RunSQLNoRecords(touch, {QStringLiteral("1.0.0"), QStringLiteral("1.0.0"), 0});
            auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"));
            return pid && pid->RecordCount() == 1 ? pid->Fields(0).toInt() : -1;
        };
        for (int i = 0; i < runsBefore; ++i)
            QVERIFY(run() > 0);
        const QList<int> sessions = sessionsOfTestDatabase();
        QCOMPARE(sessions.size(), 1);
        QString error;
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(sessions[0]), &error),
                 qPrintable(error));
        QVERIFY(MainServerFixture::WaitForBackendGone(sessions[0]));

        for (int round = 0; round < 3; ++round) {
            const int result = run();
            QVERIFY2(result > 0, qPrintable(hvtest::Boxes::shown().isEmpty() ? QString() : hvtest::Boxes::Last()));
            QVERIFY(!query || result != sessions[0]);
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(MainServerFixture::Waits().isEmpty());
    }

    // The link's own steps as its thread runs them when the server ends the
    // session: a statement prepared, the broken-link check (the driver then
    // finds the session gone), and a statement of another caller that opens
    // the link again before anyone closed it. The statement prepared on the
    // old session must be prepared again on the new one.
    void reopenedLinkPreparesAgain()
    {
#if !defined(HV_TEST_ENGINE_POSTGRESQL)
        QSKIP("an embedded database file has no session to end");
#endif
        hv::mainserver::Link link(QStringLiteral("halvoren-test-link"));
        const hv::mainserver::Config& c = hv::mainserver::config();
        QString error;
        QVERIFY2(link.open(c, error), qPrintable(error));
        const QString sql = QStringLiteral("SELECT pg_backend_pid() AS Pid, ? AS Echo");
        hv::mainserver::Outcome first;
        QVERIFY2(link.exec(sql, {QStringLiteral("one")}, first), qPrintable(first.error));
        const int pid = first.rows.value(0).value(0).toInt();
        QVERIFY(pid > 0);
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid), &error),
                 qPrintable(error));
        QVERIFY(MainServerFixture::WaitForBackendGone(pid));

        QVERIFY(link.broken());
        QVERIFY2(link.open(c, error), qPrintable(error));
        hv::mainserver::Outcome again;
        QVERIFY2(link.exec(sql, {QStringLiteral("two")}, again), qPrintable(again.error));
        QVERIFY(again.rows.value(0).value(0).toInt() != pid);
        QCOMPARE(again.rows.value(0).value(1).toString(), QStringLiteral("two"));
    }

    // The link breaks and the server then refuses new connections: a query
    // makes its two rounds of attempts, shows the standard box and gives none,
    // as when the server could not be reached at all.
    void linkLostAndServerGone()
    {
        QString database;
        {
            const QSqlDatabase db = GetOpenConnection();
            if (db.driverName() != QLatin1String("QPSQL"))
                QSKIP("an embedded database file has no link to lose");
            database = db.databaseName();
        }
        auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(pid && pid->RecordCount() == 1);
        QString error;
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database), &error),
                 qPrintable(error));
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid->Fields(0).toInt()), &error),
                 qPrintable(error));
        QVERIFY(MainServerFixture::WaitForBackendGone(pid->Fields(0).toInt()));

        const bool gone = !RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        const QVector<int> waits = MainServerFixture::Waits();
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database), &error),
                 qPrintable(error));
        QVERIFY(gone);
        QCOMPARE(waits, QVector<int>({2, 2, 2, 2, 2, 2}));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - RunSQL: ")));

        auto version = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        QVERIFY(version && version->RecordCount() == 1);
    }

    // The outcomes of a write that may be made again, in one attempt as the
    // periodic tasks make it: refused by the server; on a link that broke
    // under it (it may have run: unknown, never refused, so that its caller
    // writes it again); with no link to be had; and stored, once, when made
    // again.
    void repeatableWriteOutcomes()
    {
        QString database;
        {
            const QSqlDatabase db = GetOpenConnection();
            if (db.driverName() != QLatin1String("QPSQL"))
                QSKIP("an embedded database file has no link to lose");
            database = db.databaseName();
        }
        const QString insert = QStringLiteral(
            "INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, SenderUniqueID, DateTime, MessageTxt) "
            "VALUES (?, 'r', 's', 'd', 't') ON CONFLICT (MessageUniqueID) DO NOTHING");
        const hv::SingleAttemptStatements once;
        QCOMPARE(hv::RunRepeatableWrite(QStringLiteral("INSERT INTO T_NO_SUCH_TABLE VALUES (?)"), {1}, false),
                 hv::StatementOutcome::Refused);

        auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
        QVERIFY(pid && pid->RecordCount() == 1);
        QString error;
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid->Fields(0).toInt()), &error),
                 qPrintable(error));
        QVERIFY(MainServerFixture::WaitForBackendGone(pid->Fields(0).toInt()));
        QCOMPARE(hv::RunRepeatableWrite(insert, {QStringLiteral("{A}")}, false), hv::StatementOutcome::Unknown);

        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database), &error),
                 qPrintable(error));
        const hv::StatementOutcome refused = hv::RunRepeatableWrite(insert, {QStringLiteral("{A}")}, false);
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database), &error),
                 qPrintable(error));
        QCOMPARE(refused, hv::StatementOutcome::Unreachable);
        QCOMPARE(MainServerFixture::Waits(), QVector<int>()); // one attempt each: no rounds

        QCOMPARE(hv::RunRepeatableWrite(insert, {QStringLiteral("{A}")}, false), hv::StatementOutcome::Done);
        QCOMPARE(hv::RunRepeatableWrite(insert, {QStringLiteral("{A}")}, false), hv::StatementOutcome::Done);
        QCOMPARE(RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVMESSAGES WHERE MessageUniqueID = '{A}'"))->Fields(0).toInt(),
                 1);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A table another session holds locked: the statement gives up after the
    // lock time-out, as a refused statement (an unopened set; 0 and the box),
    // and the window runs its events meanwhile. The embedded file waits
    // through its busy time-out instead.
    void lockedTableTimesOut()
    {
        QSqlDatabase db = GetOpenConnection();
        if (db.driverName() != QLatin1String("QPSQL"))
            QSKIP("the embedded file waits for a lock through its busy time-out");
        const auto restore = qScopeGuard([] {
            hv::SaveSetting(hv::setting::MainServerLockTimeout, 3);
            QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-locker"));
        });
        hv::SaveSetting(hv::setting::MainServerLockTimeout, 1);
        {
            QSqlDatabase locker = QSqlDatabase::cloneDatabase(db, QStringLiteral("halvoren-test-locker"));
            QVERIFY(locker.open());
            QSqlQuery q(locker);
            QVERIFY(locker.transaction());
            QVERIFY(q.exec(QStringLiteral("LOCK TABLE T_HVVERSIONS IN ACCESS EXCLUSIVE MODE")));

            hvtest::EventTicker ticker(50);
            QElapsedTimer clock;
            clock.start();
            auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
            const qint64 queryMs = clock.restart();
            const int queryTicks = ticker.Take();
            const int affected = RunSQLNoRecords(QStringLiteral("UPDATE T_HVVERSIONS SET HVCurrentVersion = ?"),
                                                 {QStringLiteral("9.9.9")});
            const qint64 statementMs = clock.elapsed();
            locker.rollback();
            locker.close();

            QVERIFY(rs && !rs->IsOpen());
            QVERIFY2(rs->ErrorText().contains(QStringLiteral("lock")), qPrintable(rs->ErrorText()));
            QVERIFY2(queryMs >= 900 && queryMs < 2500, qPrintable(QString::number(queryMs)));
            QVERIFY2(queryTicks >= 10, qPrintable(QString::number(queryTicks)));
            QCOMPARE(affected, 0);
            QVERIFY2(statementMs < 2500, qPrintable(QString::number(statementMs)));
            QVERIFY(ticker.Ticks() >= 10);
            QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
            QVERIFY(MainServerFixture::Waits().isEmpty());
        }
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"))->Fields(0).toString(), QStringLiteral("1.0.0"));
    }

    // On a shared server the counts are the server's alone: no account may run
    // the trigger functions (nor hang them on a table of its own), and a
    // session that changed its player's status and keeps its transaction open
    // makes no other player's status change wait. The counts are right while
    // it waits and after it ends, and the steps are folded in.
    void statusCountsAreTheServers()
    {
        QSqlDatabase db = GetOpenConnection();
        if (db.driverName() != QLatin1String("QPSQL"))
            QSKIP("a write on the embedded file holds the whole file");
        const auto count = [](const QString& status) {
            return RunSQL(hv::StatusCountStatement(), {status})->Fields(0).toLongLong();
        };
        const auto rows = [](const QString& status) {
            return RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVUSERPROFILES WHERE OnOffLineStatus = ?"), {status})
                ->Fields(0)
                .toLongLong();
        };
        const auto publicMay = RunSQL(QStringLiteral(
            "SELECT CASE WHEN has_function_privilege('public', 'hv_count_status()', 'EXECUTE') THEN 1 ELSE 0 END, "
            "CASE WHEN has_function_privilege('public', 'hv_clear_status_counts()', 'EXECUTE') THEN 1 ELSE 0 END"));
        QVERIFY(publicMay && publicMay->RecordCount() == 1);
        QCOMPARE(publicMay->Fields(0).toInt(), 0);
        QCOMPARE(publicMay->Fields(1).toInt(), 0);

        auto mover = newProfile(QStringLiteral("Mover"));
        auto holder = newProfile(QStringLiteral("Holder"));
        for (const auto& p : {mover, holder}) {
            p->OnOffLineStatus = QStringLiteral("Offline");
            QVERIFY(p->AddNew_ToMainServer());
        }
        const qint64 onlineBefore = count(QStringLiteral("Online"));
        const QString name = QStringLiteral("halvoren-test-holder");
        const auto removeHolder = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
        {
            QSqlDatabase other = QSqlDatabase::cloneDatabase(db, name);
            QVERIFY(other.open());
            QSqlQuery q(other);
            // Even the owner cannot hang the count on another table.
            QVERIFY(q.exec(QStringLiteral("CREATE TEMP TABLE T_FAKE (OnOffLineStatus TEXT)")));
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER TR_FAKE AFTER INSERT ON T_FAKE FOR EACH ROW "
                                          "EXECUTE FUNCTION HV_COUNT_STATUS()")));
            QVERIFY(!q.exec(QStringLiteral("INSERT INTO T_FAKE (OnOffLineStatus) VALUES ('Online')")));
            QCOMPARE(count(QStringLiteral("Online")), onlineBefore);

            QVERIFY(other.transaction());
            QVERIFY(q.prepare(QStringLiteral("UPDATE T_HVUSERPROFILES SET OnOffLineStatus = 'Online' WHERE UniqueID = ?")));
            q.addBindValue(holder->UniqueID);
            QVERIFY(q.exec());
            QElapsedTimer clock;
            clock.start();
            const bool changed = mover->SetStatus_Online();
            const qint64 ms = clock.elapsed();
            QVERIFY(changed);
            QVERIFY2(ms < 1500, qPrintable(QString::number(ms))); // the lock time-out is 3 s
            QCOMPARE(count(QStringLiteral("Online")), onlineBefore + 1);
            QCOMPARE(count(QStringLiteral("Online")), rows(QStringLiteral("Online")));
            QVERIFY(other.commit());
            other.close();
        }
        QCOMPARE(count(QStringLiteral("Online")), onlineBefore + 2);
        QVERIFY(mover->SetStatus_AwaitingAChallenge());
        for (const QString& status : {QStringLiteral("Online"), QStringLiteral("Offline"),
                                      QStringLiteral("Awaiting A Challenge")})
            QCOMPARE(count(status), rows(status));
        QCOMPARE(RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVSTATUSDELTAS"))->Fields(0).toLongLong(), 0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The server process of our session stops answering (a stalled machine):
    // after the statement time-out and a short grace the link is cut, the
    // window having run its events all along, and the statement's own rule
    // (a broken link is made again once) runs it on a fresh session.
    void stalledServerCut()
    {
        if (GetOpenConnection().driverName() != QLatin1String("QPSQL"))
            QSKIP("an embedded database file has no server to stall");
        const auto restore = qScopeGuard(
            [] { hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5); });
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, false);
        const int pid = stall.Pid();

        hvtest::EventTicker ticker(50);
        QElapsedTimer clock;
        clock.start();
        auto rs = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= 2500 && ms < 6000, qPrintable(QString::number(ms)));
        QVERIFY2(ticker.Ticks() >= 40, qPrintable(QString::number(ticker.Ticks())));
        QVERIFY(rs && rs->RecordCount() == 1);
        QVERIFY(rs->Fields(0).toInt() != pid);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A write on a stalled session gets no answer, the link is cut and the
    // write made again on a new session. The stopped server process still
    // holds the first write in its buffer: the new session ends it at the
    // server first, so that it never runs that write once it goes on (the
    // row is stored once, not twice). Another session of the same account
    // lives on.
    void abandonedSessionEndedFirst()
    {
        if (GetOpenConnection().driverName() != QLatin1String("QPSQL"))
            QSKIP("an embedded database file has no server to stall");
        const auto restore = qScopeGuard([] {
            hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
            QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-bystander"));
        });
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        QSqlDatabase bystander = QSqlDatabase::cloneDatabase(GetOpenConnection(), QStringLiteral("halvoren-test-bystander"));
        QVERIFY(bystander.open());
        // The statement is prepared on the session first: the write itself
        // then goes out at once.
        const QString insert = QStringLiteral("INSERT INTO T_HVSTRATEGIES (MatchUniqueID, TheMove) VALUES (?, ?)");
        QCOMPARE(RunSQLNoRecords(insert, {QUuid::createUuid().toString(), QStringLiteral("12,28")}), 1);
        const QString key = QUuid::createUuid().toString();
        hvtest::ServerStall stall;
        HV_STALL_OR_SKIP(stall, false);
        const int pid = stall.Pid();

        bool ok = false;
        QCOMPARE(RunSQLNoRecords(insert, {key, QStringLiteral("52,36")}, &ok), 1);
        QVERIFY(ok);
        stall.Resume();
        QVERIFY(MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        const auto rows = RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVSTRATEGIES WHERE MatchUniqueID = ?"), {key});
        QVERIFY(rows && rows->RecordCount() == 1);
        QCOMPARE(rows->Fields(0).toInt(), 1);
        // Said in the debug log only.
        const QString said = QStringLiteral("Main server session %1, given up on, ended").arg(pid);
        QVERIFY2(hvtest::ReadDebugLog().contains(said), qPrintable(hvtest::ReadDebugLog().right(600)));
        QSqlQuery alive(bystander);
        QVERIFY(alive.exec(QStringLiteral("SELECT 1")));
        bystander.close();
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestServerLink)
#include "test_server_link.moc"
