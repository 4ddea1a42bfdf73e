// One reply of the engine in a middle-game position: Black's legal moves are
// built, the recorded moves for the position are looked up in an embedded main
// server holding 100 000 of them, the candidates are rated and one is drawn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_engine_reply
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_engine_reply
#include "BenchFixture.h"
#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GameStrategy.h"
#include "modChess.h"
#include "modFunctions.h"

#include <cstdio>
#include <benchmark/benchmark.h>

namespace {

using namespace hvbench;

void BM_EngineReply(benchmark::State& state, bool recorded)
{
    SetPosition(kMiddleGame); // Black to move
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVSTRATEGIES WHERE MatchUniqueID = ?"), {QStringLiteral("{ONE}")});
    if (recorded) {
        GameStrategy().SaveGameStrategyToMainServer(gGameBoard, QStringLiteral("{ONE}"), QStringLiteral("{ONE}"), {},
                                                    QStringLiteral("21,36"));
        GameStrategy().SaveGameStrategyToMainServer(gGameBoard, QStringLiteral("{ONE}"), QStringLiteral("{ONE}"), {},
                                                    QStringLiteral("8,16"));
    }
    {
        const QString reply = GetHighestRatedGameMove(hv::CalculateCandidateMoves(0), EngineAccountIDs::GameEngine, 0);
        const bool isRecorded = reply == QLatin1String("21,36") || reply == QLatin1String("8,16");
        if (reply.isEmpty() || (recorded && !isRecorded))
            state.SkipWithError("unexpected reply");
    }
    for (auto _ : state) {
        const QStringList candidates = hv::CalculateCandidateMoves(0);
        const QString reply = GetHighestRatedGameMove(candidates, EngineAccountIDs::GameEngine, 0);
        benchmark::DoNotOptimize(reply);
        if (reply.isEmpty())
            state.SkipWithError("no reply");
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchApp app(argc, argv);
    FakeSurface surface;
    surface.FillPieceImages();
    hv::mainSurface = &surface;
    gGame = std::make_shared<Game>();
    gGame->InitSinglePlayer(QStringLiteral("HVGameEngine"), QStringLiteral("Bench"), {}, {}, nullptr, &surface, 1);
    FillStrategies(100000);
    {
        const auto rs = RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVSTRATEGIES"));
        rs->MoveFirst();
        if (rs->Fields(0).toInt() != 100000) {
            fprintf(stderr, "the strategy table holds %d rows, not 100000\n", rs->Fields(0).toInt());
            return 1;
        }
    }

    benchmark::RegisterBenchmark("EngineReply/NothingRecorded", BM_EngineReply, false)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("EngineReply/Recorded", BM_EngineReply, true)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gGame.reset();
    gGameBoard.reset();
    hv::mainSurface = nullptr;
    return 0;
}
