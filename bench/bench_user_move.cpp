// One whole user move against the engine on the real main window (offscreen),
// sounds off: the drop's gate and validation, carrying the move out with its
// end-of-match tests, then the engine's reply chosen (recorded moves looked up
// in an embedded main server holding 100 000 of them) and carried out, and the
// turn handed back.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_user_move
//   build-bench/bench/bench_user_move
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
#include "Settings.h"
#include "Sound.h"
#include "UserProfile.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

const char* kNames[] = {"", "Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};

// A middle game, White to move.
const QStringList kMiddleGame{"Wk g1", "Wq d2", "Wr a1", "Wr f1", "Wb c4", "Wn f3", "Wp a2", "Wp b2", "Wp c3",
                              "Wp e4", "Wp f2", "Wp g2", "Wp h3", "Bk g8", "Bq e7", "Br a8", "Br f8", "Bb e6",
                              "Bn c6", "Bn f6", "Bp a7", "Bp b7", "Bp c7", "Bp d6", "Bp e5", "Bp f7", "Bp g7",
                              "Bp h6"};

int indexOf(const QString& square) { return (8 - square.at(1).digitValue()) * 8 + (square.at(0).unicode() - 'a'); }

void setPosition(frmMain& window, const QStringList& pieces)
{
    const auto squares = gGameBoard->Squares();
    for (int i = 0; i < 64; ++i) {
        GamePiece& p = *squares[i]->Piece();
        p.SetPieceType(0);
        p.SetPieceColor(2);
        p.SetPieceName(QString());
        p.SetImage(QPixmap());
        p.SetIsFirstMove(false);
        window.SetSquarePicture(i, QPixmap());
    }
    for (const QString& entry : pieces) {
        const int index = indexOf(entry.mid(3, 2));
        const int type = QStringLiteral("pnbrqk").indexOf(entry.at(1)) + 1;
        const QString colour = entry.left(1);
        GamePiece& p = *squares[index]->Piece();
        p.SetPieceType(type);
        p.SetPieceColor(colour == QLatin1String("W") ? 1 : 0);
        p.SetPieceName(QString::fromLatin1(kNames[type]));
        p.SetImage(*window.imgPieces()->Picture(colour + QString::fromLatin1(kNames[type])));
        window.SetSquarePicture(index, p.Image());
    }
}

// Rows of random positions, written in one transaction.
void fillStrategies(int rows)
{
    QSqlDatabase db = GetOpenConnection();
    QString columns = QStringLiteral("MatchUniqueID, PlayerThatMovedUniqueID, TheMove, PositionKey");
    QString marks = QStringLiteral("?, ?, ?, ?");
    for (int n = 0; n < 64; ++n) {
        columns += QStringLiteral(", OBC_I") + QString::number(n);
        marks += QStringLiteral(", ?");
    }
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO T_HVSTRATEGIES (") + columns + QStringLiteral(") VALUES (") + marks +
              QLatin1Char(')'));
    QRandomGenerator rng(42);
    for (int r = 0; r < rows; ++r) {
        QString key;
        QStringList cells;
        for (int n = 0; n < 64; ++n) {
            const int type = rng.bounded(7);
            const int colour = type == 0 ? 2 : rng.bounded(2);
            key += QString::number(type) + QString::number(colour);
            cells << QStringLiteral("%1,%2,%3").arg(n).arg(type).arg(colour);
        }
        q.addBindValue(QStringLiteral("{BENCH}"));
        q.addBindValue(QStringLiteral("{BENCH}"));
        q.addBindValue(QStringLiteral("%1,%2").arg(rng.bounded(64)).arg(rng.bounded(64)));
        q.addBindValue(key);
        for (const QString& c : cells)
            q.addBindValue(c);
        q.exec();
    }
    db.commit();
}

frmMain* gWindow = nullptr;

void BM_UserMove(benchmark::State& state)
{
    frmMain& window = *gWindow;
    const int from = indexOf(QStringLiteral("f3"));
    const int to = indexOf(QStringLiteral("g5"));
    for (auto _ : state) {
        state.PauseTiming();
        setPosition(window, kMiddleGame);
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
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    gSoundsOn = false;
    hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
    gConnectionString = ConnectionString();

    frmMain window;
    gWindow = &window;
    gMainSurface = &window;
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
    fillStrategies(100000);

    benchmark::RegisterBenchmark("UserMove/WithEngineReply", BM_UserMove)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gGame.reset();
    gGameBoard.reset();
    gMainSurface = nullptr;
    CloseMainServerConnection();
    return 0;
}
