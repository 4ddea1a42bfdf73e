// The engine's move choice: the legal moves of a side, the one-move rating,
// the draw among the best, recorded moves, and the end of a match when the
// engine has no move.
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GameResult.h"
#include "GameStrategy.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "PlayFixture.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFileStuff.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QFile>
#include <QMap>

using hvtest::MainServerFixture;
using hvtest::PlayFixture;
using I = hv::MainSurface::Indicator;

namespace {

// The account used as owner of recorded moves and as chooser in most tests.
const QString kEngine = EngineAccountIDs::GameEngine;

// Move texts are "from,to" square indices: move("e2", "e4") is "52,36".
QString move(const QString& from, const QString& to)
{
    return QString::number(PlayFixture::IndexOf(from)) + QLatin1Char(',') + QString::number(PlayFixture::IndexOf(to));
}

bool record(const QString& theMove)
{
    // Saves the move as a recorded strategy for the current board and game under the engine
    // account; true on success.
    return GameStrategy().SaveGameStrategyToMainServer(gGameBoard, gGame->GameID(), kEngine, QString(), theMove);
}

} // namespace

// Each test runs on a fresh fixture; cleanupTestCase drops the last one before it stops the main
// server.
class TestEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayFixture> fx;

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase()
    {
        fx.reset();
        MainServerFixture::Stop();
    }

    // Every test starts with no boxes, the engine set-up, no waits and an empty strategies table,
    // so moves recorded by an earlier test cannot be drawn. A new single-player match has the
    // local side White, and the fixed seed makes the random draws repeat.
    void init()
    {
        hvtest::Boxes::Clear();
        MainServerFixture::UseEngine();
        MainServerFixture::ClearWaits();
        QVERIFY(hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVSTRATEGIES")) >= 0);
        fx = std::make_unique<PlayFixture>();
        fx->StartMatch(1, true);
        hv::SetEngineRandomSeed(20261214);
    }

    void cleanup() { fx.reset(); }

    // Only the first two engine accounts play. The match is case-sensitive, so the lower-case form
    // is not an engine, and an empty ID is neither.
    void accounts_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("plays");
        QTest::newRow("HVGameEngine") << EngineAccountIDs::GameEngine << true << true;
        QTest::newRow("second") << EngineAccountIDs::GameEngineTwo << true << true;
        QTest::newRow("third") << EngineAccountIDs::GameEngineThree << true << false;
        QTest::newRow("fourth") << EngineAccountIDs::GameEngineFour << true << false;
        QTest::newRow("lower case") << EngineAccountIDs::GameEngine.toLower() << false << false;
        QTest::newRow("a player") << QStringLiteral("{11111111-2222-3333-4444-555555555555}") << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }

    void accounts()
    {
        QFETCH(QString, id);
        QFETCH(bool, engine);
        QFETCH(bool, plays);
        QCOMPARE(hv::IsEngineAccount(id), engine);
        QCOMPARE(hv::IsPlayingEngineAccount(id), plays);
    }

    void candidatesOfTheStartingPosition_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<QList<int>>("origins");
        QList<int> white, black;
        // Each pawn appears twice (one and two steps), each knight twice. White's pawns (48..55)
        // come before its knights (57, 62) and Black's knights (1, 6) before its pawns (8..15), so
        // the list runs by ascending origin square.
        for (int i = 48; i <= 55; ++i)
            white << i << i;
        white << 57 << 57 << 62 << 62;
        black << 1 << 1 << 6 << 6;
        for (int i = 8; i <= 15; ++i)
            black << i << i;
        QTest::newRow("White") << 1 << white;
        QTest::newRow("Black") << 0 << black;
    }

    void candidatesOfTheStartingPosition()
    {
        QFETCH(int, colour);
        QFETCH(QList<int>, origins);
        const QStringList candidates = hv::CalculateCandidateMoves(colour);
        // Twenty moves: sixteen pawn moves and four knight moves.
        QCOMPARE(candidates.size(), 20);
        QList<int> from;
        for (const QString& c : candidates)
            from << c.section(QLatin1Char(','), 0, 0).toInt();
        QCOMPARE(from, origins);
        QVERIFY(candidates.contains(colour == 1 ? move("e2", "e4") : move("e7", "e5")));
        QVERIFY(candidates.contains(colour == 1 ? move("g1", "f3") : move("b8", "c6")));
    }

    void candidatesEndWithTheKing()
    {
        // The king (e1 = 60) sits below the knight (h1 = 63) yet its moves come after it. The pawn
        // has only a3, because SetPosition clears the first-move flag.
        fx->SetPosition({"Wk e1", "Wp a2", "Bk e8", "Wn h1"});
        const QStringList candidates = hv::CalculateCandidateMoves(1);
        QCOMPARE(candidates.mid(0, 3), (QStringList{move("a2", "a3"), move("h1", "g3"), move("h1", "f2")}));
        QCOMPARE(candidates.size(), 3 + 5); // then the king: d1, d2, e2, f2, f1
        for (const QString& c : candidates.mid(3))
            QCOMPARE(c.section(QLatin1Char(','), 0, 0).toInt(), PlayFixture::IndexOf("e1"));
        // Without a current match there are no candidates.
        gGame.reset();
        QVERIFY(hv::CalculateCandidateMoves(1).isEmpty());
    }

    void rating_data()
    {
        QTest::addColumn<QStringList>("position");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("score");
        const QStringList kings{"Wk e1", "Bk e8"};
        // Scores here come from the board alone. The same retreat rates -2 or 0 depending on where
        // the opposing king stands, as the rook and bishop rows show.
        QTest::newRow("pawn takes queen") << (kings + QStringList{"Wp d4", "Bq e5"}) << "d4" << "e5" << 1 << 8;
        QTest::newRow("rook takes queen") << (kings + QStringList{"Wr a5", "Bq e5"}) << "a5" << "e5" << 1 << 8;
        QTest::newRow("queen takes queen") << (kings + QStringList{"Wq a5", "Bq e5"}) << "a5" << "e5" << 1 << 0;
        QTest::newRow("king takes queen") << QStringList{"Wk d4", "Bk e8", "Bq e5"} << "d4" << "e5" << 1 << 5;
        QTest::newRow("knight takes bishop") << (kings + QStringList{"Wn c3", "Bb d5"}) << "c3" << "d5" << 1 << 3;
        QTest::newRow("knight takes pawn") << (kings + QStringList{"Wn c3", "Bp d5"}) << "c3" << "d5" << 1 << 0;
        QTest::newRow("queen takes rook") << (kings + QStringList{"Wq c3", "Br c6"}) << "c3" << "c6" << 1 << 0;
        QTest::newRow("knight takes queen backwards")
            << QStringList{"Wk e1", "Bk e6", "Wn c5", "Bq d3"} << "c5" << "d3" << 1 << 6;
        QTest::newRow("plain move forward") << kings + QStringList{"Wr a2"} << "a2" << "a6" << 1 << 0;
        QTest::newRow("along the rank") << kings + QStringList{"Wr a4"} << "a4" << "h4" << 1 << 0;
        QTest::newRow("black rook back, white king rank 1")
            << QStringList{"Wk e1", "Bk e8", "Br a5"} << "a5" << "a7" << 0 << -2;
        QTest::newRow("black rook back, white king rank 6")
            << QStringList{"Wk e6", "Bk e8", "Br a5"} << "a5" << "a7" << 0 << 0;
        QTest::newRow("white bishop back, black king rank 8")
            << QStringList{"Wk e1", "Bk e8", "Wb c4"} << "c4" << "e2" << 1 << -2;
        QTest::newRow("white bishop back, black king rank 3")
            << QStringList{"Wk h1", "Bk e3", "Wb c4"} << "c4" << "a2" << 1 << 0;
        QTest::newRow("black back, white king on the same rank")
            << QStringList{"Wk h5", "Bk e8", "Bn c5"} << "c5" << "d7" << 0 << -2;
        QTest::newRow("black 5 to 6, white king on the same rank")
            << QStringList{"Wk h5", "Bk e8", "Bn c5"} << "c5" << "e6" << 0 << -2;
        QTest::newRow("black forward") << QStringList{"Wk e1", "Bk e8", "Bn c5"} << "c5" << "d3" << 0 << 0;
    }

    void rating()
    {
        QFETCH(QStringList, position);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, colour);
        QFETCH(int, score);
        fx->SetPosition(position);
        QCOMPARE(hv::RateGameMove(move(from, to), colour), std::optional<int>(score));
        // With one candidate and no recorded move, that candidate is the answer.
        QCOMPARE(GetHighestRatedGameMove({move(from, to)}, kEngine, colour), move(from, to));
    }

    void ratingRefusesBadMoveTexts()
    {
        // Only two in-range indices joined by one comma are rated. An empty text, one field, index
        // 64, a negative or non-digit value, another separator, a third field, a leading space or
        // a plus sign all give no value.
        for (const char* bad : {"", "52", "52,64", "-1,3", "a,b", "52;36", "52,36,44", " 52,36", "+52,36"})
            QVERIFY2(!hv::RateGameMove(QLatin1String(bad), 1).has_value(), bad);
    }

    void choiceAmongTheBest()
    {
        // Both queen captures tie for best, and the knight's capture of the pawn rates lower. Over
        // 200 draws each tied move must appear more than 60 times and the third never.
        fx->SetPosition({"Wk e1", "Bk e8", "Wp d4", "Wr a5", "Bq e5", "Wn f3", "Bp g5"});
        const QStringList candidates{move("d4", "e5"), move("a5", "e5"), move("f3", "g5")};
        QMap<QString, int> seen;
        for (int i = 0; i < 200; ++i)
            ++seen[GetHighestRatedGameMove(candidates, kEngine, 1)];
        QCOMPARE(seen.value(move("f3", "g5")), 0);
        QVERIFY(seen.value(move("d4", "e5")) > 60);
        QVERIFY(seen.value(move("a5", "e5")) > 60);
        QCOMPARE(seen.size(), 2);
    }

    void equalScoresAreDrawnUniformlyAndReproducibly()
    {
        const QStringList candidates = hv::CalculateCandidateMoves(1); // 20 moves, all scoring 0
        QMap<QString, int> seen;
        QStringList first;
        // Over 2000 draws among 20 moves the expected count is 100 each, checked within 60..140.
        // The first 30 picks are kept for the replay below.
        for (int i = 0; i < 2000; ++i) {
            const QString m = GetHighestRatedGameMove(candidates, EngineAccountIDs::GameEngineTwo, 1);
            ++seen[m];
            if (i < 30)
                first << m;
        }
        QCOMPARE(seen.size(), 20);
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            QVERIFY2(it.value() > 60 && it.value() < 140, qPrintable(it.key()));
        // Reseeding and drawing with kEngine instead of GameEngineTwo gives the same 30 picks. The
        // sequence follows the seed, not the account, when nothing is recorded.
        hv::SetEngineRandomSeed(20261214);
        QStringList again;
        for (int i = 0; i < 30; ++i)
            again << GetHighestRatedGameMove(candidates, kEngine, 1);
        QCOMPARE(again, first);
    }

    void noCandidatesAndNothingRecorded()
    {
        // With nothing to choose from, the answer is an empty string and no message box is shown.
        QCOMPARE(GetHighestRatedGameMove({}, kEngine, 1), QString());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void recordedMoveComesFirst()
    {
        const QStringList candidates = hv::CalculateCandidateMoves(1);
        // One recorded move wins every time over 19 equally rated candidates.
        QVERIFY(record(move("b1", "a3"))); // rated like every other opening move
        for (int i = 0; i < 20; ++i)
            QCOMPARE(GetHighestRatedGameMove(candidates, kEngine, 1), move("b1", "a3"));
    }

    void recordedMovesAreDrawnUniformly()
    {
        const QStringList candidates = hv::CalculateCandidateMoves(1);
        QVERIFY(record(move("e2", "e4")));
        QVERIFY(record(move("d2", "d4")));
        QMap<QString, int> seen;
        // Two recorded moves share 400 draws, each more than 150 (200 expected). No unrecorded
        // candidate is ever chosen.
        for (int i = 0; i < 400; ++i)
            ++seen[GetHighestRatedGameMove(candidates, kEngine, 1)];
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.value(move("e2", "e4")) > 150);
        QVERIFY(seen.value(move("d2", "d4")) > 150);
    }

    // Rows of the shared table are written by any client: a recorded move is
    // played only when it is legal here.
    void illegalRecordedMoveIsIgnored_data()
    {
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("expected");
        // a2-a7 is no pawn move, so the first two rows fall back on the candidates, or on nothing
        // when there are none. In the third the legal recorded g1-f3 wins over e2-e4, and text
        // that is no move is skipped.
        QTest::newRow("illegal only, one candidate")
            << QStringList{move("a2", "a7")} << QStringList{move("e2", "e4")} << move("e2", "e4");
        QTest::newRow("illegal only, no candidate") << QStringList{move("a2", "a7")} << QStringList() << QString();
        QTest::newRow("illegal and legal")
            << QStringList{move("a2", "a7"), move("g1", "f3")} << QStringList{move("e2", "e4"), move("g1", "f3")}
            << move("g1", "f3");
        QTest::newRow("not a move") << QStringList{QStringLiteral("white wins")} << QStringList{move("e2", "e3")}
                                    << move("e2", "e3");
    }

    void illegalRecordedMoveIsIgnored()
    {
        QFETCH(QStringList, recorded);
        QFETCH(QStringList, candidates);
        QFETCH(QString, expected);
        for (const QString& r : recorded)
            QVERIFY(record(r));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(GetHighestRatedGameMove(candidates, kEngine, 1), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The accounts that do not play answer nothing and ask the main server
    // nothing. The one that plays asks, with the server out of reach: the
    // read that failed is a debug-log record, never a box, and the move is
    // chosen without it.
    void nonPlayingAccountsMakeNoQuery_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("queries");
        QTest::newRow("third") << EngineAccountIDs::GameEngineThree << false;
        QTest::newRow("fourth") << EngineAccountIDs::GameEngineFour << false;
        QTest::newRow("a player") << QStringLiteral("{11111111-2222-3333-4444-555555555555}") << false;
        QTest::newRow("HVGameEngine (control)") << EngineAccountIDs::GameEngine << true;
    }

    void nonPlayingAccountsMakeNoQuery()
    {
        QFETCH(QString, id);
        QFETCH(bool, queries);
        const QStringList candidates{move("e2", "e4")};
        MainServerFixture::UseUnreachableServer();
        QFile log(hv::LogPath());
        // The log size is taken before the call, so only records written by this call are read.
        const qint64 logged = log.exists() ? log.size() : 0;
        const QString chosen = GetHighestRatedGameMove(candidates, id, 1);
        // Opening may fail only when no query is expected, since then the log may not exist yet.
        QVERIFY(log.open(QIODevice::ReadOnly) || !queries);
        log.seek(logged);
        const QString records = QString::fromUtf8(log.readAll());
        QCOMPARE(records.contains(QStringLiteral("Recorded moves not read: ")), queries);
        QCOMPARE(records.contains(QStringLiteral("The recorded move could not be read")), queries);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        // A failed lookup falls back on the rating.
        QCOMPARE(chosen, queries ? move("e2", "e4") : QString());
    }

    // The engine has no move: the match ends instead of waiting for one.
    void matchEndsWhenTheEngineHasNoMove_data()
    {
        // Codes per row: 0 when Black is mated, 1 when White is, 2 for either stalemate, 4 and 3
        // when Black or White still has moves.
        QTest::addColumn<int>("colour"); // the side without a move; the local side is White
        QTest::addColumn<QStringList>("position");
        QTest::addColumn<bool>("legalMovesLeft");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("ending");
        QTest::newRow("Black checkmated")
            << 0 << QStringList{"Bk a8", "Wq b7", "Wk c6"} << false << 0 << int(hv::MatchEnding::CheckMate);
        QTest::newRow("Black stalemated")
            << 0 << QStringList{"Bk a8", "Wq b6", "Wk h1"} << false << 2 << int(hv::MatchEnding::StaleMate);
        QTest::newRow("Black has moves: concedes")
            << 0 << QStringList{"Bk e8", "Wk e1", "Wp a2"} << true << 4 << int(hv::MatchEnding::None);
        QTest::newRow("White checkmated")
            << 1 << QStringList{"Wk a1", "Bq b2", "Bk c3"} << false << 1 << int(hv::MatchEnding::CheckMate);
        QTest::newRow("White stalemated")
            << 1 << QStringList{"Wk a1", "Bq b3", "Bk h8"} << false << 2 << int(hv::MatchEnding::StaleMate);
        QTest::newRow("White has moves: concedes")
            << 1 << QStringList{"Wk e1", "Bk e8", "Bp a7"} << true << 3 << int(hv::MatchEnding::None);
    }

    void matchEndsWhenTheEngineHasNoMove()
    {
        QFETCH(int, colour);
        QFETCH(QStringList, position);
        QFETCH(bool, legalMovesLeft);
        QFETCH(int, code);
        QFETCH(int, ending);
        fx->SetPosition(position);
        fx->surface.SetIndicatorVisible(I::imgConcede, true);
        const QStringList candidates = hv::CalculateCandidateMoves(colour);
        QCOMPARE(candidates.isEmpty(), !legalMovesLeft);
        // The key is read before the call, which ends the match and clears gGame.
        const QString key = gGameResult->UniqueID();

        hv::EndMatchWithoutEngineMove(candidates, colour);

        QVERIFY(!gGame); // the caller puts the turn and its indicators away
        QCOMPARE(PlayFixture::ResultCode(key), code);
        QCOMPARE(int(hv::CurrentMatchEnding()), ending);
        QCOMPARE(fx->surface.IndicatorVisible(I::picCheckMate), ending == int(hv::MatchEnding::CheckMate));
        QCOMPARE(fx->surface.IndicatorVisible(I::picStaleMate), ending == int(hv::MatchEnding::StaleMate));
        // After the end both clocks are stopped, every square is locked and the status returns to
        // Online. The dialogue reports the sent result and the status change, with no box.
        QVERIFY(!fx->surface.TimerEnabled(hv::MainSurface::Timer::tmrGame));
        QVERIFY(!fx->surface.TimerEnabled(hv::MainSurface::Timer::tmrMove));
        QVERIFY(fx->AllSquaresEnabled(false)); // locked
        QCOMPARE(fx->surface.StatusText(), QStringLiteral("Online"));
        const QString dialogue = fx->surface.dialogue.toPlainText();
        QVERIFY(dialogue.contains(QStringLiteral("Game Results sent successfully.")));
        QVERIFY(dialogue.contains(QStringLiteral("Updated ") + gMyProfile->UniqueUserName +
                                  QStringLiteral("'s status to Online.")));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void noMoveWithoutMatchDoesNothing()
    {
        // With no current match, the call writes no result row under the match's key.
        const QString key = gGameResult->UniqueID();
        gGame.reset();
        hv::EndMatchWithoutEngineMove({}, 0);
        QCOMPARE(PlayFixture::ResultRows(key), 0);
    }
};

HV_TEST_MAIN(TestEngine)
#include "test_engine.moc"
