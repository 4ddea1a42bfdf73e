// The local move on the recording surface: a move whose command does not go
// out stays off the board, the turn and its indicators follow the match's
// turn, and "Your Move!" is gone before an end picture shows.
#include "Challenge.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameTimer.h"
#include "LocalMove.h"
#include "MainServerFixture.h"
#include "MatchEnd.h"
#include "MatchFixture.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "PeerLink.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modChess.h"

using hvtest::MatchFixture;
using I = hv::MainSurface::Indicator;

class TestLocalMove : public QObject {
    Q_OBJECT

    std::unique_ptr<MatchFixture> f;
    hv::UserProfilePtr bob;
    QList<int> sentTypes;
    bool refuse = false;             // the sender reports every command as not sent
    bool yourMoveAtCheckMate = true; // picYourMOve when the checkmate command went out

    void installSender()
    {
        hv::SetGameCommandSender([this](hv::SocketElement*, int type, bool, const QString&, const QString&) {
            if (type == gcCheckMate)
                yourMoveAtCheckMate = f->surface.IndicatorVisible(I::picYourMOve);
            if (refuse)
                return hv::CommandSend::NotSent;
            sentTypes << type;
            return hv::CommandSend::Sent;
        });
    }

    // The user as White over a link (or through the relay), with the turn.
    void startAsWhite(bool relayed)
    {
        f->StartAsWhite(bob, relayed);
        f->me->BehindFirewall = relayed;
        hv::MatchTurn::Start(gGame, true);
        installSender();
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void init()
    {
        f = std::make_unique<MatchFixture>();
        bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Playing In A Match"));
        f->AddAndSelectContact(bob);
        sentTypes.clear();
        refuse = false;
        yourMoveAtCheckMate = true;
        hvtest::Boxes::Clear();
    }

    void cleanup()
    {
        f->me->BehindFirewall = false;
        f.reset();
    }

    // The move's command does not go out: the board, the move list, the
    // counts, the first-move flag, the clock and the turn stay as they were.
    // Through the relay one red line says so and the same move goes out once
    // the sender works again; over a link the failed send has closed the
    // link, so the user reads the lost link's line, may concede, and every
    // later drop is refused with that line without a send.
    void moveNotSentIsTakenBack_data()
    {
        QTest::addColumn<bool>("relayed");
        QTest::newRow("link") << false;
        QTest::newRow("relay") << true;
    }
    void moveNotSentIsTakenBack()
    {
        QFETCH(bool, relayed);
        startAsWhite(relayed);
        const QStringList board = MatchFixture::Board();
        const auto clock = gMoveTimer;
        const double moves = gGameResult->Player1GameMoves();
        refuse = true;

        hv::PlayLocalMove(52, 36); // e2-e4

        QCOMPARE(MatchFixture::Board(), board);
        QCOMPARE(f->surface.moveList.Lines(), QStringList());
        QCOMPARE(gGameResult->Player1GameMoves(), moves);
        QVERIFY(gGameBoard->Squares().at(52)->Piece()->IsFirstMove());
        QCOMPARE(gMoveTimer, clock);
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(f->surface.SquareEnabled(52));
        const QString line = relayed
                                 ? QStringLiteral("Your move could not be sent to Bob.  It was taken back; you can make "
                                                  "it again.")
                                 : QStringLiteral("The connection to Bob was lost.");
        QCOMPARE(hvtest::LastOf(f->Lines()), line);
        QCOMPARE(f->ColourOf(line), QColor(255, 0, 0));
        QVERIFY(!f->Lines().join(QLatin1Char('\n')).contains(relayed ? QStringLiteral("was lost")
                                                                        : QStringLiteral("taken back")));

        refuse = false;
        const int lines = int(f->Lines().size());
        hv::PlayLocalMove(52, 36);
        if (!relayed) {
            QCOMPARE(sentTypes, QList<int>());
            QCOMPARE(MatchFixture::Board(), board);
            QCOMPARE(f->Lines().size(), lines + 1);
            QCOMPARE(f->Lines().last(), line);
            QVERIFY(gMyTurn);
            QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
            QVERIFY(f->surface.SquareEnabled(52));
            return;
        }
        QCOMPARE(sentTypes, QList<int>{gcMovePiece});
        QCOMPARE(MatchFixture::PieceAt(36), QStringLiteral("Wp"));
        QVERIFY(!gMyTurn);
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(gMoveTimer != clock);
    }

    // The link closed before the drop: nothing is sent over it, the board
    // stays, the lost link's line comes again for each drop, and the
    // concession image stays offered on either turn.
    void dropAfterLostLink()
    {
        startAsWhite(false);
        hv::PlayLocalMove(52, 36);
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("12,28"), &f->link));
        QVERIFY(gMyTurn);
        sentTypes.clear();
        hv::MatchTurn::SetMatchLinkLost();
        hv::MatchTurn::OpponentLost();
        const QStringList board = MatchFixture::Board();
        const int lines = int(f->Lines().size());

        hv::PlayLocalMove(51, 35); // d2-d4
        hv::PlayLocalMove(62, 45); // g1-f3

        QCOMPARE(sentTypes, QList<int>());
        QCOMPARE(MatchFixture::Board(), board);
        QCOMPARE(f->Lines().mid(lines), QStringList(2, QStringLiteral("The connection to Bob was lost.")));
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(f->surface.SquareEnabled(51));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The concession image on every own turn, never on the opponent's, and
    // on either turn once the link is lost.
    void concedeFollowsTheTurn()
    {
        startAsWhite(false);
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        hv::PlayLocalMove(52, 36);
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        hv::PlayLocalMove(51, 35); // not the user's turn: refused, still hidden
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("12,28"), &f->link));
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        hv::PlayLocalMove(62, 45);
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));

        hv::MatchTurn::SetMatchLinkLost();
        hv::MatchTurn::OpponentLost();
        QVERIFY(!gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::imgConcede));
        QCOMPARE(hvtest::LastOf(f->Lines()), QStringLiteral("The connection to Bob was lost."));
    }

    // The user mates (as Black, the fool's mate): "Your Move!" is hidden
    // before the checkmate picture shows, and neither it nor the concession
    // image stands beside it afterwards.
    void matingMoveHidesYourMoveFirst()
    {
        installSender();
        f->StartAsBlack(bob);
        installSender();
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("53,45"), &f->link));
        hv::PlayLocalMove(12, 28);
        MatchFixture::Dispatch(MatchFixture::Command(gcMovePiece, QStringLiteral("54,38"), &f->link));
        QVERIFY(gMyTurn);
        QVERIFY(f->surface.IndicatorVisible(I::picYourMOve));

        hv::PlayLocalMove(3, 39); // Qd8-h4 mate

        QVERIFY(sentTypes.contains(gcCheckMate));
        QVERIFY(!yourMoveAtCheckMate);
        QVERIFY(!gGame);
        QVERIFY(f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!gMyTurn);
    }
};

HV_TEST_MAIN(TestLocalMove)
#include "test_localmove.moc"
