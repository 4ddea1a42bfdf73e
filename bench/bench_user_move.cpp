// One whole user move against the engine on the real main window (offscreen),
// sounds off: the drop's gate and validation, carrying the move out with its
// end-of-match tests, then the engine's reply chosen (recorded moves looked up
// in an embedded main server holding 100 000 of them) and carried out, and the
// turn handed back.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_user_move
//   build-bench/bench/bench_user_move
#include "BenchFixture.h"
#include "BoardInput.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameTimer.h"
#include "ImageList.h"
#include "ListViewModel.h"
#include "UserProfile.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace hvbench;

frmMain* sWindow = nullptr;

void BM_UserMove(benchmark::State& state)
{
    frmMain& window = *sWindow;
    const int from = SquareIndex(QStringLiteral("f3"));
    const int to = SquareIndex(QStringLiteral("g5"));
    // Each square shows its piece's picture, as after a real set-up.
    const auto show = [&window](int index, GamePiece& p) {
        const QString colour = p.PieceColor() == 1 ? QStringLiteral("W") : QStringLiteral("B");
        p.SetImage(p.PieceType() == 0 ? QPixmap() : *window.imgPieces()->Picture(colour + p.PieceName()));
        window.SetSquarePicture(index, p.Image());
    };
    for (auto _ : state) {
        state.PauseTiming();
        SetPosition(kMiddleGame, show); // White to move
        window.lsvMoveList()->Clear();
        gMyTurn = true;
        state.ResumeTiming();

        imgPiece_DragDrop(from, to);

        state.PauseTiming();
        // The knight left f3, the engine answered and the turn came back.
        if (!gGame || !gMyTurn || gGameBoard->Squares()[from]->Piece()->PieceType() != 0 ||
            window.lsvMoveList()->Count() != 2) {
            state.SkipWithError("the move and its reply were not both carried out");
            break;
        }
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchApp app(argc, argv);
    frmMain window;
    sWindow = &window;
    hv::mainSurface = &window;
    window.show();

    auto me = std::make_shared<UserProfile>();
    me->UniqueID = CreateGUID();
    me->UniqueUserName = QStringLiteral("Bench");
    gMyProfile = me;
    auto engine = std::make_shared<UserProfile>();
    engine->UniqueID = EngineAccountIDs::GameEngine;
    engine->UniqueUserName = QStringLiteral("HVGameEngine");
    gOpponentProfile = engine;
    gGame = std::make_shared<Game>();
    gSinglePlayer = true;
    gGame->InitSinglePlayer(engine->UniqueUserName, me->UniqueUserName, {}, {}, nullptr, &window, 1);
    gGameResult = std::make_shared<GameResult>();
    gGameResult->SetUniqueID(CreateGUID());
    gGameTimer = std::make_shared<GameTimer>();
    gMoveTimer = std::make_shared<MoveTimer>();
    FillStrategies(100000);

    benchmark::RegisterBenchmark("UserMove/WithEngineReply", BM_UserMove)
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
