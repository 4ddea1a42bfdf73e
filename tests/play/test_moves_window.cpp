// One move on the real main window, offscreen: the square pictures and the
// move list that the user sees.
#include "Game.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GameMove.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "PeerLink.h"
#include "Sound.h"
#include "TestSupport.h"
#include "frmMain.h"
#include "modChess.h"
#include "ImageList.h"
#include "ListViewModel.h"

#include <QTreeView>

class TestMovesWindow : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a reset program state, so globals left by an earlier test do not leak
    // in.
    void init() { hvtest::ResetProgramState(); }

    void moveShowsOnTheWindow()
    {
        frmMain window;
        window.show();
        // Code that draws through hv::mainSurface now draws on this window; the pointer is cleared
        // again at the end.
        hv::mainSurface = &window;
        QList<int> sent;
        // The sender is replaced by one that records each command type and reports it as sent, so
        // the test can see any outgoing command.
        hv::SetGameCommandSender(
            [&sent](hv::SocketElement*, int type, bool, const QString&, const QString&) {
                sent << type;
                return hv::CommandSend::Sent;
            });

        gGame = std::make_shared<Game>();
        gGame->Init(QStringLiteral("Black"), QStringLiteral("White"), {}, {}, nullptr, &window, 1, false);
        gGameResult = std::make_shared<GameResult>();
        QVERIFY(gGameBoard && gGameBoard->HasSquares());
        // Commands that Init sends are dropped here, so only the move's commands remain.
        sent.clear();
        const QPixmap pawn = *window.imgPieces()->Picture(QStringLiteral("WPawn"));
        // Square 52 holds a white pawn before the move; the move list names square 52 (E,2) and
        // square 36 (E,4).
        QCOMPARE(window.SquarePicture(52).toImage(), pawn.toImage());

        GameMove move;
        move.SetCurrentSquare(gGameBoard->Squares()[52]);
        move.SetProposedSquare(gGameBoard->Squares()[36]);
        MovePiece(gGameBoard, move, 1);

        QCOMPARE(window.SquarePicture(36).toImage(), pawn.toImage());
        QVERIFY(window.SquarePicture(52).isNull());
        auto* view = window.findChild<QTreeView*>(QStringLiteral("lsvMoveList"));
        QVERIFY(view && view->model());
        QCOMPARE(view->model()->rowCount(), 1);
        QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("W-Pa (E,2) to  (E,4)"));
        // A move on this board sends no command and shows no message box.
        QVERIFY(sent.isEmpty());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);

        // The globals are cleared before the window goes out of scope at the end of the test.
        gGame.reset();
        gGameBoard.reset();
        hv::mainSurface = nullptr;
    }
};

HV_TEST_MAIN(TestMovesWindow)
#include "test_moves_window.moc"
