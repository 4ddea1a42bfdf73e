// What the opponent announces about the user's king: a check, checkmate or
// stalemate counts only when it stands on the user's own board, whether it
// comes after the move it follows or before it (relay rows written in one
// second may be read in either order); one that does not stand is ignored
// with one red line and the match goes on.
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "MainServerFixture.h"
#include "MatchFixture.h"
#include "PeerLink.h"
#include "PeerReports.h"
#include "Sound.h"
#include "TestSupport.h"
#include "modChess.h"

using hvtest::MatchFixture;
using I = hv::MainSurface::Indicator;
using T = hv::MainSurface::Timer;

namespace {
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Moves a piece on the board on screen as the user's earlier moves would have.
void shiftPiece(int from, int to)
{
    const auto source = gGameBoard->Squares().at(from)->Piece();
    const auto target = gGameBoard->Squares().at(to)->Piece();
    target->SetPieceType(source->PieceType());
    target->SetPieceColor(source->PieceColor());
    target->SetPieceName(source->PieceName());
    target->SetIsFirstMove(false);
    MatchFixture::ClearSquare(from);
}

// Black (the user) after 1.e4 f6 with g7-g5 when `mate` (then Qd1-h5 mates)
// or without it (then Qd1-h5 is check, answered by g7-g6).
void userPlayedIntoQueenCheck(bool mate)
{
    shiftPiece(52, 36); // e2-e4
    shiftPiece(13, 21); // f7-f6
    if (mate) {
        shiftPiece(51, 35); // d2-d4
        shiftPiece(14, 30); // g7-g5
    }
}

// Black's king alone on h8, White's king on f7 and queen on g1: Qg1-g6 leaves
// Black no move without being in check.
void userKingAloneInTheCorner()
{
    for (int i = 0; i < 64; ++i)
        if (i != 60)
            MatchFixture::ClearSquare(i);
    shiftPiece(60, 13); // the white king to f7
    const auto king = gGameBoard->Squares().at(7)->Piece();
    king->SetPieceType(6);
    king->SetPieceColor(0);
    king->SetPieceName(QStringLiteral("King"));
    const auto queen = gGameBoard->Squares().at(62)->Piece();
    queen->SetPieceType(5);
    queen->SetPieceColor(1);
    queen->SetPieceName(QStringLiteral("Queen"));
}
} // namespace

class TestKingClaims : public QObject {
    Q_OBJECT

    std::unique_ptr<MatchFixture> f;
    hv::UserProfilePtr bob;

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void init()
    {
        f = std::make_unique<MatchFixture>();
        bob = f->SeedPlayer(QStringLiteral("Bob"), QStringLiteral("Awaiting A Challenge"));
        hvtest::Boxes::Clear();
        hv::ResetPeerReports(); // each case's peer may write its one line
    }

    void cleanup() { f.reset(); }

    // A check that stands on the board shows; a move and its check arrive in
    // either order (relay rows written in one second may be read either way).
    void checkShowsTheLabel_data()
    {
        QTest::addColumn<bool>("checkFirst");
        QTest::newRow("move, then check") << false;
        QTest::newRow("check, then move") << true;
    }

    void checkShowsTheLabel()
    {
        QFETCH(bool, checkFirst);
        f->StartAsBlack(bob);
        userPlayedIntoQueenCheck(false);
        const auto check = MatchFixture::Command(gcCheck, {}, &f->link);
        const auto move = MatchFixture::Command(gcMovePiece, QStringLiteral("59,31"), &f->link);
        MatchFixture::Dispatch(checkFirst ? check : move);
        MatchFixture::Dispatch(checkFirst ? move : check);
        QVERIFY(f->surface.IndicatorVisible(I::lblCheck));
        QVERIFY(gInCheck);
        QVERIFY(gMyTurn);
        QCOMPARE(f->LinesIn(kRed), 0);
    }

    void matchEndsOnTheReceivingSide_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("claimFirst");
        QTest::newRow("checkmate") << gcCheckMate << false;
        QTest::newRow("checkmate read before its move") << gcCheckMate << true;
        QTest::newRow("stalemate") << gcStaleMate << false;
        QTest::newRow("stalemate read before its move") << gcStaleMate << true;
    }

    void matchEndsOnTheReceivingSide()
    {
        QFETCH(int, type);
        QFETCH(bool, claimFirst);
        const bool checkMate = type == gcCheckMate;
        f->StartAsBlack(bob);
        if (checkMate)
            userPlayedIntoQueenCheck(true);
        else
            userKingAloneInTheCorner();
        const auto claim = MatchFixture::Command(type, {}, &f->link);
        const auto move = MatchFixture::Command(gcMovePiece, checkMate ? QStringLiteral("59,31") : QStringLiteral("62,22"),
                                                &f->link);
        MatchFixture::Dispatch(claimFirst ? claim : move);
        const int rows = MatchFixture::ResultRowCount();
        MatchFixture::Dispatch(claimFirst ? move : claim);
        const QStringList board = MatchFixture::Board();

        QVERIFY(!gGame);
        QVERIFY(!gMyTurn);
        QCOMPARE(MatchFixture::PieceAt(checkMate ? 31 : 22), QStringLiteral("Wq"));
        QCOMPARE(f->surface.IndicatorVisible(I::picCheckMate), checkMate);
        QCOMPARE(f->surface.IndicatorVisible(I::picStaleMate), !checkMate);
        QVERIFY(!f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!f->surface.IndicatorVisible(I::imgConcede));
        QVERIFY(!f->surface.TimerEnabled(T::tmrGame) && !f->surface.TimerEnabled(T::tmrMove));
        QVERIFY(!f->surface.SquareEnabled(0) && !f->surface.SquareEnabled(63));
        QCOMPARE(MatchFixture::Board(), board); // the final position stays
        QCOMPARE(MatchFixture::ResultRowCount(), rows); // the mover's client writes the row
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Online"));
        QCOMPARE(f->surface.status, QStringLiteral("Online"));
        QCOMPARE(f->ColourOf(QStringLiteral("Updated ") + f->me->UniqueUserName + QStringLiteral("'s status to Online.")),
                 kBlue);
        QCOMPARE(f->LinesIn(kRed), 0);
    }

    // A check, checkmate or stalemate that the board does not show is ignored
    // with one red line, whether it comes after the move or before it; the
    // match goes on and the user keeps the right to castle.
    void claimsThatDoNotStandAreIgnored_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("claimFirst");
        QTest::newRow("check") << gcCheck << false;
        QTest::newRow("checkmate") << gcCheckMate << false;
        QTest::newRow("stalemate") << gcStaleMate << false;
        QTest::newRow("check before the move") << gcCheck << true;
        QTest::newRow("checkmate before the move") << gcCheckMate << true;
        QTest::newRow("stalemate before the move") << gcStaleMate << true;
    }

    void claimsThatDoNotStandAreIgnored()
    {
        QFETCH(int, type);
        QFETCH(bool, claimFirst);
        f->StartAsBlack(bob);
        const auto game = gGame;
        const auto claim = MatchFixture::Command(type, {}, &f->link);
        const auto move = MatchFixture::Command(gcMovePiece, QStringLiteral("52,36"), &f->link);
        MatchFixture::Dispatch(claimFirst ? claim : move);
        QCOMPARE(f->LinesIn(kRed), 0); // a claim before its move waits for it
        MatchFixture::Dispatch(claimFirst ? move : claim);

        QCOMPARE(gGame, game);
        QVERIFY(gMyTurn);
        QVERIFY(!gInCheck);
        QVERIFY(f->surface.IndicatorVisible(I::picYourMOve));
        QVERIFY(!f->surface.IndicatorVisible(I::lblCheck));
        QVERIFY(!f->surface.IndicatorVisible(I::picCheckMate));
        QVERIFY(!f->surface.IndicatorVisible(I::picStaleMate));
        QVERIFY(f->surface.TimerEnabled(T::tmrMove));
        QCOMPARE(MatchFixture::StatusRow(f->me->UniqueID), QStringLiteral("Playing In A Match"));
        QCOMPARE(f->LinesIn(kRed), 1);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestKingClaims)
#include "test_king_claims.moc"
