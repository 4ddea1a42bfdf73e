// The rules' running times: the legal targets of one side, one move
// validation and a checkmate test after a checking move, with the debug log on
// as the program runs them; one board copy; and move counting (perft) through
// the legal-move calculations the game uses, with the debug log off and on
// (the difference is the log's share).
#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameMove.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "MessageService.h"
#include "RulesFixture.h"
#include "modChess.h"
#include "modChessRules.h"
#include "modFileStuff.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace rulestest;

namespace {
// White has just played Bxf7+ (29 pieces); Black escapes with Ke7.
const QString kCheck = QStringLiteral("rn1qkbnr/ppp2B1p/3p2p1/4N3/4P3/2N5/PPPP1PPP/R1BbK2R b KQkq");

FakeSurface* surface = nullptr;

void keepLogSmall()
{
    // The log grows by every calculation; start each batch with a fresh file
    // so that the figures do not depend on how long the run has been.
    QFile::remove(hv::LogPath());
}

void BM_AllTargetsOfOneSide(benchmark::State& state)
{
    StartMatch(*surface, 1);
    const auto board = FromFen(kStartFen);
    Show(board);
    const auto squares = board->Squares();
    keepLogSmall();
    int targets = 0;
    for (auto _ : state) {
        targets = 0;
        for (const auto& square : squares) {
            const auto piece = square->Piece();
            if (piece->PieceColor() != 1)
                continue;
            piece->CalculateAllValidMoves(square, board);
            targets += int(piece->AllValidMoves().size());
        }
    }
    state.counters["targets"] = targets;
}
BENCHMARK(BM_AllTargetsOfOneSide)->Unit(benchmark::kMillisecond);

void BM_GameMoveInit(benchmark::State& state)
{
    StartMatch(*surface, 1);
    const auto board = FromFen(kStartFen);
    Show(board);
    const auto from = At(board, "e2");
    const auto to = At(board, "e4");
    keepLogSmall();
    bool valid = false;
    for (auto _ : state) {
        from->Piece()->SetIsFirstMove(true); // validation clears it
        GameMove move;
        move.Init(from, to);
        valid = move.IsValidMove();
    }
    if (!valid)
        state.SkipWithError("e2-e4 was not accepted");
}
BENCHMARK(BM_GameMoveInit)->Unit(benchmark::kMillisecond);

void BM_CheckmateTestAfterCheck(benchmark::State& state)
{
    StartMatch(*surface, 1);
    const auto board = FromFen(kCheck);
    Show(board);
    const auto attacker = At(board, "f7");
    keepLogSmall();
    bool mate = true;
    for (auto _ : state)
        mate = PutsOpponentsKingInCheckMate_FromWhereItIs(attacker);
    if (mate)
        state.SkipWithError("not mate: the king escapes to e7");
}
BENCHMARK(BM_CheckmateTestAfterCheck)->Unit(benchmark::kMillisecond);

void BM_BoardCopy(benchmark::State& state)
{
    const auto board = FromFen(kStartFen);
    for (auto _ : state) {
        auto copy = board->CloneGameBoard();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_BoardCopy)->Unit(benchmark::kMicrosecond);

// Castling on both sides, pins, many captures: a middle game.
const QString kMiddleGame = QStringLiteral("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq");

// Leaf positions per second from a position to depth state.range(1), with
// the debug log on (range(2) = 1) or off.
void BM_Perft(benchmark::State& state)
{
    const QString fen = state.range(0) == 0 ? kStartFen : kMiddleGame;
    const int depth = int(state.range(1));
    const bool log = state.range(2) != 0;
    StartMatch(*surface, 1);
    int side = 1;
    const auto board = FromFen(fen, &side);
    hv::SetDebugLogEnabled(log);
    qint64 nodes = 0;
    for (auto _ : state) {
        keepLogSmall();
        nodes += SystemPerft(board, side, depth);
    }
    hv::SetDebugLogEnabled(true);
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Perft)
    ->ArgNames({"middle", "depth", "log"})
    ->Args({0, 3, 0})
    ->Args({0, 4, 0})
    ->Args({1, 3, 0})
    ->Args({0, 3, 1})
    ->Args({1, 3, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Everything the program writes (the debug log) goes to a throw-away folder.
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", root.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", root.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    hv::MessageService::setResponder([](const hv::BoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
        return hv::BoxAnswer::Ok;
    });
    FakeSurface fake;
    hv::mainSurface = &fake;
    surface = &fake;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gGame.reset();
    return 0;
}
