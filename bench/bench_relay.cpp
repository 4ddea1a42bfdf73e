// One relay poll tick with nothing to do, and one that claims a move row and
// hands it on, beside the same statements run straight through the driver
// (prepared once), in the same run: on the embedded SQLite server, and on
// PostgreSQL when the HALVOREN_TEST_PG_* variables name one (a fresh database
// with the schema is made there, as the tests do, and dropped at the end).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_relay
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_relay
//   (PostgreSQL: also HALVOREN_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DATABASE)
#include "BenchServer.h"
#include "GUID.h"
#include "MainServerFixture.h"
#include "PeerSockets.h"
#include "RelayCommandPoll.h"
#include "UserProfile.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"

#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <optional>

using hvtest::Engine;
using hvtest::MainServerFixture;

namespace {

const QString kSelect = QStringLiteral("SELECT CommandUniqueID, PlayerUniqueID, CommandTxt FROM T_HVGAMECOMMANDS "
                                       "WHERE AcceptedBln = 0 AND RecipientUniqueID = ? ORDER BY RelaySeq");
const QString kDelete = QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = ?");
int sHanded = 0;
// Switches the main server to the engine, on an empty relay table.
bool useEngine(Engine engine, benchmark::State& state)
{
    bool switched = false;
    if (!hvbench::Server()->Use(engine, state, &switched))
        return false;
    if (switched)
        RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS"));
    return true;
}

void storeMove()
{
    gOpponentProfile = gMyProfile; // the writer addresses the current opponent
    FW_Send_GameCommand(QStringLiteral("{BENCH}"), QStringLiteral("{SENDER}"), QStringLiteral("|-MP-|52,36|-MP-|"));
}

// The rows of the select read as the tick reads them.
int readRows(QSqlQuery& select, QSqlQuery* remove, benchmark::State& state)
{
    int rows = 0;
    while (select.next()) {
        ++rows;
        const QString id = select.value(0).toString();
        benchmark::DoNotOptimize(select.value(1).toString());
        benchmark::DoNotOptimize(select.value(2).toString().trimmed());
        if (remove) {
            remove->bindValue(0, id);
            if (!remove->exec() || remove->numRowsAffected() != 1)
                state.SkipWithError("the row was not claimed");
        }
    }
    return rows;
}

void BM_TickIdle(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    for (auto _ : state)
        tmrCommandListener_Timer();
}

void BM_DriverIdle(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    QSqlQuery select(GetOpenConnection());
    select.setForwardOnly(true);
    select.prepare(kSelect);
    for (auto _ : state) {
        select.bindValue(0, gMyProfile->UniqueID);
        if (!select.exec() || readRows(select, nullptr, state) != 0)
            state.SkipWithError("the query failed");
    }
}

void BM_TickClaimMove(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        storeMove();
        const int before = sHanded;
        state.ResumeTiming();
        tmrCommandListener_Timer();
        if (sHanded != before + 1)
            state.SkipWithError("the move was not handed on");
    }
}

void BM_DriverClaimMove(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    QSqlDatabase db = GetOpenConnection();
    QSqlQuery select(db);
    select.setForwardOnly(true);
    select.prepare(kSelect);
    QSqlQuery remove(db);
    remove.prepare(kDelete);
    for (auto _ : state) {
        state.PauseTiming();
        storeMove();
        state.ResumeTiming();
        select.bindValue(0, gMyProfile->UniqueID);
        if (!select.exec() || readRows(select, &remove, state) != 1)
            state.SkipWithError("the move was not read");
    }
}

} // namespace

int main(int argc, char** argv)
{
    return hvbench::RunOnBothEngines(argc, argv,
                                     {{"relay tick, nothing to do", BM_TickIdle},
                                      {"driver: the same query", BM_DriverIdle},
                                      {"relay tick, claims a move", BM_TickClaimMove},
                                      {"driver: the same query and delete", BM_DriverClaimMove}},
                                     [] {
                                         gMyProfile = std::make_shared<UserProfile>();
                                         gMyProfile->UniqueID = CreateGUID();
                                         hv::SetGameCommandHandler([](const hv::ReceivedGameCommand&) { ++sHanded; });
                                     });
}
