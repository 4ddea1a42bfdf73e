// The real window, offscreen, while the PostgreSQL main server stalls: the
// process of the link's session is stopped, as a stalled machine would leave
// it. What the user does on the board during the wait is carried out when the
// wait ends (never inside the statement, never lost), the busy cursor shows
// once the wait has lasted half a second, a drag-over flash gets its colour
// back on time, and a failed statement's box says what failed without the
// statement.
#include "BoardInput.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameTimer.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "PeerLink.h"
#include "PictureBox.h"
#include "Sound.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"
#include "Wait.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>


using hvtest::MainServerFixture;
using I = hv::MainSurface::Indicator;

namespace {

int sq(const char* name) { return (8 - (name[1] - '0')) * 8 + (name[0] - 'a'); }

bool busyCursorShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace

class TestServerWait : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> window;
    QStringList sent;

    QString pieceAt(int index) const
    {
        const GamePiece& p = *gGameBoard->Squares()[index]->Piece();
        if (p.PieceType() == 0)
            return QString();
        return QStringLiteral("%1%2").arg(p.PieceColor() == 1 ? QLatin1Char('W') : QLatin1Char('B')).arg(p.PieceType());
    }

    // A network match over a direct link: the user plays White and moves first.
    void startNetworkMatch()
    {
        auto me = std::make_shared<UserProfile>();
        me->UniqueID = CreateGUID();
        me->UniqueUserName = QStringLiteral("Waiting %1").arg(me->UniqueID.mid(1, 8));
        auto opponent = std::make_shared<UserProfile>();
        opponent->UniqueID = CreateGUID();
        opponent->UniqueUserName = QStringLiteral("Opponent");
        gMyProfile = me;
        gOpponentProfile = opponent;
        gGame = std::make_shared<Game>();
        gSinglePlayer = false;
        gGame->Init(opponent->UniqueUserName, me->UniqueUserName, {}, {}, nullptr, window.get(), 1, false);
        QVERIFY(gGameBoard && gGameBoard->HasSquares());
        auto result = std::make_shared<GameResult>();
        result->SetUniqueID(CreateGUID());
        result->SetGameStartTime(QDateTime::currentDateTime());
        result->SetPlayer1UniqueID(me->UniqueID);
        result->SetPlayer2UniqueID(opponent->UniqueID);
        gGameResult = result;
        hv::SetMatchEnding(hv::MatchEnding::None, window.get());
        gMyTurn = true;
        gGameTimer = std::make_shared<GameTimer>();
        gMoveTimer = std::make_shared<MoveTimer>();
        window->SetIndicatorVisible(I::picYourMOve, true);
        window->SetIndicatorVisible(I::imgConcede, true);
        sent.clear(); // the match's set-up command
    }

    hvtest::ServerStall stall;

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetProgramState();
        MainServerFixture::ClearWaits();
        MainServerFixture::UseEngine();
        // A stalled statement is cut after one second and the grace.
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
        sent.clear();
        hv::SetGameCommandSender(
            [this](hv::SocketElement*, int, bool, const QString&, const QString& parameter) {
                sent << parameter;
                return hv::CommandSend::Sent;
            });
    }

    void cleanup()
    {
        stall.Resume();
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
        hvtest::ResetProgramState();
        window.reset();
    }

    // A timer tick's statement stalls and then fails (new sessions refused).
    // A whole drag reaches the board inside the wait, as a box's event loop
    // would hand it over: the drop is made when the statement has ended, the
    // busy cursor shows meanwhile, and the box names what failed in words.
    void dropDuringStalledStatement()
    {
        startNetworkMatch();
        HV_STALL_OR_SKIP(stall, true);
        const QString statement =
            QStringLiteral("INSERT INTO T_HVGAMECOMMANDS (CommandUniqueID, MatchUniqueID, PlayerUniqueID, DateTime, "
                           "CommandTxt, RecipientUniqueID, AcceptedBln) VALUES (?, ?, ?, ?, ?, ?, 0)");
        const QString secret = QStringLiteral("|-MP-|secret-command-text|-MP-|");

        bool busyDuring = false;
        int sentDuring = -1;
        QString e4During;
        QTimer::singleShot(200, this, [&] {
            QTest::mousePress(window->imgPiece(sq("e2")), Qt::LeftButton);
            QTest::mouseMove(window->imgPiece(sq("e3")));
            QTest::mouseMove(window->imgPiece(sq("e4")));
            QTest::mouseRelease(window->imgPiece(sq("e4")), Qt::LeftButton);
            sentDuring = int(sent.size());
            e4During = pieceAt(sq("e4"));
        });
        QTimer::singleShot(800, this, [&] { busyDuring = busyCursorShown(); });
        const int affected = RunSQLNoRecords(statement, {CreateGUID(), CreateGUID(), gMyProfile->UniqueID,
                                                         QStringLiteral("2026-12-14T22:00:00Z"), secret, CreateGUID()});
        const bool busyAfter = busyCursorShown();
        stall.Resume();

        QCOMPARE(affected, 0);
        QVERIFY(busyDuring);
        QVERIFY(!busyAfter);
        // Nothing of the drop ran inside the statement...
        QCOMPARE(sentDuring, 0);
        QCOMPARE(e4During, QString());
        // ...and it is made once the statement has ended.
        QTRY_COMPARE(sent, QStringList{QStringLiteral("52,36")});
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("W1"));
        QCOMPARE(pieceAt(sq("e2")), QString());
        QVERIFY(!gMyTurn);

        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        const QString box = hvtest::Boxes::Last();
        QVERIFY2(box.startsWith(QStringLiteral("There was an error in modFunctions - RunSQLNoRecords: -2147467259 The "
                                               "match command could not be saved: the main server cannot be reached")),
                 qPrintable(box));
        for (const QString& hidden : {QStringLiteral("INSERT"), QStringLiteral("T_HVGAMECOMMANDS"), secret})
            QVERIFY2(!box.contains(hidden, Qt::CaseInsensitive), qPrintable(box));
        const QString log = hvtest::ReadDebugLog();
        QVERIFY(log.contains(QStringLiteral(" | ") + statement));
        QVERIFY(!log.contains(secret));
        for (int i = 0; i < 64; ++i)
            QCOMPARE(window->SquareBackColor(i), hv::SquareOwnColor(i));
    }

    // The drag-over flash is under way when a tick's statement stalls inside
    // its pause: the square still gets its own colour back after about a
    // second, not when the statement ends; the drop that follows is made.
    void flashEndsDuringStalledStatement()
    {
        startNetworkMatch();
        HV_STALL_OR_SKIP(stall, false);
        const int over = sq("e3");
        int colourLate = -1;
        bool busyDuring = false;
        bool tickOk = false;
        QTimer::singleShot(300, this, [&] {
            // The tick: cut after its time-out, then run on a new session.
            auto rs = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
            tickOk = rs && rs->RecordCount() == 1;
        });
        QTimer::singleShot(1000, this, [&] { busyDuring = busyCursorShown(); });
        QTimer::singleShot(2200, this, [&] { colourLate = window->SquareBackColor(over); });
        QTest::mousePress(window->imgPiece(sq("e2")), Qt::LeftButton);
        QTest::mouseMove(window->imgPiece(over));
        stall.Resume();
        QVERIFY(tickOk);
        QVERIFY(busyDuring);
        QVERIFY(!busyCursorShown());
        QCOMPARE(colourLate, hv::SquareOwnColor(over));

        QTest::mouseMove(window->imgPiece(sq("e4")));
        QTest::mouseRelease(window->imgPiece(sq("e4")), Qt::LeftButton);
        QTRY_COMPARE(sent, QStringList{QStringLiteral("52,36")});
        for (int i = 0; i < 64; ++i)
            QCOMPARE(window->SquareBackColor(i), hv::SquareOwnColor(i));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestServerWait)
#include "test_server_wait.moc"
