// One reply of the engine in a middle-game position: Black's legal moves are
// built, the recorded moves for the position are looked up in an embedded main
// server holding 100 000 of them, the candidates are rated and one is drawn.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_engine_reply
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_engine_reply
#include "FakeSurface.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameEngine.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameStrategy.h"
#include "Settings.h"
#include "Sound.h"
#include "modChess.h"
#include "modFunctions.h"

#include <QApplication>
#include <cstdio>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const char* kNames[] = {"", "Pawn", "Knight", "Bishop", "Rook", "Queen", "King"};

// Lays out "Wk g1"-style pieces on gGameBoard, every other square empty.
void setPosition(const QStringList& pieces)
{
    const auto squares = gGameBoard->Squares();
    for (const auto& square : squares) {
        GamePiece& p = *square->Piece();
        p.SetPieceType(0);
        p.SetPieceColor(2);
        p.SetPieceName(QString());
        p.SetIsFirstMove(false);
    }
    for (const QString& entry : pieces) {
        const int file = entry.at(3).unicode() - 'a';
        const int rank = entry.at(4).digitValue();
        const int type = QStringLiteral("pnbrqk").indexOf(entry.at(1)) + 1;
        GamePiece& p = *squares[(8 - rank) * 8 + file]->Piece();
        p.SetPieceType(type);
        p.SetPieceColor(entry.at(0) == QLatin1Char('W') ? 1 : 0);
        p.SetPieceName(QString::fromLatin1(kNames[type]));
    }
}

// A middle game, Black to move.
const QStringList kMiddleGame{"Wk g1", "Wq d2", "Wr a1", "Wr f1", "Wb c4", "Wn f3", "Wp a2", "Wp b2", "Wp c3",
                              "Wp e4", "Wp f2", "Wp g2", "Wp h3", "Bk g8", "Bq e7", "Br a8", "Br f8", "Bb e6",
                              "Bn c6", "Bn f6", "Bp a7", "Bp b7", "Bp c7", "Bp d6", "Bp e5", "Bp f7", "Bp g7",
                              "Bp h6"};

// 100 000 rows of random positions, written in one transaction.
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

void BM_EngineReply(benchmark::State& state, bool recorded)
{
    setPosition(kMiddleGame);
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

    FakeSurface surface;
    surface.FillPieceImages();
    gMainSurface = &surface;
    gGame = std::make_shared<Game>();
    gGame->InitSinglePlayer(QStringLiteral("HVGameEngine"), QStringLiteral("Bench"), {}, {}, nullptr, &surface, 1);
    fillStrategies(100000);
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
    gMainSurface = nullptr;
    CloseMainServerConnection();
    return 0;
}
