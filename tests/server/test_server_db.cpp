// The main server's statements, run on the embedded SQLite file or on
// PostgreSQL (the executable is built once per engine).
#include "Folders.h"
#include "GUID.h"
#include "IPEcho.h"
#include "MainServerFixture.h"
#include "PasswordVerifier.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "modMAC.h"
#include "Wait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>

using hvtest::MainServerFixture;

namespace {

// Id of the seeded engine profile, whose user name must be "HVGameEngine"; several slots read its
// row to prove that the profiles table is still there.
const QString kEngineID = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");

// Builds a profile in memory only, with a fresh GUID and the given user name; nothing reaches the
// server until AddNew_ToMainServer is called.
hv::UserProfilePtr newProfile(const QString& name)
{
    auto p = std::make_shared<UserProfile>();
    p->UniqueID = CreateGUID();
    p->UniqueUserName = name;
    // newProfileInsert expects this exact text back from the DateCreated column.
    p->DateCreated = QStringLiteral("2026-12-14T09:00:00Z");
    return p;
}

// The row of a profile, read whole.
std::shared_ptr<hv::RecordSet> rowOf(const QString& uniqueID)
{
    // The id is bound as a value. The result may be null or unopened, so callers that need a
    // single row check it themselves.
    return RunSQL(QStringLiteral("SELECT * FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {uniqueID});
}

// Reads one column of a profile's row as text. It returns "<no row>" when the set is missing or
// does not hold exactly one row, which is how slots check that a row is absent.
QString column(const QString& uniqueID, const QString& name)
{
    auto rs = rowOf(uniqueID);
    if (!rs || rs->RecordCount() != 1)
        return QStringLiteral("<no row>");
    return rs->Fields(name).toString();
}

// A stand-in for the IP-echo service: answers each connection with a script
// of pieces (text, delay before it in ms); an empty script never answers.
class FakeEchoService : public QObject {
public:
    // One scripted write. delayMs counts from the previous piece, not from the connection.
    struct Piece {
        QByteArray data;
        int delayMs;
    };
    // The script is filled before the client connects, because it is read when each connection
    // arrives.
    QVector<Piece> script;
    // When set, the socket is closed 10 ms after the last piece. With an empty script that happens
    // 10 ms after the connection.
    bool closeAfter = false;
    // Counts accepted connections, so a slot can check how many times the service was called.
    int connections = 0;

    // Listening on port 0 lets the system pick a free loopback port; port() reports it, and the
    // slot saves it as the echo port setting.
    FakeEchoService()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // The loop drains every pending connection, because one newConnection signal may stand
            // for several.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                int at = 0;
                for (const Piece& p : script) {
                    // Delays add up. With two pieces of 60 ms each, writes happen at 60 and 120 ms
                    // and the close at 130 ms.
                    at += p.delayMs;
                    // The socket is the context object, so a timer does not fire after its socket
                    // has been destroyed. Flushing pushes each piece out on its own.
                    QTimer::singleShot(at, s, [s, p] { s->write(p.data); s->flush(); });
                }
                if (closeAfter)
                    QTimer::singleShot(at + 10, s, [s] { s->disconnectFromHost(); });
            }
        });
    }
    quint16 port() const { return server.serverPort(); }

private:
    QTcpServer server;
};

} // namespace

// Each slot runs against a fresh program state and the fixture's engine, set up in init; the
// server itself is started once for the whole run.
class TestServerDb : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        // Sounds stay off by default. statusChanges turns them on only around the call it
        // measures.
        gSoundsOn = false;
    }

    void cleanupTestCase()
    {
        // Empty functions remove the wait and address-picker hooks that slots may have installed,
        // before the fixture stops the server.
        hv::SetWaitFunction(hv::WaitKind::Server, {});
        hv::SetAddressPicker({});
        MainServerFixture::Stop();
    }

    // Runs before every slot, so boxes, recorded waits and settings from one slot never leak into
    // the next.
    void init()
    {
        hvtest::ResetProgramState();
        MainServerFixture::ClearWaits();
        MainServerFixture::UseEngine();
        // logonReachableProfile expects this listen address to become the profile's current
        // address.
        hv::SaveSetting(QStringLiteral("Network"), QStringLiteral("ListenAddress"), QStringLiteral("127.0.0.7"));
    }

    void schemaAndSeedRows()
    {
        // There must be exactly one version row, with the version "1.0.0".
        auto version = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        QVERIFY(version);
        QCOMPARE(version->RecordCount(), 1);
        QCOMPARE(version->Fields(QStringLiteral("HVCurrentVersion")).toString(), QStringLiteral("1.0.0"));

        // The four seeded profiles, found by id; the first is the engine profile.
        const QStringList engines = {kEngineID, QStringLiteral("{2F88A070-1EF2-4749-AA6D-A4D555CA47F3}"),
                                     QStringLiteral("{486AC1B6-85BA-465D-B70A-5E60DF9386DA}"),
                                     QStringLiteral("{543C70E8-1E78-4869-A5A4-8311E51511B3}")};
        for (const QString& id : engines)
            QCOMPARE(RunSQL(QStringLiteral("SELECT UniqueID FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {id})->RecordCount(), 1);
        QCOMPARE(column(kEngineID, QStringLiteral("UniqueUserName")), QStringLiteral("HVGameEngine"));

        // Running the script again changes nothing.
        QString error;
        // The schema script for the open connection's driver is applied a second time; it must
        // succeed and leave one version row and the four seeded profiles.
        QVERIFY2(
            hv::ApplySchemaScript(GetOpenConnection(), hv::SchemaScriptPath(GetOpenConnection().driverName()), &error),
            qPrintable(error));
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"))->RecordCount(), 1);
        auto seeds = RunSQL(QStringLiteral("SELECT COUNT(*) AS N FROM T_HVUSERPROFILES WHERE FirstName = ?"),
                            {QStringLiteral("Computer")});
        // Four rows with the first name "Computer" means no seeded profile was duplicated.
        QCOMPARE(seeds->Fields(0).toInt(), 4);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // One connection serves every statement; a broken one is opened again
    // without a box or a wait. The embedded file runs in WAL mode.
    void connectionKeptAndReopened()
    {
        // For SQLite the slot checks WAL mode and that the database file sits under the data
        // folder, then returns; the rest applies to PostgreSQL only.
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
        // The backend process id identifies the server session, so two equal ids show that the
        // same connection was reused.
        auto pid = RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"));
        QVERIFY(pid && pid->RecordCount() == 1);
        // PostgreSQL folds the unquoted alias to lowercase, and the field is still found under
        // "pid".
        const int before = pid->Fields(QStringLiteral("pid")).toInt();
        QCOMPARE(RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"))->Fields(0).toInt(), before);
        // Another session ends ours, as a server restart would.
        {
            // A second connection under its own name ends our session from the outside. Its block
            // closes before removeDatabase, so no handle to it is still alive when it is removed.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(db, QStringLiteral("halvoren-test-killer"));
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(before)));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-killer"));
        // The slot waits until the ended backend is really gone, so the next statement meets a
        // broken link and not a living one.
        QVERIFY(MainServerFixture::WaitForBackendGone(before));
        // This update changes nothing in the data, but it must reach one row, which means the
        // statement itself reopened the link.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVVERSIONS SET HVCurrentVersion = ? WHERE HVCurrentVersion = ?"),
                                 {QStringLiteral("1.0.0"), QStringLiteral("1.0.0")}),
                 1);
        const int after = RunSQL(QStringLiteral("SELECT pg_backend_pid() AS Pid"))->Fields(0).toInt();
        // A new backend id shows that a fresh session serves the statements now.
        QVERIFY(after != before);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        // The reopening shows no box and records no wait.
        QVERIFY(MainServerFixture::Waits().isEmpty());
    }

    // The link breaks and the server then refuses new connections: a query
    // makes its two rounds of attempts, shows the standard box and gives none,
    // as when the server could not be reached at all.
    void linkLostAndServerGone()
    {
        // The database name is needed for the admin statements. The test is skipped on SQLite.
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
        // New connections are refused first, then the session is ended, so every reconnection
        // attempt fails.
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database), &error),
                 qPrintable(error));
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid->Fields(0).toInt()), &error),
                 qPrintable(error));
        QVERIFY(MainServerFixture::WaitForBackendGone(pid->Fields(0).toInt()));

        // The waits are captured right after the failing query, before connections are allowed
        // again.
        const bool gone = !RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        const QVector<int> waits = MainServerFixture::Waits();
        // Connections are allowed again before any check, because a failing QVERIFY returns at
        // once and would leave the database closed to the slots that follow.
        QVERIFY2(MainServerFixture::AdminExec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database), &error),
                 qPrintable(error));
        QVERIFY(gone);
        // The failed query records six waits of two seconds each.
        QCOMPARE(waits, QVector<int>({2, 2, 2, 2, 2, 2}));
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - RunSQL: ")));

        // Once connections are allowed, the next query reconnects and works again.
        auto version = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
        QVERIFY(version && version->RecordCount() == 1);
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
        // The guard restores a lock time-out of 3 and removes the locker connection on every exit,
        // including a failing check.
        const auto restore = qScopeGuard([] {
            hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("LockTimeout"), 3);
            QSqlDatabase::removeDatabase(QStringLiteral("halvoren-test-locker"));
        });
        // A lock time-out of 1 keeps the expected wait near one second.
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("LockTimeout"), 1);
        {
            QSqlDatabase locker = QSqlDatabase::cloneDatabase(db, QStringLiteral("halvoren-test-locker"));
            QVERIFY(locker.open());
            QSqlQuery q(locker);
            // The lock is held inside an open transaction until the rollback below, so both
            // statements run against a locked table.
            QVERIFY(locker.transaction());
            QVERIFY(q.exec(QStringLiteral("LOCK TABLE T_HVVERSIONS IN ACCESS EXCLUSIVE MODE")));

            // A 50 ms timer counts how often the event loop runs while a statement is blocked.
            int ticks = 0;
            QTimer ticker;
            connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
            ticker.start(50);
            QElapsedTimer clock;
            clock.start();
            auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"));
            const qint64 queryMs = clock.restart();
            // The tick count is taken and reset, so the update's ticks are counted on their own.
            const int queryTicks = std::exchange(ticks, 0);
            const int affected = RunSQLNoRecords(QStringLiteral("UPDATE T_HVVERSIONS SET HVCurrentVersion = ?"),
                                                 {QStringLiteral("9.9.9")});
            const qint64 statementMs = clock.elapsed();
            locker.rollback();
            locker.close();

            // The refused query gives a set that exists but is unopened, and its error text
            // mentions the lock.
            QVERIFY(rs && !rs->IsOpen());
            QVERIFY2(rs->ErrorText().contains(QStringLiteral("lock")), qPrintable(rs->ErrorText()));
            // With the 1 s time-out the query must take between 900 and 2500 ms.
            QVERIFY2(queryMs >= 900 && queryMs < 2500, qPrintable(QString::number(queryMs)));
            // At least 10 ticks of 50 ms means the window ran its events for about half a second
            // or more during the wait.
            QVERIFY2(queryTicks >= 10, qPrintable(QString::number(queryTicks)));
            // The refused update reports 0 rows, within the same time bound.
            QCOMPARE(affected, 0);
            QVERIFY2(statementMs < 2500, qPrintable(QString::number(statementMs)));
            QVERIFY(ticks >= 10);
            // Only the update shows a box, because a refused query shows none.
            QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
            // No waits are recorded, because the link stayed good and no reconnection was made.
            QVERIFY(MainServerFixture::Waits().isEmpty());
        }
        // After the lock is released, the version is still "1.0.0", so the refused update changed
        // nothing.
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"))->Fields(0).toString(), QStringLiteral("1.0.0"));
    }

    // The server process of our session stops answering (a stalled machine):
    // after the statement time-out and a short grace the link is cut, the
    // window having run its events all along, and the statement's own rule
    // (a broken link is made again once) runs it on a fresh session.
    void stalledServerCut()
    {
        if (GetOpenConnection().driverName() != QLatin1String("QPSQL"))
            QSKIP("an embedded database file has no server to stall");
        // The backend can only be stopped with a signal when the server runs on this machine.
        const QString host = qEnvironmentVariable("HALVOREN_TEST_PG_HOST");
        if (!QHostAddress(host).isLoopback())
            QSKIP("the server runs on another machine: its processes cannot be stopped from here");
        // The guard sets the statement time-out back to 5 on every exit.
        const auto restore = qScopeGuard(
            [] { hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("StatementTimeout"), 5); });
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("StatementTimeout"), 1);
        const int pid = RunSQL(QStringLiteral("SELECT pg_backend_pid()"))->Fields(0).toInt();
        QVERIFY(pid > 0);
        // SIGSTOP freezes the backend without closing its socket. If the signal cannot be sent,
        // the slot is skipped.
        if (::kill(pid, SIGSTOP) != 0)
            QSKIP("the server's processes belong to another user");
        // The guard sends SIGCONT on every exit, so the frozen backend never stays stopped.
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();
        auto rs = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
        const qint64 ms = clock.elapsed();
        // With a 1 s time-out the call must take at least 2500 ms and less than 6000 ms.
        QVERIFY2(ms >= 2500 && ms < 6000, qPrintable(QString::number(ms)));
        // At least 40 ticks of 50 ms means the window ran its events for about two seconds or
        // more.
        QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
        QVERIFY(rs && rs->RecordCount() == 1);
        // The answer comes from a different backend, which means the statement was run again on a
        // fresh session.
        QVERIFY(rs->Fields(0).toInt() != pid);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Rows come back whole, ordered, with fields by name in any case; the
    // set stays readable after further statements.
    void recordSetRoundTrip()
    {
        // A fresh recipient id keeps these messages apart from any other rows.
        const QString recipient = CreateGUID();
        const QStringList texts = {QStringLiteral("first 'quoted' \"text\""), QStringLiteral("Ødegård – 東京 😀"),
                                   QStringLiteral("x'); DROP TABLE T_HVMESSAGES;--")};
        for (int i = 0; i < texts.size(); ++i) {
            // The timestamps fall as i rises: text 0 gets second 02, text 1 second 01 and text 2
            // second 00, so ascending order must return the texts in reverse.
            QCOMPARE(RunSQLNoRecords(QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, "
                                                    "SenderUniqueID, DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?)"),
                                     {CreateGUID(), recipient, kEngineID,
                                      QStringLiteral("2026-12-14T09:00:0%1Z").arg(2 - i), texts.at(i)}),
                     1);
        }
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVMESSAGES WHERE RecipientUniqueID = ? ORDER BY DateTime ASC"),
                         {recipient});
        QVERIFY(rs && rs->IsOpen());
        // All three rows are counted before the delete that follows.
        QCOMPARE(rs->RecordCount(), 3);
        // The statements above do not disturb a set already read.
        RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES WHERE RecipientUniqueID = ?"), {recipient});
        QStringList read;
        // The set must still hold its three rows after the delete, so it does not depend on the
        // table after it was read.
        QVERIFY(!rs->Bof() && !rs->Eof());
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            // Field lookup ignores the case of the column name.
            QCOMPARE(rs->Fields(QStringLiteral("messagetxt")), rs->Fields(QStringLiteral("MESSAGETXT")));
            QCOMPARE(rs->Fields(QStringLiteral("SenderUniqueID")).toString(), kEngineID);
            read << rs->Fields(QStringLiteral("MessageTxt")).toString();
        }
        // The texts come back in order 2, 1, 0, matching the timestamps 00, 01 and 02.
        QCOMPARE(read, QStringList({texts.at(2), texts.at(1), texts.at(0)})); // oldest first
        // After the loop the set is past its end, and a field read there gives an invalid variant.
        QVERIFY(!rs->Fields(QStringLiteral("MessageTxt")).isValid()); // past the end
        QVERIFY(!rs->HasField(QStringLiteral("NoSuchColumn")));
        // The delete did take effect in the table.
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVMESSAGES WHERE RecipientUniqueID = ?"), {recipient})->RecordCount(), 0);
    }

    void noMatchingRow()
    {
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {CreateGUID()});
        QVERIFY(rs && rs->IsOpen());
        QCOMPARE(rs->RecordCount(), 0);
        // An empty result is still an opened set: zero rows, with Bof and Eof both true.
        QVERIFY(rs->Eof() && rs->Bof());
        // A statement that matches no row returns 0 and shows no box, unlike a refused statement.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET City = ? WHERE UniqueID = ?"),
                                 {QStringLiteral("Nowhere"), CreateGUID()}),
                 0);
        QCOMPARE(RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES WHERE MessageUniqueID = ?"), {CreateGUID()}), 0);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A query the server rejects gives an unopened set and no box; a rejected
    // statement gives 0 and one box with the statement, never the values.
    void rejectedStatements()
    {
        // The secret is bound as a value and must never surface in a box.
        const QString secret = QStringLiteral("s3cr3t-bound-value");
        auto rs = RunSQL(QStringLiteral("SELECT * FROM T_NOSUCHTABLE WHERE Name = ?"), {secret});
        QVERIFY(rs);
        QVERIFY(!rs->IsOpen());
        // An unopened set reports -1 rows, so it can be told apart from an empty one.
        QCOMPARE(rs->RecordCount(), -1);
        QVERIFY(!rs->ErrorText().isEmpty());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        const QString bad = QStringLiteral("UPDATE T_HVUSERPROFILES SET NoSuchColumn = ? WHERE UniqueID = ?");
        // The refused update returns 0 and shows one critical box. The box starts with the
        // RunSQLNoRecords prefix and carries the statement after " | ", without the bound value.
        QCOMPARE(RunSQLNoRecords(bad, {secret, kEngineID}), 0);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        const QString box = hvtest::Boxes::Last();
        QVERIFY2(box.startsWith(QStringLiteral("There was an error in modFunctions - RunSQLNoRecords: ")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral(" | ") + bad), qPrintable(box));
        QVERIFY(!box.contains(secret));
        // The connection is still good afterwards.
        QCOMPARE(RunSQL(QStringLiteral("SELECT * FROM T_HVVERSIONS"))->RecordCount(), 1);
        QVERIFY(MainServerFixture::Waits().isEmpty());
    }

    // A text bound where the server wants a number: PostgreSQL refuses it and
    // quotes the value (in its message and in the statement line it shows);
    // neither the box nor the unopened set may carry it. SQLite stores texts
    // in any column, so there the statements simply match no row.
    void refusedValueNotEchoed()
    {
        const QString secret = QStringLiteral("secret-in-a-number-column");
        // The outcome differs by driver: only PostgreSQL refuses the text, while SQLite opens the
        // set.
        const bool postgres = GetOpenConnection().driverName() == QLatin1String("QPSQL");
        auto rs = RunSQL(QStringLiteral("SELECT UniqueID FROM T_HVUSERPROFILES WHERE MatchesWon = ?"), {secret});
        QVERIFY(rs);
        QCOMPARE(rs->IsOpen(), !postgres);
        QVERIFY2(!rs->ErrorText().contains(secret), qPrintable(rs->ErrorText()));

        const QString sql = QStringLiteral("UPDATE T_HVUSERPROFILES SET MatchesWon = ? WHERE UniqueID = ?");
        QCOMPARE(RunSQLNoRecords(sql, {secret, CreateGUID()}), 0);
        // The refused update shows a box only on PostgreSQL, and that box quotes the statement but
        // not the secret.
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), postgres ? 1 : 0);
        if (postgres) {
            const QString box = hvtest::Boxes::Last();
            QVERIFY2(box.contains(QStringLiteral(" | ") + sql), qPrintable(box));
            QVERIFY2(!box.contains(secret), qPrintable(box));
        }
    }

    // Two rows, so the stored BehindFirewall flag is checked for both values: false must come back
    // as "0" and true as "-1".
    void newProfileInsert_data()
    {
        QTest::addColumn<bool>("behindFirewall");
        QTest::addColumn<QString>("flag");
        QTest::newRow("reachable") << false << QStringLiteral("0");
        QTest::newRow("behind firewall") << true << QStringLiteral("-1");
    }
    // The flag is appended to the user name, giving "Newcomer0" and "Newcomer-1", so the two rows
    // never share a name.
    void newProfileInsert()
    {
        QFETCH(bool, behindFirewall);
        QFETCH(QString, flag);
        auto p = newProfile(QStringLiteral("Newcomer") + flag);
        p->BehindFirewall = behindFirewall;
        p->SetPassword(QStringLiteral("correct horse"));
        QVERIFY(p->AddNew_ToMainServer());
        auto rs = rowOf(p->UniqueID);
        QCOMPARE(rs->RecordCount(), 1);
        // Every rank and statistics column of a new row reads as zero.
        for (const char* c : {"CurrentWorldRanking", "LastWorldRanking", "MatchesPlayed", "MatchesWon", "MatchesLost",
                              "MatchesConceded", "MatchesDrawn", "AvgPieceKills", "AvgPieceSacs", "AvgGameMoves"})
            QCOMPARE(rs->Fields(QString::fromLatin1(c)).toDouble(), 0.0);
        // The time, status and address columns start as empty text.
        for (const char* c : {"AvgMatchTime", "AvgMoveTime", "OnOffLineStatus", "CurrentMACAddress", "CurrentIPAddress"})
            QCOMPARE(rs->Fields(QString::fromLatin1(c)).toString(), QString());
        QCOMPARE(rs->Fields(QStringLiteral("BehindFirewall")).toString(), flag);
        QCOMPARE(rs->Fields(QStringLiteral("HasPicture")).toString(), QStringLiteral("0"));
        QCOMPARE(rs->Fields(QStringLiteral("DateCreated")).toString(), QStringLiteral("2026-12-14T09:00:00Z"));
        // The row holds a verifier for the password, not the password itself. CheckPassword
        // accepts the exact password and rejects one that differs only in the case of its first
        // letter.
        const QString stored = rs->Fields(QStringLiteral("Password")).toString();
        QVERIFY(hv::IsPasswordVerifier(stored));
        QVERIFY(!stored.contains(QStringLiteral("correct horse")));
        QVERIFY(hv::CheckPassword(stored, QStringLiteral("correct horse")));
        QVERIFY(!hv::CheckPassword(stored, QStringLiteral("Correct horse")));
    }

    // A hostile value is stored and found back as it is, and the table stays.
    void hostileValuesStayValues()
    {
        // The name would end a literal and drop the profiles table if it were pasted into a
        // statement; here it is bound, both on insert and on lookup.
        const QString evil = QStringLiteral("x'); DROP TABLE T_HVUSERPROFILES;--");
        auto p = newProfile(evil);
        p->FirstName = QStringLiteral("O'Brien \"the\" ; --");
        p->City = QStringLiteral("Zürich «Altstadt»");
        QVERIFY(p->AddNew_ToMainServer());
        auto rs = RunSQL(QStringLiteral("SELECT UniqueID, FirstName, City FROM T_HVUSERPROFILES WHERE UniqueUserName = ?"),
                         {evil});
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->Fields(QStringLiteral("UniqueID")).toString(), p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("FirstName")).toString(), p->FirstName);
        QCOMPARE(rs->Fields(QStringLiteral("City")).toString(), p->City);
        // The engine's seeded row is still found, so the table was not dropped.
        QCOMPARE(column(kEngineID, QStringLiteral("UniqueUserName")), QStringLiteral("HVGameEngine"));
        QVERIFY(p->Delete_FromMainServer());
    }

    // User names are unique whatever their case; the refusal's box shows no value.
    void duplicateUserNameRefused()
    {
        auto a = newProfile(QStringLiteral("MixedCaseName"));
        QVERIFY(a->AddNew_ToMainServer());
        auto b = newProfile(QStringLiteral("mixedcasename"));
        // The second name differs from the first only in case, and its insert is refused with
        // exactly one critical box.
        QVERIFY(!b->AddNew_ToMainServer());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        // The search ignores case, so no spelling of the name may appear in the box; the refused
        // profile's id must not appear either.
        QVERIFY(!hvtest::Boxes::Last().contains(QStringLiteral("mixedcasename"), Qt::CaseInsensitive));
        QVERIFY(!hvtest::Boxes::Last().contains(b->UniqueID));
        // The refused insert leaves no row behind.
        QCOMPARE(column(b->UniqueID, QStringLiteral("UniqueID")), QStringLiteral("<no row>"));
    }

    void updateAndDelete()
    {
        auto p = newProfile(QStringLiteral("Editor"));
        p->SetPassword(QStringLiteral("old password"));
        QVERIFY(p->AddNew_ToMainServer());
        // The password changes after the insert, so after the update the row must accept the new
        // password and reject the old one.
        p->SetPassword(QStringLiteral("new password"));
        p->FirstName = QStringLiteral("Renée");
        p->BehindFirewall = true;
        p->AdditionalInfo = QStringLiteral("line one\r\nline two");
        // One update writes the first name, the firewall flag and a text with a CR LF line break;
        // all come back unchanged.
        QVERIFY(p->Update_TheMainServer());
        auto rs = rowOf(p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("FirstName")).toString(), QStringLiteral("Renée"));
        QCOMPARE(rs->Fields(QStringLiteral("BehindFirewall")).toString(), QStringLiteral("-1"));
        QCOMPARE(rs->Fields(QStringLiteral("AdditionalInfo")).toString(), p->AdditionalInfo);
        QVERIFY(hv::CheckPassword(rs->Fields(QStringLiteral("Password")).toString(), QStringLiteral("new password")));
        QVERIFY(!hv::CheckPassword(rs->Fields(QStringLiteral("Password")).toString(), QStringLiteral("old password")));

        // A password still in the clear (an older profile file) goes out as a verifier.
        p->Password = QStringLiteral("legacy-plain");
        // The clear Password goes out as a verifier, and the profile itself still accepts the same
        // password afterwards.
        QVERIFY(p->Update_TheMainServer());
        const QString stored = column(p->UniqueID, QStringLiteral("Password"));
        QVERIFY(hv::IsPasswordVerifier(stored));
        QVERIFY(hv::CheckPassword(stored, QStringLiteral("legacy-plain")));
        QVERIFY(p->PasswordMatches(QStringLiteral("legacy-plain")));

        // Delete succeeds only while the row exists. A second delete and an update after it both
        // return false, and neither shows a box.
        QVERIFY(p->Delete_FromMainServer());
        QVERIFY(!p->Delete_FromMainServer());
        QVERIFY(!p->Update_TheMainServer());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void logonReachableProfile()
    {
        auto p = newProfile(QStringLiteral("Reachable"));
        QVERIFY(p->AddNew_ToMainServer());
        p->OnOffLineStatus = QStringLiteral("Offline");
        // gIPFromServer holds a marker value, so the check below proves that a reachable logon
        // never sets it.
        gIPFromServer = QStringLiteral("untouched");
        QVERIFY(p->Logon_ToMainServer());
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Online"));
        // The current address becomes the listen address that init saved, both in the profile and
        // in its row.
        QCOMPARE(p->CurrentIPAddress, QStringLiteral("127.0.0.7"));
        auto rs = rowOf(p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("OnOffLineStatus")).toString(), QStringLiteral("Online"));
        QCOMPARE(rs->Fields(QStringLiteral("CurrentIPAddress")).toString(), QStringLiteral("127.0.0.7"));
        // Logon also stores the machine's first MAC address, and it saves the profile's id as the
        // last active user profile.
        QCOMPARE(rs->Fields(QStringLiteral("CurrentMACAddress")).toString(), GetMACAddress(0));
        QCOMPARE(hv::GetSettingText(QStringLiteral("Startup"), QStringLiteral("LastActiveUserProfile")), p->UniqueID);
        QCOMPARE(gIPFromServer, QStringLiteral("untouched"));
        // A reachable logon records no waits.
        QVERIFY(MainServerFixture::Waits().isEmpty());

        // Log-off marks the row only.
        p->CurrentIPAddress = QStringLiteral("127.0.0.9");
        // Log-off writes "Offline" and the profile's current address to the row, but leaves the
        // profile's own status at "Online".
        QVERIFY(p->LogOff_FromMainServer());
        rs = rowOf(p->UniqueID);
        QCOMPARE(rs->Fields(QStringLiteral("OnOffLineStatus")).toString(), QStringLiteral("Offline"));
        QCOMPARE(rs->Fields(QStringLiteral("CurrentIPAddress")).toString(), QStringLiteral("127.0.0.9"));
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Online"));
    }

    void logonWithoutRow()
    {
        // A preset value that the failed logon must leave in place.
        const QString before = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
        hv::SaveSetting(QStringLiteral("Startup"), QStringLiteral("LastActiveUserProfile"), before);
        auto p = newProfile(QStringLiteral("Ghost"));
        p->OnOffLineStatus = QStringLiteral("Offline");
        // Without a row on the server, logon and log-off both return false; the profile's status
        // and the saved setting stay unchanged, and no box is shown.
        QVERIFY(!p->Logon_ToMainServer());
        QVERIFY(!p->LogOff_FromMainServer());
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Offline"));
        QCOMPARE(hv::GetSettingText(QStringLiteral("Startup"), QStringLiteral("LastActiveUserProfile")), before);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void logonBehindFirewall_data()
    {
        // Each row gives the pieces the echo service sends, whether it closes afterwards, the
        // address the profile must end with, and how often the address picker must be called.
        QTest::addColumn<QVector<QByteArray>>("pieces");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("pickerCalls");
        QTest::newRow("one piece") << QVector<QByteArray>{"203.0.113.5\r\n"} << false << QStringLiteral("203.0.113.5") << 0;
        // A reply split into two writes is joined before it is read.
        QTest::newRow("two pieces") << QVector<QByteArray>{"203.0.", "113.77\n"} << false << QStringLiteral("203.0.113.77") << 0;
        // Without a line end, the reply is taken whether the service closes the socket or keeps it
        // open.
        QTest::newRow("closed without line end")
            << QVector<QByteArray>{"198.51.", "100.7"} << true << QStringLiteral("198.51.100.7") << 0;
        QTest::newRow("kept open without line end")
            << QVector<QByteArray>{"198.51.", "100.9"} << false << QStringLiteral("198.51.100.9") << 0;
        // When the reply is missing, empty or not a usable address, the picker is called once and
        // its address is used.
        QTest::newRow("no reply") << QVector<QByteArray>{} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("not an address") << QVector<QByteArray>{"hello there\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("empty reply") << QVector<QByteArray>{"\r\n"} << true << QStringLiteral("192.0.2.44") << 1;
        // Only one host's address is taken, in its plain written form.
        QTest::newRow("IPv6") << QVector<QByteArray>{"2001:DB8::5\r\n"} << false << QStringLiteral("2001:db8::5") << 0;
        // Multicast, broadcast, unspecified and scoped addresses are rejected the same way, and
        // the picker is called once for each.
        QTest::newRow("multicast") << QVector<QByteArray>{"224.0.0.1\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("IPv6 multicast") << QVector<QByteArray>{"ff02::1\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("broadcast") << QVector<QByteArray>{"255.255.255.255\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("unspecified") << QVector<QByteArray>{"0.0.0.0\n"} << false << QStringLiteral("192.0.2.44") << 1;
        QTest::newRow("scoped") << QVector<QByteArray>{"fe80::1%eth0\n"} << false << QStringLiteral("192.0.2.44") << 1;
    }
    void logonBehindFirewall()
    {
        QFETCH(QVector<QByteArray>, pieces);
        QFETCH(bool, closeAfter);
        QFETCH(QString, expected);
        QFETCH(int, pickerCalls);

        FakeEchoService echo;
        // Each piece is sent 60 ms after the one before it.
        for (const QByteArray& piece : pieces)
            echo.script.push_back({piece, 60});
        echo.closeAfter = closeAfter;
        // The echo host and port settings point the logon at this service.
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("EchoHost"), QStringLiteral("127.0.0.1"));
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("EchoPort"), echo.port());

        auto p = newProfile(QStringLiteral("Firewalled ") + QString::fromLatin1(QTest::currentDataTag()));
        p->BehindFirewall = true;
        p->CurrentIPAddress = QStringLiteral("10.1.1.1");
        QVERIFY(p->AddNew_ToMainServer());
        // The picker writes through gMyProfile, so it must point at the profile that logs on.
        gMyProfile = p;
        int calls = 0;
        // A picker call is counted and sets the fallback address that the rows expect when the
        // reply is rejected.
        hv::SetAddressPicker([&calls] {
            ++calls;
            gMyProfile->CurrentIPAddress = QStringLiteral("192.0.2.44");
        });

        // Pauses of 100 ms here, so that a reply is seen to end the wait early.
        hv::SetWaitFunction(hv::WaitKind::Server, [](int seconds) {
            MainServerFixture::Waits().push_back(seconds);
            QTest::qWait(100);
        });
        // The result is checked only after the hooks are reset, so a failing check cannot leave
        // them in place.
        const bool loggedOn = p->Logon_ToMainServer();
        // The fixture's own wait function is installed again right after logon, and the picker and
        // gMyProfile are cleared.
        MainServerFixture::InstallShortWaits();
        hv::SetAddressPicker({});
        gMyProfile.reset();
        QVERIFY(loggedOn);

        // Exactly one connection is made to the echo service.
        QCOMPARE(echo.connections, 1);
        QCOMPARE(calls, pickerCalls);
        QCOMPARE(p->CurrentIPAddress, expected);
        QCOMPARE(p->OnOffLineStatus, QStringLiteral("Online"));
        // The address the profile ends with is also the one stored in its row.
        QCOMPARE(column(p->UniqueID, QStringLiteral("CurrentIPAddress")), expected);
        // The wait is one-second steps, at most eleven.
        QVERIFY(!MainServerFixture::Waits().isEmpty());
        // Every recorded wait is one second, and there are never more than eleven of them.
        QVERIFY(MainServerFixture::Waits().size() <= 11);
        QVERIFY(std::all_of(MainServerFixture::Waits().begin(), MainServerFixture::Waits().end(), [](int s) { return s == 1; }));
        // With no reply all eleven waits run; any reply, even a rejected one, ends the wait
        // earlier.
        if (pieces.isEmpty()) // nothing came: the whole wait
            QCOMPARE(MainServerFixture::Waits().size(), 11);
        else // the reply, whatever it was, ends the wait
            QVERIFY2(MainServerFixture::Waits().size() < 11, qPrintable(QString::number(MainServerFixture::Waits().size())));
        // No box is shown in any row, including the rows where the reply is rejected.
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void statusChanges_data()
    {
        // operation picks the setter to call, status is the text it must set, sound is the sound
        // number expected to start, and behindFirewall decides which address must be kept.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("sound");
        QTest::addColumn<bool>("behindFirewall");
        QTest::newRow("awaiting") << 0 << QStringLiteral("Awaiting A Challenge") << 3 << false;
        QTest::newRow("playing") << 1 << QStringLiteral("Playing In A Match") << 4 << false;
        QTest::newRow("online") << 2 << QStringLiteral("Online") << 2 << false;
        QTest::newRow("online behind firewall") << 2 << QStringLiteral("Online") << 2 << true;
        QTest::newRow("playing behind firewall") << 1 << QStringLiteral("Playing In A Match") << 4 << true;
    }
    void statusChanges()
    {
        QFETCH(int, operation);
        QFETCH(QString, status);
        QFETCH(int, sound);
        QFETCH(bool, behindFirewall);
        // Maps the row's operation to a status setter. Any value other than 0 or 1 calls
        // SetStatus_Online.
        auto run = [operation](UserProfile& p) {
            switch (operation) {
            case 0: return p.SetStatus_AwaitingAChallenge();
            case 1: return p.SetStatus_PlayingInAMatch();
            default: return p.SetStatus_Online();
            }
        };
        auto p = newProfile(QStringLiteral("Status ") + QString::fromLatin1(QTest::currentDataTag()));
        p->BehindFirewall = behindFirewall;
        QVERIFY(p->AddNew_ToMainServer());
        // The address held is stale: the machine is now reached at 127.0.0.8.
        p->CurrentIPAddress = QStringLiteral("10.9.9.9");
        p->OnOffLineStatus = QStringLiteral("Offline");
        hv::SaveSetting(QStringLiteral("Network"), QStringLiteral("ListenAddress"), QStringLiteral("127.0.0.8"));
        const QString expectedAddress = behindFirewall ? QStringLiteral("10.9.9.9") : QStringLiteral("127.0.0.8");

        int soundWaits = 0;
        // The device check always reports a device, and the sound wait is only counted, so the
        // played sound can be checked without real audio.
        Sound::SetDeviceCheck([] { return true; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [&soundWaits](int) { ++soundWaits; });
        // Sounds are on only around the measured call and are switched off again before any check.
        gSoundsOn = true;
        const bool ok = run(*p);
        gSoundsOn = false;
        QVERIFY(ok);
        QCOMPARE(gSound().LastStarted(), sound);
        // One sound wait is expected per call made with sounds on.
        QCOMPARE(soundWaits, 1);
        QCOMPARE(p->OnOffLineStatus, status);
        // The status and the address must match in both the profile and its row.
        QCOMPARE(p->CurrentIPAddress, expectedAddress);
        QCOMPARE(column(p->UniqueID, QStringLiteral("OnOffLineStatus")), status);
        QCOMPARE(column(p->UniqueID, QStringLiteral("CurrentIPAddress")), expectedAddress);

        // Sounds off: nothing plays, nothing waits.
        QVERIFY(run(*p));
        // The second call runs with sounds off, so the wait count stays at 1.
        QCOMPARE(soundWaits, 1);

        // A profile without row: False, nothing changes.
        auto ghost = newProfile(QStringLiteral("nobody"));
        // This profile has no row on the server, so the setter returns false and leaves its status
        // and address as they were.
        ghost->OnOffLineStatus = QStringLiteral("Offline");
        ghost->CurrentIPAddress = QStringLiteral("10.9.9.9");
        QVERIFY(!run(*ghost));
        QCOMPARE(ghost->OnOffLineStatus, QStringLiteral("Offline"));
        QCOMPARE(ghost->CurrentIPAddress, QStringLiteral("10.9.9.9"));
        // The sound hooks are reset before the last check, so a failure there leaves nothing
        // installed.
        hv::SetWaitFunction(hv::WaitKind::Sound, {});
        Sound::SetDeviceCheck({});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void rankAndStats()
    {
        auto p = newProfile(QStringLiteral("Ranked"));
        QVERIFY(p->AddNew_ToMainServer());
        // The statistics are written directly by statement, and exactly one row must change.
        // AvgMatchTime is bound with spaces around it.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentWorldRanking = ?, LastWorldRanking = ?, "
                                                "MatchesPlayed = ?, MatchesWon = ?, MatchesLost = ?, MatchesConceded = ?, "
                                                "MatchesDrawn = ?, AvgMatchTime = ?, AvgMoveTime = ?, AvgPieceKills = ?, "
                                                "AvgPieceSacs = ?, AvgGameMoves = ? WHERE UniqueID = ?"),
                                 {12.0, 15.0, 40.0, 20.0, 15.0, 2.0, 3.0, QStringLiteral("  00:31:10 "), QStringLiteral("00:00:42"),
                                  4.5, 3.25, 38.0, p->UniqueID}),
                 1);
        QVERIFY(p->GetRankAndStats());
        QCOMPARE(p->CurrentWorldRanking, 12.0);
        QCOMPARE(p->LastWorldRanking, 15.0);
        QCOMPARE(p->MatchesPlayed, 40.0);
        QCOMPARE(p->MatchesWon, 20.0);
        QCOMPARE(p->MatchesLost, 15.0);
        QCOMPARE(p->MatchesConceded, 2.0);
        QCOMPARE(p->MatchesDrawn, 3.0);
        // The match time bound as "  00:31:10 " is read back as "00:31:10", without the spaces.
        QCOMPARE(p->AvgMatchTime.toString(), QStringLiteral("00:31:10"));
        QCOMPARE(p->AvgMoveTime.toString(), QStringLiteral("00:00:42"));
        QCOMPARE(p->AvgPieceKills, 4.5);
        QCOMPARE(p->AvgPieceSacs, 3.25);
        QCOMPARE(p->AvgGameMoves, 38.0);
        // A successful read leaves HaveRankAndStatsLoaded false.
        QVERIFY(!p->HaveRankAndStatsLoaded);

        // A column without value stops the reading with a report.
        QCOMPARE(RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentWorldRanking = ?, MatchesWon = NULL "
                                                "WHERE UniqueID = ?"),
                                 {7.0, p->UniqueID}),
                 1);
        // MatchesWon gets the marker 99, so the failed read can be seen to leave it untouched.
        p->MatchesWon = 99;
        QVERIFY(!p->GetRankAndStats());
        // CurrentWorldRanking already shows the new 7 while MatchesWon keeps 99: values read
        // before the empty column are kept, and reading stops at it.
        QCOMPARE(p->CurrentWorldRanking, 7.0);
        QCOMPARE(p->MatchesWon, 99.0);
        // Exactly one critical box is shown, and it names "UserProfile - GetRankAndStats".
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("UserProfile - GetRankAndStats")));

        // This profile has no row on the server, so the read returns false and the value set
        // beforehand stays 5.
        auto ghost = newProfile(QStringLiteral("Unranked ghost"));
        ghost->CurrentWorldRanking = 5;
        QVERIFY(!ghost->GetRankAndStats());
        QCOMPARE(ghost->CurrentWorldRanking, 5.0);
    }
};

HV_TEST_MAIN(TestServerDb)
#include "test_server_db.moc"
