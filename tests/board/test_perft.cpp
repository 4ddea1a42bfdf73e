// Move counting from known positions: the legal-move calculations of both
// sides, applied ply by ply, must find every legal move and no other.
#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "RulesFixture.h"
#include "TestSupport.h"
#include "modChess.h"

using namespace rulestest;

namespace {
// Castling on both sides, pins, many captures.
const QString kCastlingMiddleGame = QStringLiteral("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq");
// Rook and pawn ending with checks along ranks and files.
const QString kEnding = QStringLiteral("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w -");
// Promotions, castling rights on one side, checks.
const QString kPromotions = QStringLiteral("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq");
// Used only in the comparison with the reference generator, at depth 2 with the local player as
// White; no fixed count is checked for it here.
const QString kDiscovered = QStringLiteral("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ");
} // namespace

class TestPerft : public QObject {
    Q_OBJECT

    FakeSurface surface;

private slots:
    // The program state is reset before and after each row, so each row starts from the reset
    // state whatever the previous row left behind.
    void init() { hvtest::ResetProgramState(&surface); }
    void cleanup() { hvtest::ResetProgramState(&surface); }

    void startPosition_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<int>("depth");
        QTest::addColumn<qint64>("expected");
        // Each depth runs once with the local player as White (team 1) and once as Black (team 0),
        // so the system's counts are checked from both sides of the match.
        for (int team : {1, 0}) {
            const QString side = team == 1 ? "local White" : "local Black";
            // These are the known counts of legal move sequences from the start position: 20 after
            // one ply, 400 after two and 8902 after three.
            QTest::newRow(qPrintable(side + ", depth 1")) << team << 1 << qint64(20);
            QTest::newRow(qPrintable(side + ", depth 2")) << team << 2 << qint64(400);
            QTest::newRow(qPrintable(side + ", depth 3")) << team << 3 << qint64(8902);
        }
    }
    void startPosition()
    {
        QFETCH(int, team);
        QFETCH(int, depth);
        QFETCH(qint64, expected);
        StartMatch(surface, team);
        // The second argument is the side to move: 1, White, as in the start FEN. The count must
        // also raise no message box.
        QCOMPARE(SystemPerft(FromFen(kStartFen), 1, depth), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The reference generator is checked against known counts that involve
    // neither en passant nor under-promotion.
    void referenceGenerator_data()
    {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<int>("depth");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("start, depth 4") << kStartFen << 4 << qint64(197281);
        QTest::newRow("castling middle game, depth 1") << kCastlingMiddleGame << 1 << qint64(48);
        QTest::newRow("ending, depth 1") << kEnding << 1 << qint64(14);
        QTest::newRow("ending, depth 2") << kEnding << 2 << qint64(191);
        QTest::newRow("promotions, depth 1") << kPromotions << 1 << qint64(6);
    }
    void referenceGenerator()
    {
        QFETCH(QString, fen);
        QFETCH(int, depth);
        QFETCH(qint64, expected);
        // Only the reference generator runs here, with no match started, so these rows check the
        // counts that againstReference then uses as its expectation.
        QCOMPARE(ReferencePerft(fen, depth), expected);
    }

    void againstReference_data()
    {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<int>("team");
        QTest::addColumn<int>("depth");
        QTest::newRow("castling middle game, local White") << kCastlingMiddleGame << 1 << 2;
        QTest::newRow("castling middle game, local Black") << kCastlingMiddleGame << 0 << 2;
        // The same position with Black to move, while the local side stays White.
        QTest::newRow("castling middle game, Black to move")
            << QString(kCastlingMiddleGame).replace(" w ", " b ") << 1 << 2;
        QTest::newRow("ending") << kEnding << 1 << 3;
        QTest::newRow("promotions, local White") << kPromotions << 1 << 2;
        QTest::newRow("promotions, local Black") << kPromotions << 0 << 2;
        QTest::newRow("discovered") << kDiscovered << 1 << 2;
    }
    void againstReference()
    {
        QFETCH(QString, fen);
        QFETCH(int, team);
        QFETCH(int, depth);
        StartMatch(surface, team);
        // FromFen takes the side to move through this pointer, so the Black-to-move row counts
        // from Black's side; 1 is only the starting value.
        int side = 1;
        const auto board = FromFen(fen, &side);
        // Both counts start from the same FEN, so a missing or extra legal move at any ply changes
        // the system's total and fails the row.
        QCOMPARE(SystemPerft(board, side, depth), ReferencePerft(fen, depth));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestPerft)
#include "test_perft.moc"
