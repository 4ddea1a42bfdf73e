// Board input on the real main window, offscreen: drags and clicks through
// the square widgets, the flashes, the square tooltip texts and the clocks.
// The drop itself (the match's local move) is tested in tests/match.
#include "BoardInput.h"
#include "DropBoard.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "GameTimer.h"
#include "ImageList.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "PictureBox.h"
#include "PlatformInput.h"
#include "RelayCommandPoll.h"
#include "RichTextBox.h"
#include "ServerOutage.h"
#include "Sound.h"
#include "AppReset.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

using hvtest::MainServerFixture;

using namespace hvtest::dropboard;

class TestBoardInput : public QObject, public DropBoard<frmMain> {
    Q_OBJECT

    // Drags the white pawn e2-e4 with the mouse, and the computer's reply
    // comes within `ms`.
    void dragE2E4AndSeeTheReplyWithin(qint64 ms)
    {
        QElapsedTimer clock;
        clock.start();
        QTest::mousePress(window->imgPiece(sq("e2")), Qt::LeftButton);
        QTest::mouseMove(window->imgPiece(sq("e3")));
        QTest::mouseMove(window->imgPiece(sq("e4")));
        QTest::mouseRelease(window->imgPiece(sq("e4")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gMyTurn, 120000);
        qInfo("the computer's reply %lld ms after the drop", qlonglong(clock.elapsed()));
        QVERIFY2(clock.elapsed() < ms, qPrintable(QString::number(clock.elapsed())));
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetAppProgramState();
        InstallRecorders();
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
    }

    void cleanup()
    {
        hvtest::ResetAppProgramState();
        window.reset();
    }

    // A drag with the mouse on the square widgets: press, move, release.
    void dragWithTheMouse()
    {
        startMatch(false);
        hv::PictureBox* from = window->imgPiece(sq("e2"));
        hv::PictureBox* to = window->imgPiece(sq("e4"));
        QMap<int, QString> tips; // the last text each square's tip got
        hv::SetSquareTooltipUpdater([&](int i, const QString&, const QString& text, int, int) { tips[i] = text; });
        QTest::mousePress(from, Qt::LeftButton);
        QTest::mouseMove(window->imgPiece(sq("e3")));
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("DragPicture"))->isVisible());
        QTest::mouseMove(to);
        QTest::mouseRelease(to, Qt::LeftButton);

        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].parameter, QStringLiteral("52,36"));
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("DragPicture"))->isVisible());
        QVERIFY(!gMyTurn);
        // The tips of both squares describe the board after the drop, though
        // the pointer has not moved since.
        QCOMPARE(tips.value(sq("e4")), QStringLiteral("COLOR: White\r\nPIECETYPE: Pawn\r\n"));
        QCOMPARE(tips.value(sq("e2")), QStringLiteral("UNOCCUPIED"));
        hv::SetSquareTooltipUpdater({});
    }

    // While the program holds the board for a wait of its own (a relay tick,
    // the engine's reply) with the board locked, a press on one of the user's
    // pieces starts a drag all the same. Its drop waits, its picture where it
    // was dropped, nothing sent, until the hold is over; then it is made if
    // the board takes it, or the piece goes back and a red line says why. A
    // press on the opponent's piece starts nothing, nor does a press while
    // "Your Move!" does not show (a second drag during the hold of the user's
    // own move): refused silently, as the same press is once the hold is over.
    void dropDuringHold_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("yourMove");
        QTest::addColumn<bool>("turnAtEnd");
        QTest::addColumn<QString>("sentText");
        QTest::addColumn<QString>("line");
        QTest::newRow("made after the hold") << "e2" << "e4" << true << true << "52,36" << QString();
        QTest::newRow("not the user's turn then")
            << "e2" << "e4" << true << false << QString() << "Your move E2-E4 was not made: it is not your turn.";
        QTest::newRow("illegal") << "e2" << "e5" << true << true << QString()
                                 << "Your move E2-E5 was not made: it is not a legal move.";
        QTest::newRow("opponent's piece") << "e7" << "e5" << true << true << QString() << QString();
        QTest::newRow("second drag during the user's own move")
            << "g1" << "f3" << false << false << QString() << QString();
    }

    void dropDuringHold()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, yourMove);
        QFETCH(bool, turnAtEnd);
        QFETCH(QString, sentText);
        QFETCH(QString, line);
        startMatch(false);
        auto* picture = window->findChild<QLabel*>(QStringLiteral("DragPicture"));
        const QStringList before = position();
        const int source = sq(qPrintable(from));
        const int target = sq(qPrintable(to));
        {
            const hv::BoardHold hold;
            gGameBoard->LockBoard();
            window->SetIndicatorVisible(I::picYourMOve, yourMove);
            QTest::mousePress(window->imgPiece(source), Qt::LeftButton);
            QTest::mouseMove(window->imgPiece(source + (target > source ? 8 : -8)));
            QTest::mouseMove(window->imgPiece(target));
            QTest::mouseRelease(window->imgPiece(target), Qt::LeftButton);
            QCOMPARE(picture->isVisible(), yourMove && from == QLatin1String("e2"));
            QTest::qWait(50); // the hold lasts: nothing is made
            QVERIFY(sent.isEmpty());
            QCOMPARE(position(), before);
            gMyTurn = turnAtEnd;
            gGameBoard->UnLockBoard();
        }
        QTRY_VERIFY(!picture->isVisible());
        QTest::qWait(50);
        QCOMPARE(sent.size(), sentText.isEmpty() ? 0 : 1);
        if (!sentText.isEmpty()) {
            QCOMPARE(sent[0].parameter, sentText);
            QCOMPARE(pieceAt(target), QStringLiteral("Wp"));
        } else {
            QCOMPARE(position(), before);
        }
        const QString text = window->RichTextBox1()->Text();
        if (line.isEmpty())
            QVERIFY2(!text.contains(QLatin1String("was not made")), qPrintable(text));
        else
            QVERIFY2(text.contains(line), qPrintable(text));
        QVERIFY(!hv::DropWaiting());
    }

    // A drop held through a wait for the main server (its move's write, or a
    // statement under way when it was dropped) keeps its picture where it was
    // dropped for as long as the wait lasts, and after about two seconds a
    // line says that the move waits for the main server. A short wait shows
    // no line. Then the move is made and the picture goes.
    void dropHeldThroughServerWait_data()
    {
        QTest::addColumn<bool>("duringStatement");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("line");
        QTest::newRow("move's write waits 2.6 s") << false << 2600 << true;
        QTest::newRow("move's write waits 0.6 s") << false << 600 << false;
        QTest::newRow("dropped during a statement of 2.6 s") << true << 2600 << true;
    }
    void dropHeldThroughServerWait()
    {
        QFETCH(bool, duringStatement);
        QFETCH(int, waitMs);
        QFETCH(bool, line);
        startMatch(false);
        auto* picture = window->findChild<QLabel*>(QStringLiteral("DragPicture"));
        hv::PictureBox* from = window->imgPiece(sq("e2"));
        hv::PictureBox* to = window->imgPiece(sq("e4"));
        const QPoint dropPoint = picture->parentWidget()->mapFromGlobal(to->mapToGlobal(to->rect().center()));
        const QString waitLine = QStringLiteral("Your move E2-E4 waits for the main server.");
        // What the window shows halfway through the wait and at its end.
        bool shownHalfway = false, shownAtEnd = false, lineAtEnd = false, pieceStayed = false;
        QPoint pictureAt;
        const auto serverWait = [&] {
            const hv::ServerWait wait;
            QEventLoop loop;
            QTimer::singleShot(waitMs / 2, &loop, [&] {
                shownHalfway = picture->isVisible();
                pictureAt = picture->geometry().center();
            });
            QTimer::singleShot(waitMs, &loop, [&] {
                shownAtEnd = picture->isVisible();
                lineAtEnd = window->RichTextBox1()->Text().contains(waitLine);
                pieceStayed = pieceAt(sq("e2")) == QLatin1String("Wp") && pieceAt(sq("e4")).isEmpty();
                loop.quit();
            });
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        };
        const auto drag = [&] {
            QTest::mousePress(from, Qt::LeftButton);
            QTest::mouseMove(window->imgPiece(sq("e3")));
            QTest::mouseMove(to);
            QTest::mouseRelease(to, Qt::LeftButton);
        };
        if (duringStatement) {
            // The drop reaches the board through an event loop that takes
            // input inside the statement's wait.
            QTimer::singleShot(0, drag);
            serverWait();
        } else {
            hv::SetGameCommandSender([&](hv::SocketElement*, int, bool, const QString&, const QString& parameter) {
                serverWait();
                sent.append({0, parameter, QString()});
                return hv::CommandSend::Sent;
            });
            drag();
        }
        QVERIFY(shownHalfway);
        QVERIFY(shownAtEnd);
        QVERIFY2((pictureAt - dropPoint).manhattanLength() <= 2, "the picture stands where the piece was dropped");
        QVERIFY(pieceStayed);
        QCOMPARE(lineAtEnd, line);
        QTRY_COMPARE(sent.size(), 1);
        QCOMPARE(sent[0].parameter, QStringLiteral("52,36"));
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
        QTRY_VERIFY(!picture->isVisible());
        QCOMPARE(window->RichTextBox1()->Text().count(waitLine), line ? 1 : 0);
    }

    // Every process of the PostgreSQL main server stopped, default
    // time-outs: once a periodic read has found the server away, a press on
    // one of the user's pieces, posted as the window system posts it while a
    // periodic read is due, starts the drag at once and the picture follows
    // the pointer; it never waits for a read's statement. The drop is made.
    void pressDuringServerOutageStartsTheDrag()
    {
#if !defined(HV_TEST_ENGINE_POSTGRESQL)
        QSKIP("a whole server's stop needs the PostgreSQL main server (test_boardinput_postgresql)");
#endif
        startMatch(false);
        auto* picture = window->findChild<QLabel*>(QStringLiteral("DragPicture"));
        hv::PictureBox* from = window->imgPiece(sq("e2"));
        hv::PictureBox* over = window->imgPiece(sq("e3"));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });
        tmrCommandListener_Timer();
        tmrCommandListener_Timer();
        QVERIFY(hv::MainServerFailing());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1); // the outage notice
        QTest::qWait(hv::OutageProbeInterval() + 100); // the next read is due

        QElapsedTimer clock;
        qint64 postedAt = -1;
        qint64 shownAt = -1;
        QPoint shownCentre;
        QTimer watch; // fires inside any wait too
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (shownAt < 0 && postedAt >= 0 && picture->isVisible()) {
                shownAt = clock.elapsed();
                shownCentre = picture->geometry().center();
            }
        });
        watch.start();
        clock.start();
        QTimer::singleShot(0, [] { tmrCommandListener_Timer(); });
        QTimer::singleShot(300, [&] {
            postedAt = clock.elapsed();
            hvtest::PostMouse(from, QEvent::MouseButtonPress);
            hvtest::PostMouse(over, QEvent::MouseMove, Qt::LeftButton);
        });
        QTRY_VERIFY_WITH_TIMEOUT(shownAt >= 0, 30000);
        qInfo("the drag's picture shown %lld ms after the press", qlonglong(shownAt - postedAt));
        QVERIFY2(shownAt - postedAt < 500, qPrintable(QString::number(shownAt - postedAt)));
        const QPoint pointer = picture->parentWidget()->mapFromGlobal(over->mapToGlobal(over->rect().center()));
        QVERIFY2((shownCentre - pointer).manhattanLength() <= 2, "the picture follows the pointer");

        hvtest::PostMouse(over, QEvent::MouseButtonRelease);
        QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 1, 30000);
        QCOMPARE(sent[0].parameter, QStringLiteral("52,44"));
        QCOMPARE(pieceAt(sq("e3")), QStringLiteral("Wp"));
    }

    // Against the computer during the same stop, once the outage is found:
    // the engine's reply asks the main server for no recorded move, whose
    // read would hold the user's input for all of its attempts; it comes at
    // once, and no wait for the server is under way meanwhile.
    void engineRepliesDuringServerOutage()
    {
#if !defined(HV_TEST_ENGINE_POSTGRESQL)
        QSKIP("a whole server's stop needs the PostgreSQL main server (test_boardinput_postgresql)");
#endif
        startMatch(true);
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });
        tmrCommandListener_Timer();
        QVERIFY(hv::MainServerFailing());

        bool waited = false;
        QTimer watch; // fires inside any wait too
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] { waited = waited || hv::ServerWait::Active(); });
        watch.start();
        dragE2E4AndSeeTheReplyWithin(2000);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!waited);
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
    }

    // Against the computer, a move made one second into the same stop,
    // before any periodic read has found the server away: the reply reads
    // the recorded moves in one short attempt and comes within two seconds,
    // and the read that got no answer opens no box (it held the user's
    // input for all of the runner's attempts, then showed one).
    void computerRepliesInTheFirstSecondsOfAnOutage()
    {
#if !defined(HV_TEST_ENGINE_POSTGRESQL)
        QSKIP("a whole server's stop needs the PostgreSQL main server (test_boardinput_postgresql)");
#endif
        startMatch(true);
        hvtest::Boxes::Clear();
        hvtest::ServerStall stall;
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([&stall] { stall.Resume(); });
        QTest::qWait(1000);
        QVERIFY(!hv::MainServerFailing());

        dragE2E4AndSeeTheReplyWithin(2000);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("Wp"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        QVERIFY(gGame);
    }

    // A press and release without moving is a click: the targets flash blue
    // and get their own colours back; nothing moves.
    void clickFlashesTargets()
    {
        startMatch(false);
        int during36 = -1, during44 = -1, during28 = -1;
        sDuringPauses << [&] {
            during36 = window->SquareBackColor(sq("e4"));
            during44 = window->SquareBackColor(sq("e3"));
            during28 = window->SquareBackColor(sq("e5"));
        };
        QTest::mouseClick(window->imgPiece(sq("e2")), Qt::LeftButton);
        QCOMPARE(sPauses, QVector<int>{1});

        QCOMPARE(during36, hv::kFlashBlue);
        QCOMPARE(during44, hv::kFlashBlue);
        QCOMPARE(during28, hv::SquareOwnColor(sq("e5")));
        for (int i = 0; i < 64; ++i)
            QCOMPARE(window->SquareBackColor(i), hv::SquareOwnColor(i));
        QVERIFY(sent.isEmpty());
        QCOMPARE(pieceAt(sq("e2")), QStringLiteral("Wp"));
    }

    // Flashes inside flashes: every square ends with its own colour.
    void overlappingFlashes()
    {
        startMatch(false);
        int inner = -1;
        sDuringPauses << [&] { imgPiece_DragOver(sq("e2"), sq("e3")); } // red over the click's blue
                      << [&] { inner = window->SquareBackColor(sq("e3")); };
        imgPiece_Click(sq("e2"));
        QCOMPARE(sPauses, QVector<int>({1, 1}));
        QCOMPARE(inner, hv::kFlashRed);
        for (int i = 0; i < 64; ++i)
            QCOMPARE(window->SquareBackColor(i), hv::SquareOwnColor(i));

        sPauses.clear();
        sDuringPauses << [&] { imgPiece_Click(sq("g1")); };
        imgPiece_DragOver(sq("g1"), sq("f3"));
        QCOMPARE(sPauses, QVector<int>({1, 1}));
        for (int i = 0; i < 64; ++i)
            QCOMPARE(window->SquareBackColor(i), hv::SquareOwnColor(i));
    }

    // The drag-over flash: only for the player's own piece, not in
    // single-player.
    void dragOverFlash_data()
    {
        QTest::addColumn<bool>("singlePlayer");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("flashes");
        QTest::newRow("own piece") << false << sq("e2") << true;
        QTest::newRow("single-player") << true << sq("e2") << false;
        QTest::newRow("opponent's piece") << false << sq("e7") << false;
        QTest::newRow("empty square") << false << sq("e4") << false;
    }

    void dragOverFlash()
    {
        QFETCH(bool, singlePlayer);
        QFETCH(int, from);
        QFETCH(bool, flashes);
        startMatch(singlePlayer);
        const int over = sq("d5");
        int during = -1;
        sDuringPauses << [&] { during = window->SquareBackColor(over); };
        imgPiece_DragOver(from, over);
        QCOMPARE(sPauses, flashes ? QVector<int>{1} : QVector<int>{});
        QCOMPARE(during, flashes ? hv::kFlashRed : -1);
        QCOMPARE(window->SquareBackColor(over), hv::SquareOwnColor(over));
    }

    void squareColoursMatchTheBoard()
    {
        window->InitializeGameBoard();
        for (int i = 0; i < 64; ++i)
            QCOMPARE(window->SquareBackColor(i), hv::SquareOwnColor(i));
    }

    void squareDescriptions_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("e4 empty") << sq("e4") << QStringLiteral("GAMESQUARE: E4") << QStringLiteral("UNOCCUPIED");
        QTest::newRow("a8 rook") << sq("a8") << QStringLiteral("GAMESQUARE: A8")
                                 << QStringLiteral("COLOR: Black\r\nPIECETYPE: Rook\r\n");
        QTest::newRow("e1 king") << sq("e1") << QStringLiteral("GAMESQUARE: E1")
                                 << QStringLiteral("COLOR: White\r\nPIECETYPE: King\r\n");
        QTest::newRow("h2 pawn") << sq("h2") << QStringLiteral("GAMESQUARE: H2")
                                 << QStringLiteral("COLOR: White\r\nPIECETYPE: Pawn\r\n");
    }

    // The square texts, and the tooltip update as the mouse moves over a square.
    void squareDescriptions()
    {
        QFETCH(int, index);
        QFETCH(QString, title);
        QFETCH(QString, text);
        startMatch(false);
        GameSquare& square = *gGameBoard->Squares()[index];
        QCOMPARE(GetSquareDescription(square), title);
        QCOMPARE(GetSquarePieceDescription(square), text);

        QStringList seen;
        hv::SetSquareTooltipUpdater([&](int i, const QString& t, const QString& x, int fore, int back) {
            seen << QStringLiteral("%1|%2|%3|%4|%5").arg(i).arg(t, x).arg(fore).arg(back);
        });
        QTest::mouseMove(window->imgPiece(index));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), QStringLiteral("%1|%2|%3|%4|%5").arg(index).arg(title, text).arg(16777215).arg(16711680));
    }

    void squareDescriptionOutsideTheBoard()
    {
        GameSquare square; // file 0
        QCOMPARE(GetSquareDescription(square), QString());
    }

    void clocks()
    {
        startMatch(false);
        gMoveTimer->SetStartedAgo(65000);
        tmrMove_Timer();
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("lblMoveTimer"))->text(), QStringLiteral("Move: 00:01:05"));
        gGameTimer->SetStartedAgo(3600 * 1000 + 2000);
        // The timer itself writes the game clock within its one-second interval.
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QLabel*>(QStringLiteral("lblGameTimer"))
                                     ->text()
                                     .startsWith(QStringLiteral("Game: 01:00:0")),
                                 1500);
    }
};

HV_TEST_MAIN(TestBoardInput)
#include "test_boardinput.moc"
