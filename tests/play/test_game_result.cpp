// The match result record: its times and averages, and its row on the main
// server (on the embedded SQLite file and on PostgreSQL).
#include "GUID.h"
#include "GameResult.h"
#include "MainServerFixture.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QLocale>
#include <QSqlQuery>

using hvtest::MainServerFixture;

class TestGameResult : public QObject {
    Q_OBJECT

private slots:
    // One server for all tests; sounds stay off so no test waits on audio.
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase()
    {
        MainServerFixture::Stop();
    }

    void init()
    {
        hvtest::ResetProgramState();
        MainServerFixture::UseEngine();
    }

    // The averages are worked out from the shown match time, which keeps only hours, minutes and
    // seconds below a day, and are cut to whole seconds; a side with no moves is counted as one.
    void calculateGameStats_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("whiteMoves");
        QTest::addColumn<double>("blackMoves");
        QTest::addColumn<QString>("matchTime");
        QTest::addColumn<QString>("whiteAverage");
        QTest::addColumn<QString>("blackAverage");
        QTest::addColumn<double>("whiteMovesAfter");
        QTest::addColumn<double>("blackMovesAfter");

        // 1800 s: 1800 / 20 = 90 s gives 00:01:30, and 1800 / 19 = 94.7 s is cut to 94 s, giving
        // 00:01:34.
        QTest::newRow("30 minutes, 20 and 19 moves") << qint64(1800) << 20.0 << 19.0 << "00:30:00" << "00:01:30"
                                                     << "00:01:34" << 20.0 << 19.0;
        QTest::newRow("no move counts as one") << qint64(754) << 0.0 << 0.0 << "00:12:34" << "00:12:34"
                                               << "00:12:34" << 1.0 << 1.0;
        QTest::newRow("fraction of a second dropped") << qint64(45) << 2.0 << 1.0 << "00:00:45" << "00:00:22"
                                                      << "00:00:45" << 2.0 << 1.0;
        // 30 / 40 = 0.75 s and 30 / 31 both cut to 0.
        QTest::newRow("more moves than seconds") << qint64(30) << 40.0 << 31.0 << "00:00:30" << "00:00:00"
                                                 << "00:00:00" << 40.0 << 31.0;
        QTest::newRow("shorter than a second") << qint64(0) << 0.0 << 3.0 << "00:00:00" << "00:00:00"
                                               << "00:00:00" << 1.0 << 3.0;
        // 90000 s shows as 01:00:00; the averages use that 3600 s, so 3600 / 2 = 1800 s gives
        // 00:30:00, and the side with no moves becomes one move, giving 01:00:00.
        QTest::newRow("whole days dropped") << qint64(25 * 3600) << 2.0 << 0.0 << "01:00:00" << "00:30:00"
                                            << "01:00:00" << 2.0 << 1.0;
        // 86399 / 3 = 28799.7 is cut to 07:59:59, and 86399 / 7 = 12342.7 is cut to 03:25:42.
        QTest::newRow("hours in the average") << qint64(23 * 3600 + 59 * 60 + 59) << 3.0 << 7.0 << "23:59:59"
                                              << "07:59:59" << "03:25:42" << 3.0 << 7.0;
    }

    void calculateGameStats()
    {
        QFETCH(qint64, seconds);
        QFETCH(double, whiteMoves);
        QFETCH(double, blackMoves);
        // The fixed UTC start keeps the rows independent of the clock; the extra 999 ms on the end
        // must never round a second up.
        const QDateTime start(QDate(2026, 3, 1), QTime(22, 15, 0), Qt::UTC);
        GameResult r;
        r.SetGameStartTime(start);
        r.SetGameEndTime(start.addSecs(seconds).addMSecs(999)); // the part of a second is dropped
        r.SetPlayer1GameMoves(whiteMoves);
        r.SetPlayer2GameMoves(blackMoves);
        r.CalculateGameStats();
        QTEST(r.MatchTime(), "matchTime");
        QTEST(r.Player1AvgMoveTime(), "whiteAverage");
        QTEST(r.Player2AvgMoveTime(), "blackAverage");
        QTEST(r.Player1GameMoves(), "whiteMovesAfter");
        QTEST(r.Player2GameMoves(), "blackMovesAfter");
    }

    // The times do not depend on the regional number format.
    void calculateGameStatsWithDecimalComma()
    {
        // The default locale is put back before the compares, because a failing compare returns
        // early and would leave the German default in place for later tests; 100 / 3 is cut to 33
        // s and 100 / 8 to 12 s.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime start = QDateTime::currentDateTime();
        GameResult r;
        r.SetGameStartTime(start);
        r.SetGameEndTime(start.addSecs(100));
        r.SetPlayer1GameMoves(3);
        r.SetPlayer2GameMoves(8);
        r.CalculateGameStats();
        QLocale::setDefault(before);
        QCOMPARE(r.MatchTime(), QStringLiteral("00:01:40"));
        QCOMPARE(r.Player1AvgMoveTime(), QStringLiteral("00:00:33"));
        QCOMPARE(r.Player2AvgMoveTime(), QStringLiteral("00:00:12"));
    }

    // The match time is the difference of the two stamps as the row shows
    // them (whole seconds), not of the times to the millisecond.
    void matchTimeAgreesWithTheStamps()
    {
        // The stamps read 05 and 07, so the match time is 2 s although only 1.2 s pass; 2 / 2
        // moves gives 1 s.
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0, 5, 900), Qt::UTC);
        GameResult r;
        r.SetGameStartTime(start);
        r.SetGameEndTime(start.addMSecs(1200)); // 10:00:07.100
        r.SetPlayer1GameMoves(2);
        r.CalculateGameStats();
        QCOMPARE(GameResult::TimeStampText(r.GameStartTime()), QStringLiteral("2026-03-01T10:00:05Z"));
        QCOMPARE(GameResult::TimeStampText(r.GameEndTime()), QStringLiteral("2026-03-01T10:00:07Z"));
        QCOMPARE(r.MatchTime(), QStringLiteral("00:00:02"));
        QCOMPARE(r.Player1AvgMoveTime(), QStringLiteral("00:00:01"));
    }

    // Every value lands in its column as it was, quotes and all.
    void sendGameResultsWritesOneRow()
    {
        // The quotes and statement terminator must come back unchanged; the later select finds its
        // row only if the table still exists.
        const QString hostile = QStringLiteral("O'Brien'); DROP TABLE T_HVGAMERESULTS;--");
        const QDateTime start(QDate(2026, 12, 14), QTime(8, 0, 5), Qt::UTC);
        GameResult r;
        r.SetUniqueID(CreateGUID());
        // The start is given in local time, yet the row shows it as UTC text ending in Z.
        r.SetGameStartTime(start.toLocalTime());
        // 3723 s is 01:02:03, so the end stamp is 09:02:08 and 3723 / 20 = 186 s gives 00:03:06.
        r.SetGameEndTime(start.addSecs(3723));
        r.SetPlayer1UniqueID(CreateGUID());
        r.SetPlayer2UniqueID(CreateGUID());
        r.SetPlayer1UniqueUserName(hostile);
        r.SetPlayer2UniqueUserName(QStringLiteral("Zoë \"the\" Knight"));
        r.SetGameResult(1);
        r.SetPlayer1PieceKills(3);
        r.SetPlayer1PieceSacs(5);
        r.SetPlayer1GameMoves(20);
        r.SetPlayer2PieceKills(5);
        r.SetPlayer2PieceSacs(3);
        // No moves are stored as one, so black's average equals the whole match time.
        r.SetPlayer2GameMoves(0);
        r.CalculateGameStats();
        QVERIFY(r.SendGameResults());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        const auto rs = RunSQL(QStringLiteral(
                                   "SELECT GameStartTime, GameEndTime, Player1UniqueID, Player2UniqueID, "
                                   "Player1UniqueUserName, Player2UniqueUserName, MatchTime, Player1AvgMoveTime, "
                                   "Player1PieceKills, Player1PieceSacs, Player1GameMoves, Player2AvgMoveTime, "
                                   "Player2PieceKills, Player2PieceSacs, Player2GameMoves, GameResult "
                                   "FROM T_HVGAMERESULTS WHERE UniqueID = ?"),
                               {r.UniqueID()});
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        rs->MoveFirst();
        QCOMPARE(rs->Fields("GameStartTime").toString(), QStringLiteral("2026-12-14T08:00:05Z"));
        QCOMPARE(rs->Fields("GameEndTime").toString(), QStringLiteral("2026-12-14T09:02:08Z"));
        QCOMPARE(rs->Fields("Player1UniqueID").toString(), r.Player1UniqueID());
        QCOMPARE(rs->Fields("Player2UniqueID").toString(), r.Player2UniqueID());
        QCOMPARE(rs->Fields("Player1UniqueUserName").toString(), hostile);
        QCOMPARE(rs->Fields("Player2UniqueUserName").toString(), QStringLiteral("Zoë \"the\" Knight"));
        QCOMPARE(rs->Fields("MatchTime").toString(), QStringLiteral("01:02:03"));
        QCOMPARE(rs->Fields("Player1AvgMoveTime").toString(), QStringLiteral("00:03:06"));
        QCOMPARE(rs->Fields("Player2AvgMoveTime").toString(), QStringLiteral("01:02:03"));
        QCOMPARE(rs->Fields("Player1PieceKills").toInt(), 3);
        QCOMPARE(rs->Fields("Player1PieceSacs").toInt(), 5);
        QCOMPARE(rs->Fields("Player1GameMoves").toInt(), 20);
        QCOMPARE(rs->Fields("Player2PieceKills").toInt(), 5);
        QCOMPARE(rs->Fields("Player2PieceSacs").toInt(), 3);
        QCOMPARE(rs->Fields("Player2GameMoves").toInt(), 1);
        QCOMPARE(rs->Fields("GameResult").toInt(), 1);
    }

    // A record whose end was never set still makes a row, with an empty end.
    void endTimeWithoutValueIsEmpty()
    {
        GameResult r;
        r.SetUniqueID(CreateGUID());
        r.SetGameStartTime(QDateTime::currentDateTime());
        r.CalculateGameStats();
        QVERIFY(r.SendGameResults());
        const auto rs = RunSQL(QStringLiteral("SELECT GameEndTime, MatchTime FROM T_HVGAMERESULTS WHERE UniqueID = ?"),
                               {r.UniqueID()});
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        rs->MoveFirst();
        // The column holds an empty string, not NULL, as the next check insists.
        QCOMPARE(rs->Fields("GameEndTime").toString(), QString());
        QVERIFY(!rs->Fields("GameEndTime").isNull());
        QCOMPARE(rs->Fields("MatchTime").toString(), QStringLiteral("00:00:00"));
    }

    // Quit's result write, made again once the main server answers, leaves one
    // row and no box, with only the right to insert rows into the table (the
    // clients' account as README sets it up: no right to read them).
    void repeatableInsertNeedsOnlyTheInsertRight()
    {
        GameResult r;
        r.SetUniqueID(CreateGUID());
        r.SetGameResult(3);
#if defined(HV_TEST_ENGINE_POSTGRESQL)
        // Runs raw SQL on the program's own open connection, so the revoke applies to the account
        // that does the insert.
        const auto grant = [](const char* sql) { return QSqlQuery(GetOpenConnection()).exec(QLatin1String(sql)); };
        QVERIFY(grant("REVOKE SELECT ON T_HVGAMERESULTS FROM CURRENT_USER"));
        // Two identical writes under one key must both report Done and still leave a single row,
        // without the write reading the table.
        const auto first = hv::RunRepeatableWrite(r.InsertStatement(), r.InsertValues());
        const auto again = hv::RunRepeatableWrite(r.InsertStatement(), r.InsertValues());
        // Read rights are given back before the compares, so the select below and later tests can
        // read the table.
        QVERIFY(grant("GRANT SELECT ON T_HVGAMERESULTS TO CURRENT_USER"));
#else
        const auto first = hv::RunRepeatableWrite(r.InsertStatement(), r.InsertValues());
        const auto again = hv::RunRepeatableWrite(r.InsertStatement(), r.InsertValues());
#endif
        QCOMPARE(first, hv::StatementOutcome::Done);
        QCOMPARE(again, hv::StatementOutcome::Done);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        const auto rs = RunSQL(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE UniqueID = ?"), {r.UniqueID()});
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
    }

    // A second row under the same key is refused: false, one box from the
    // statement runner, and the first row unchanged.
    void rejectedRowReportsFalse()
    {
        GameResult r;
        r.SetUniqueID(CreateGUID());
        r.SetGameResult(2);
        QVERIFY(r.SendGameResults());
        // The second send reuses the key with another result code; the refusal must keep code 2 in
        // the stored row.
        r.SetGameResult(4);
        QVERIFY(!r.SendGameResults());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        const auto rs = RunSQL(QStringLiteral("SELECT GameResult FROM T_HVGAMERESULTS WHERE UniqueID = ?"), {r.UniqueID()});
        QVERIFY(rs);
        QCOMPARE(rs->RecordCount(), 1);
        rs->MoveFirst();
        QCOMPARE(rs->Fields("GameResult").toInt(), 2);
    }
};

HV_TEST_MAIN(TestGameResult)
#include "test_game_result.moc"
