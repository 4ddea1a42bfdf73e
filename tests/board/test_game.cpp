// The match set-up as its callers use it, and the clocks against real time.
#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GameTimer.h"
#include "PeerLink.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modChess.h"

#include <QTimer>
#include <memory>

namespace {
// A stand-in for a socket element; only its address is used.
hv::SocketElement* fakeSocket()
{
    static int token;
    return reinterpret_cast<hv::SocketElement*>(&token);
}
} // namespace

class TestGame : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeSurface> surface;

private slots:
    void init()
    {
        surface = std::make_unique<FakeSurface>();
        surface->FillPieceImages();
        hvtest::ResetProgramState(surface.get());
        hv::SetGameCommandSender(
            [](hv::SocketElement*, int, bool, const QString&, const QString&) { return hv::CommandSend::Sent; });
    }

    void cleanup()
    {
        hvtest::ResetProgramState();
        surface.reset();
    }

    // A caller that goes on setting up the match after Init holds the queue
    // across both: a command received during Init acts only after the
    // caller's last step, so the set-up cannot undo what the command did.
    void commandsWaitForTheCallersWholeSetUp_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<bool>("singlePlayer");
        QTest::newRow("challenger") << 1 << false;
        QTest::newRow("challenged") << 0 << false;
        QTest::newRow("single player") << 1 << true;
    }
    void commandsWaitForTheCallersWholeSetUp()
    {
        QFETCH(int, team);
        QFETCH(bool, singlePlayer);
        QStringList steps;
        // Arrives through the event loop during the set-up's first dialogue write.
        QTimer::singleShot(0, [&] { hv::GameCommandQueue::Submit([&] { steps << QStringLiteral("command"); }); });
        {
            hv::GameCommandQueue::Busy callersSetUp;
            gMyTurn = false;
            gGame = std::make_shared<Game>();
            if (singlePlayer)
                gGame->InitSinglePlayer(QStringLiteral("B"), QStringLiteral("W"), {}, {}, fakeSocket(),
                                        surface.get(), team);
            else
                gGame->Init(QStringLiteral("B"), QStringLiteral("W"), {}, {}, fakeSocket(), surface.get(), team,
                            false);
            steps << QStringLiteral("set-up returned");
            QCOMPARE(hv::GameCommandQueue::PendingCount(), 1);
            steps << QStringLiteral("caller's last step");
        }
        QCOMPARE(steps, QStringList({"set-up returned", "caller's last step", "command"}));
        QCOMPARE(hv::GameCommandQueue::PendingCount(), 0);
        QVERIFY(!hv::GameCommandQueue::IsBusy());
    }

    // The new-game send can wait (relay retries, an error box); a match that
    // takes over meanwhile keeps the board, and the old set-up stops there.
    void setUpReplacedDuringItsSendStops()
    {
        auto previous = std::make_shared<GameBoard>();
        QVERIFY(previous->Init(surface.get(), surface->imgPieces()));
        gGameBoard = previous;
        previous->LockBoard();
        auto first = std::make_shared<Game>();
        std::shared_ptr<Game> second;
        hv::SetGameCommandSender([&](hv::SocketElement*, int, bool, const QString&, const QString&) {
            second = std::make_shared<Game>();
            gGame = second;
            return hv::CommandSend::Sent;
        });
        gGame = first;
        first->Init(QStringLiteral("B"), QStringLiteral("W"), {}, {}, fakeSocket(), surface.get(), 1, false);

        QVERIFY(second && gGame == second);
        QCOMPARE(gGameBoard, previous);
        QVERIFY(!surface->dialogue.Text().contains(QStringLiteral("Initializing Complete.")));
        for (int i = 0; i < 64; ++i)
            QVERIFY(!surface->SquareEnabled(i));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The clocks measure from their start: the time that passes counts,
    // however seldom the display is refreshed.
    void clocksCountRealTimeFromTheirStart()
    {
        MoveTimer move;
        move.SetStartedAgo(999);
        QTest::qWait(20);
        move.DisplayTime(surface.get());
        QCOMPARE(surface->moveClock, QStringLiteral("Move: 00:00:01"));

        GameTimer game;
        game.SetStartedAgo(59'999);
        QTest::qWait(20);
        game.DisplayTime(surface.get());
        QCOMPARE(surface->gameClock, QStringLiteral("Game: 00:01:00"));
    }

    // The game clock's refresh lets pending events run once; the move
    // clock's does not.
    void onlyTheGameClockProcessesEvents()
    {
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        MoveTimer().DisplayTime(surface.get());
        QVERIFY(!ran);
        GameTimer().DisplayTime(surface.get());
        QVERIFY(ran);
    }
};

HV_TEST_MAIN(TestGame)
#include "test_game.moc"
