// The self-play simulation on a fake main window with the embedded main
// server: a recorded line played to its end, the stop request, the refusals,
// and a match taken away while it is being played.
#include "ContactList.h"
#include "Folders.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "PlayFixture.h"
#include "SelfPlay.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "modChess.h"
#include "modFunctions.h"
#include "modLookups.h"
#include "Wait.h"

#include <QSet>
#include <QTimer>

using hvtest::MainServerFixture;
using hvtest::PlayFixture;
using I = hv::MainSurface::Indicator;

namespace {

// Match id under which recordLine stores the recorded line; simulatedRows leaves its rows out, so
// only rows written by the simulation itself are counted.
const QString kSeedMatch = QStringLiteral("{5EED5EED-0000-4000-8000-000000000001}");

// The fool's mate: 1. f3 e5 2. g4 Qh4#, as square indices.
const QStringList kFoolsMate{QStringLiteral("53,45"), QStringLiteral("12,28"), QStringLiteral("54,38"),
                             QStringLiteral("3,39")};
// White mates on its third move: 1. e4 f6 2. d4 g5 3. Qh5#.
const QStringList kWhiteMates{QStringLiteral("52,36"), QStringLiteral("13,21"), QStringLiteral("51,35"),
                              QStringLiteral("14,30"), QStringLiteral("59,31")};

// One strategy row as simulatedRows reads it: the match, the player that moved, the move text and
// the position key, all as text.
struct Row {
    QString match, player, move, key;
};

// Returns every T_HVSTRATEGIES row not stored under kSeedMatch, in the order the query yields
// them; when RunSQL gives no record set the list is empty, so callers cannot tell a failed query
// from no rows.
QList<Row> simulatedRows()
{
    QList<Row> rows;
    const auto rs = RunSQL(QStringLiteral("SELECT MatchUniqueID, PlayerThatMovedUniqueID, TheMove, PositionKey "
                                          "FROM T_HVSTRATEGIES WHERE MatchUniqueID <> ?"),
                           {kSeedMatch});
    if (!rs)
        return rows;
    // Fields are read by position, so their order must follow the column order of the SELECT
    // above.
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext())
        rows.append({rs->Fields(0).toString(), rs->Fields(1).toString(), rs->Fields(2).toString(),
                     rs->Fields(3).toString()});
    return rows;
}

// Runs a check on every pass of the event loop until it returns true.
class Watcher : public QObject {
public:
    // The tests rely on SimulateGames letting events run while it plays, which is when the check
    // gets its chance; each test declares the Watcher before calling SimulateGames so it lives
    // through the whole call.
    explicit Watcher(std::function<bool()> check) : m_check(std::move(check))
    {
        // Interval 0 makes the timer fire on each pass of the event loop once pending events are
        // handled.
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_check())
                m_timer.stop();
        });
        // Started here, so checking begins on the next pass of the loop; destroying the Watcher
        // destroys the timer with it and ends the checks.
        m_timer.start();
    }

private:
    std::function<bool()> m_check;
    QTimer m_timer;
};

} // namespace

// init gives each test a new PlayFixture and contact list, the fool's mate recorded under the
// engine account, and the engine as the selected, current contact. Each test then calls
// SimulateGames and inspects the globals, the surface, the boxes shown and the two tables.
class TestSelfPlay : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayFixture> fx;
    // Engine account profile, loaded once in initTestCase; the simulation's Black plies are
    // expected under its UniqueID.
    hv::UserProfilePtr engine;
    // Position key of the starting board, set by recordLine and compared with the key stored for
    // the first simulated move.
    QString startKey;

    // Contact rows are one higher than indices into Contacts(): the first contact is row 1 and 0
    // means the id is absent, which is also the row the "none" case selects.
    int rowOf(const QString& id) const
    {
        const auto contacts = gContactList->Contacts();
        for (int i = 0; i < contacts.size(); ++i)
            if (contacts.at(i)->UniqueID == id)
                return i + 1;
        return 0;
    }

    // A failed QVERIFY here returns only from this helper; the test is marked failed but the
    // caller carries on.
    void addContact(const hv::UserProfilePtr& p) { QVERIFY(gContactList->AddContact(p, false)); }

    // An id that is not in the list selects row 0.
    void selectContact(const QString& id) { fx->surface.contacts.Select(rowOf(id)); }

    // The recorded line, each move keyed by the position before it, in place
    // of the rows recorded so far.
    void recordLine(const QStringList& line)
    {
        // Clearing first makes a second call, as recordedLinePlaysToCheckmate makes after init,
        // replace the fool's mate rather than add to it.
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVSTRATEGIES"));
        // Each move is saved before Shift applies it, so every row carries the key of the position
        // the move is played from; startKey is taken before any shift.
        auto board = std::make_shared<GameBoard>();
        QVERIFY(board->Init(&fx->surface, fx->surface.imgPieces()));
        startKey = hv::PositionKey(board);
        for (const QString& theMove : line) {
            // Every ply is saved under kSeedMatch and the engine's id, with an empty description,
            // whichever side moves.
            QVERIFY(GameStrategy().SaveGameStrategyToMainServer(board, kSeedMatch, engine->UniqueID, QString(),
                                                                theMove));
            // "53,45" is split on the comma into from-square 53 and to-square 45.
            PlayFixture::Shift(board, theMove.section(QLatin1Char(','), 0, 0).toInt(),
                               theMove.section(QLatin1Char(','), 1, 1).toInt());
        }
    }

private slots:
    // The engine account must already exist on the embedded server under the user name that the
    // dialogue text checked later refers to.
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        engine = GetUserProfileFromMainServerFromUniqueID(EngineAccountIDs::GameEngine);
        QVERIFY(engine);
        QCOMPARE(engine->UniqueUserName, QStringLiteral("HVGameEngine"));
    }

    void cleanupTestCase()
    {
        // The fixture and the contact list are released before the server is stopped.
        fx.reset();
        gContactList.reset();
        MainServerFixture::Stop();
    }

    void init()
    {
        // Boxes are cleared here and again at the end of init, so nothing shown during set-up
        // counts against a test.
        hvtest::Boxes::Clear();
        // Both tables start empty, so the row counts the tests check come from that test alone.
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVSTRATEGIES"));
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVGAMERESULTS"));
        fx = std::make_unique<PlayFixture>();
        fx->StartMatch(1, true); // the user's profile and its row
        // Drops the match StartMatch created so SimulateGames is not refused with "A match is in
        // progress"; refusedWhileAMatchExists starts one again on purpose.
        hv::ReleaseGame();
        // A stop left set by an earlier test would make SimulateGames play nothing, as
        // stopAskedBeforeStartPlaysNothing shows.
        gStopSimulation = false;

        recordLine(kFoolsMate);
        // A failed check inside recordLine returns only from recordLine; set-up ends here instead
        // of going on.
        if (QTest::currentTestFailed())
            return;

        gContactList = std::make_shared<ContactList>();
        gContactList->Load(hv::DataFile(QStringLiteral("selfplay-contacts.txt")), &fx->surface.contacts);
        // The engine is added only if the loaded contacts lack it, so it appears once in the list.
        if (!rowOf(engine->UniqueID))
            addContact(engine);
        selectContact(engine->UniqueID);
        fx->surface.SetCurrentContact(engine->UniqueUserName);
        // Cleared so the request text recordedLinePlaysToCheckmate looks for can only come from
        // the simulation.
        fx->surface.dialogue.clear();
        hvtest::Boxes::Clear();
    }

    void cleanup()
    {
        // A stop request left over would carry into the next test, whose init also resets it.
        gStopSimulation = false;
        gGame.reset();
        fx.reset();
    }

    void recordedLinePlaysToCheckmate_data()
    {
        // code is the GameResult expected in the result row: 1 when Black mates, 0 when White
        // does.
        QTest::addColumn<QStringList>("line");
        QTest::addColumn<int>("code");
        QTest::newRow("Black mates (fool's mate)") << kFoolsMate << 1;
        QTest::newRow("White mates: Black's ply is skipped") << kWhiteMates << 0;
    }

    void recordedLinePlaysToCheckmate()
    {
        QFETCH(QStringList, line);
        QFETCH(int, code);
        recordLine(line);
        // These record what the watcher saw in mid-play, because after SimulateGames returns the
        // squares and the running flag are expected back in their idle state.
        bool lockedDuringPlay = false;
        bool runningDuringPlay = false;
        // Stop is asked for as soon as the simulation runs: the match plays on
        // to its end and no other follows.
        Watcher watcher([&] {
            // Set on every pass, even before a match exists, so no second match starts once this
            // one ends.
            gStopSimulation = true;
            // Waits until a match exists and at least one ply is on the move list.
            if (!gGame || fx->surface.moveList.Count() < 1)
                return false;
            lockedDuringPlay = fx->AllSquaresEnabled(false);
            runningDuringPlay = hv::SimulationRunning();
            return true;
        });

        // Plays the recorded line to mate; the stop request ends the run after this one match.
        SimulateGames();

        QVERIFY(!hv::SimulationRunning());
        QVERIFY(lockedDuringPlay);
        QVERIFY(runningDuringPlay);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(!gGame);
        // Every ply reaches the move list: 4 for the fool's mate, 5 for White's mate.
        QCOMPARE(fx->surface.moveList.Count(), line.size());
        QVERIFY(fx->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(!fx->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!fx->surface.IndicatorVisible(I::imgConcede));
        QCOMPARE(fx->surface.StatusText(), QStringLiteral("Online"));
        QVERIFY(gOpponentProfile);
        QCOMPARE(gOpponentProfile->UniqueID, engine->UniqueID);

        // One result row with the mate's code.
        QCOMPARE(PlayFixture::ResultRowCount(), 1);
        const auto rs = RunSQL(QStringLiteral("SELECT UniqueID, GameResult, Player1UniqueID, Player2UniqueID, "
                                              "Player1GameMoves, Player2GameMoves FROM T_HVGAMERESULTS"));
        QVERIFY(rs && rs->RecordCount() == 1);
        rs->MoveFirst();
        const QString resultID = rs->Fields(0).toString();
        QCOMPARE(rs->Fields(1).toInt(), code);
        QCOMPARE(rs->Fields(2).toString(), gMyProfile->UniqueID);
        QCOMPARE(rs->Fields(3).toString(), engine->UniqueID);
        // White's count rounds up: the 4-ply fool's mate gives (4+1)/2 = 2 and 4/2 = 2, the 5-ply
        // line gives 3 and 2.
        QCOMPARE(rs->Fields(4).toInt(), int(line.size() + 1) / 2);
        QCOMPARE(rs->Fields(5).toInt(), int(line.size()) / 2);

        // One strategy row per ply, the last one included.
        const QList<Row> rows = simulatedRows();
        QCOMPARE(rows.size(), line.size());
        QSet<QString> plies;
        for (const Row& r : rows) {
            // Every simulated row shares one match id.
            QCOMPARE(r.match, rows.first().match);
            // Plies are compared as a set of "move/player" strings, so the order in which rows
            // come back does not matter.
            plies << r.move + QLatin1Char('/') + r.player;
            if (r.move == line.first())
                QCOMPARE(r.key, startKey); // the position before the move
        }
        // The simulation writes its rows under a new GUID, distinct from both kSeedMatch and the
        // result row's UniqueID.
        QVERIFY(hv::IsGUIDText(rows.first().match));
        QVERIFY(rows.first().match != resultID);
        // White's plies under the user's profile, Black's under the engine account.
        QSet<QString> expected;
        for (int i = 0; i < line.size(); ++i)
            expected << line.at(i) + "/" + (i % 2 == 0 ? gMyProfile->UniqueID : engine->UniqueID);
        QCOMPARE(plies, expected);
        QVERIFY(fx->surface.dialogue.toPlainText().contains(
            QStringLiteral("You have requested a new game of Halvoren with HVGameEngine - ")));
    }

    void startWhileRunningIsRefused()
    {
        // The nested SimulateGames call runs while the first is still playing; it must show one
        // box saying it is already running, while the outer run finishes the fool's mate with one
        // result row and its 4 plies.
        Watcher watcher([&] {
            if (!gGame || fx->surface.moveList.Count() < 1)
                return false;
            gStopSimulation = true;
            SimulateGames(); // Start chosen again from the menu
            return true;
        });
        SimulateGames();
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("already running")));
        QCOMPARE(PlayFixture::ResultRowCount(), 1);
        QCOMPARE(simulatedRows().size(), 4);
    }

    // A move that cannot be carried out stops the simulation after its error
    // box instead of being tried again and again.
    void failingMoveStopsTheSimulation()
    {
        Watcher watcher([&] {
            if (!gGame || fx->surface.moveList.Count() < 1)
                return false;
            gGameResult.reset(); // the move operations cannot work without it
            return true;
        });
        SimulateGames();
        // Two critical boxes: the first from GameBoard's MovePiece_GameEngine, the last from
        // frmMain's SimulateGame, and no further attempts after them.
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY(
            hvtest::FirstOf(hvtest::Boxes::shown()).text.contains(QLatin1String("GameBoard - MovePiece_GameEngine")));
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("frmMain - SimulateGame")));
        QVERIFY(!gGame);
        // Only the ply played before gGameResult was dropped reaches the move list, and the game
        // timer is left off.
        QCOMPARE(fx->surface.moveList.Count(), 1);
        QVERIFY(!fx->surface.TimerEnabled(hv::MainSurface::Timer::tmrGame));
        QVERIFY(!hv::SimulationRunning());
    }

    void stopAskedBeforeStartPlaysNothing()
    {
        // The stop is requested before the call, so no match is set up, nothing is written and no
        // box is shown.
        gStopSimulation = true;
        SimulateGames();
        QVERIFY(!gGame);
        QCOMPARE(PlayFixture::ResultRowCount(), 0);
        QVERIFY(simulatedRows().isEmpty());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void refusedWhileAMatchExists()
    {
        // This match must survive the refusal: gGame and gGameBoard are compared as pointers, so
        // they must be the very same objects afterwards.
        fx->StartMatch(1, true);
        const std::shared_ptr<Game> running = gGame;
        const auto board = gGameBoard;
        SimulateGames();
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::shown().first().kind, hv::BoxKind::Exclamation);
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("A match is in progress")));
        QCOMPARE(gGame, running);
        QCOMPARE(gGameBoard, board);
        QVERIFY(simulatedRows().isEmpty());
    }

    void refusedWithoutAPlayingEngineSelected_data()
    {
        // Each row names a wrong selection; every case must be refused with one box naming
        // HVGameEngine.
        QTest::addColumn<QString>("who");
        QTest::newRow("engine that gives no move") << "third";
        QTest::newRow("a human player") << "human";
        QTest::newRow("no contact selected") << "none";
    }

    void refusedWithoutAPlayingEngineSelected()
    {
        QFETCH(QString, who);
        if (who == QLatin1String("third")) {
            const auto third = GetUserProfileFromMainServerFromUniqueID(EngineAccountIDs::GameEngineThree);
            QVERIFY(third);
            if (!rowOf(third->UniqueID))
                addContact(third);
            selectContact(third->UniqueID);
        } else if (who == QLatin1String("human")) {
            auto human = std::make_shared<UserProfile>();
            human->UniqueID = CreateGUID();
            // The name is made unique with eight characters of the new id, starting after its
            // first character.
            human->UniqueUserName = QStringLiteral("Human ") + human->UniqueID.mid(1, 8);
            // Written to T_HVUSERPROFILES so the human is an account on the server and not only an
            // entry in the contact list.
            hvtest::OwnExec(QStringLiteral("INSERT INTO T_HVUSERPROFILES (UniqueID, UniqueUserName) VALUES (?, ?)"),
                            {human->UniqueID, human->UniqueUserName});
            addContact(human);
            selectContact(human->UniqueID);
        } else {
            fx->surface.contacts.Select(0);
        }
        // Kept to show that the refusal leaves the status text untouched.
        const QString status = fx->surface.StatusText();
        SimulateGames();
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QLatin1String("HVGameEngine")));
        QVERIFY(!gGame);
        QCOMPARE(fx->surface.StatusText(), status);
        QVERIFY(simulatedRows().isEmpty());
    }

    // Another handler takes the match away while it is played (a concession
    // releases it; a challenge received sets up another match): the
    // simulation leaves it alone and ends.
    void matchTakenAwayDuringPlay_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("released") << false;
        QTest::newRow("replaced") << true;
    }

    void matchTakenAwayDuringPlay()
    {
        QFETCH(bool, replaced);
        // Stays null when the match is released, so gGame must be null afterwards; when it is
        // replaced, gGame must still point to the new match, untouched by the simulation.
        std::shared_ptr<Game> other;
        Watcher watcher([&] {
            if (!gGame || fx->surface.moveList.Count() < 1)
                return false;
            gStopSimulation = true;
            if (replaced) {
                other = std::make_shared<Game>();
                gGame = other;
            } else {
                hv::ReleaseGame();
            }
            return true;
        });
        SimulateGames();
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QCOMPARE(gGame, other);
        // The match never ended, so no result row is written.
        QCOMPARE(PlayFixture::ResultRowCount(), 0);
        const int plies = int(simulatedRows().size());
        // At least one ply was played before the watcher acted and the fool's mate's fourth never
        // was; the move list holds exactly the plies that were stored.
        QVERIFY(plies >= 1 && plies < 4);
        QCOMPARE(fx->surface.moveList.Count(), plies);
    }
};

HV_TEST_MAIN(TestSelfPlay)
#include "test_selfplay.moc"
