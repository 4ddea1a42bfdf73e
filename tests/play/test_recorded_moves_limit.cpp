// The recorded-moves read against the PostgreSQL main server when it is
// slow: a server that is busy, or far away. The read is done without; what
// becomes of it never makes the server look away, and its time limit is its
// own, not that of a handler that runs in its wait.
#include "FakeSurface.h"
#include "GameBoard.h"
#include "GameStrategies.h"
#include "GameStrategy.h"
#include "MainServerFixture.h"
#include "MainServerWorker.h"
#include "ServerFreeze.h"
#include "ServerOutage.h"
#include "ServerProbe.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <optional>

using hvtest::MainServerFixture;

namespace {

const QString kMatch = QStringLiteral("{0B8C3F0E-5B7A-4C36-9E0C-2D1A7F6B9A01}");
const QString kPlayer = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");
const QString kOwner = QStringLiteral("recorded-moves-owner");

QString database() { return QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid()); }

// A connection of the test's own to the test's database, as its owner.
QSqlDatabase ownerDb()
{
    if (QSqlDatabase::contains(kOwner))
        return QSqlDatabase::database(kOwner);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kOwner);
    db.setHostName(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"));
    db.setPort(qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT"));
    db.setUserName(qEnvironmentVariable("HALVOREN_TEST_PG_USER"));
    db.setPassword(qEnvironmentVariable("HALVOREN_TEST_PG_PASSWORD"));
    db.setDatabaseName(database());
    db.open();
    return db;
}

bool ownerExec(const QString& sql)
{
    QSqlQuery q(ownerDb());
    if (q.exec(sql))
        return true;
    qWarning() << sql << q.lastError().text();
    return false;
}

} // namespace

class TestRecordedMovesLimit : public QObject {
    Q_OBJECT

    FakeSurface surface;
    std::shared_ptr<GameBoard> start;
    std::optional<hvtest::ServerFreeze> relay;
    bool locked = false;

    // The recorded-moves table held by another session: a read of it waits
    // as on a server that is busy.
    bool lockTable()
    {
        locked = ownerExec(QStringLiteral("BEGIN")) &&
                 ownerExec(QStringLiteral("LOCK TABLE T_HVSTRATEGIES IN ACCESS EXCLUSIVE MODE"));
        return locked;
    }

    void unlockTable()
    {
        if (locked)
            ownerExec(QStringLiteral("ROLLBACK"));
        locked = false;
    }

    // The clients reach the server through a relay adding `ms` each way.
    void throughRelay(int ms)
    {
        relay.emplace();
        QVERIFY(relay->Start(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"),
                             qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT")));
        relay->SetDelay(ms);
        hv::SaveSetting(hv::setting::MainServerPort, QString::number(relay->Port()));
        hv::CloseMainServerConnection();
    }

    // A user's read of the recorded moves, with its box shown as any: rows.
    static int userRead()
    {
        const auto rs = RunSQL(QStringLiteral("SELECT TheMove FROM T_HVSTRATEGIES"));
        return rs && rs->IsOpen() ? int(rs->RecordCount()) : -1;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        surface.FillPieceImages();
        hv::mainSurface = &surface;
        start = std::make_shared<GameBoard>();
        start->Init(&surface, surface.imgPieces());
        QVERIFY(start->HasSquares());
    }

    void cleanupTestCase()
    {
        hv::mainSurface = nullptr;
        QSqlDatabase::removeDatabase(kOwner);
        MainServerFixture::Stop();
    }

    void init()
    {
        hvtest::ResetProgramState(&surface);
        MainServerFixture::UseEngine();
        QVERIFY(ownerExec(QStringLiteral("DELETE FROM T_HVSTRATEGIES")));
        QVERIFY(GameStrategy().SaveGameStrategyToMainServer(start, kMatch, kPlayer, {}, QStringLiteral("52,36")));
    }

    void cleanup()
    {
        unlockTable();
        hv::CloseMainServerConnection();
        relay.reset();
        hvtest::ResetProgramState(&surface);
    }

    // A read that takes longer than its limit ends within about it, and
    // leaves the server trusted: in no doubt, no probe started, the link
    // open; the user's next statement gets its rows with no box. On a busy
    // server; on one 60 ms away whose link is open; on one 60 ms away whose
    // link must first be opened (the read is then not made).
    void slowRecordedMovesReadLeavesTheServerTrusted_data()
    {
        QTest::addColumn<int>("relayMs");
        QTest::addColumn<bool>("linkOpen");
        QTest::newRow("busy server") << 0 << true;
        QTest::newRow("busy server 60 ms away") << 60 << true;
        QTest::newRow("link to open 60 ms away") << 60 << false;
    }

    void slowRecordedMovesReadLeavesTheServerTrusted()
    {
        QFETCH(int, relayMs);
        QFETCH(bool, linkOpen);
        if (relayMs > 0)
            throughRelay(relayMs);
        if (linkOpen) {
            QCOMPARE(userRead(), 1);
            QVERIFY(hv::mainserver::worker().linkOpen());
            QVERIFY(lockTable());
        } else {
            QVERIFY(!hv::mainserver::worker().linkOpen());
        }
        hvtest::Boxes::Clear();

        QElapsedTimer clock;
        clock.start();
        GameStrategies found;
        const bool read = hv::ReadRecordedMoves(found, start, 1);
        const qint64 took = clock.elapsed();
        unlockTable();
        qInfo("the read took %lld ms; in doubt: %d; probe: %d; link open: %d", qlonglong(took),
              int(hv::MainServerInDoubt()), int(hv::ServerProbeResult()), int(hv::mainserver::worker().linkOpen()));
        QVERIFY(!read);
        // Its limit, the server's word on it and a slow machine.
        QVERIFY2(took < hv::kRecordedMovesWaitMs + 1500, qPrintable(QString::number(took)));
        QVERIFY(!hv::MainServerInDoubt());
        QVERIFY(!hv::MainServerFailing());
        QCOMPARE(hv::ServerProbeResult(), hv::ServerProbeState::None);
        QCOMPARE(hv::mainserver::worker().linkOpen(), linkOpen);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        QCOMPARE(userRead(), 1);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(hv::mainserver::worker().linkOpen());
        // The read is made again, and gets its row.
        GameStrategies again;
        QVERIFY(hv::ReadRecordedMoves(again, start, 1));
        QCOMPARE(again.Strategies.size(), 1);
    }

    // A handler that runs inside the read's wait (a timer here; a received
    // command, the outbox's retry, a look-up in the program) makes a
    // statement that takes longer than what is left of the read's limit: it
    // gets its rows, within its own time.
    void nestedStatementKeepsItsOwnTime()
    {
        QCOMPARE(userRead(), 1);
        QVERIFY(lockTable());
        hvtest::Boxes::Clear();
        int nestedRows = -1;
        qint64 nestedAt = -1;
        QElapsedTimer clock;
        QTimer nested;
        nested.setSingleShot(true);
        QObject::connect(&nested, &QTimer::timeout, [&] {
            nestedAt = clock.elapsed();
            const auto rs = RunSQL(QStringLiteral("SELECT pg_sleep(0.8), 1"));
            nestedRows = rs && rs->IsOpen() ? int(rs->RecordCount()) : -1;
        });
        nested.start(100);
        clock.start();
        GameStrategies found;
        QVERIFY(!hv::ReadRecordedMoves(found, start, 1));
        unlockTable();
        qInfo("the nested statement began at %lld ms, the read ended at %lld ms", qlonglong(nestedAt),
              qlonglong(clock.elapsed()));
        QVERIFY2(nestedAt >= 0 && nestedAt < hv::kRecordedMovesWaitMs, "the handler did not run in the read's wait");
        QCOMPARE(nestedRows, 1);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(!hv::MainServerInDoubt());
        QCOMPARE(hv::ServerProbeResult(), hv::ServerProbeState::None);
        QVERIFY(hv::mainserver::worker().linkOpen());
    }
};

HV_TEST_MAIN(TestRecordedMovesLimit)
#include "test_recorded_moves_limit.moc"
