// One relay poll tick with nothing to do, and one that claims a move row and
// hands it on, beside the same statements run straight through the driver
// (prepared once). On the embedded SQLite server, and on PostgreSQL when the
// HALVOREN_TEST_PG_* variables name one.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_relay
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_relay
//   (PostgreSQL: also HALVOREN_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DATABASE)
#include "GUID.h"
#include "PeerSockets.h"
#include "RelayCommandPoll.h"
#include "Settings.h"
#include "UserProfile.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const QString kSelect = QStringLiteral("SELECT CommandUniqueID, PlayerUniqueID, CommandTxt FROM T_HVGAMECOMMANDS "
                                       "WHERE AcceptedBln = 0 AND RecipientUniqueID = ? ORDER BY RelaySeq");
const QString kDelete = QStringLiteral("DELETE FROM T_HVGAMECOMMANDS WHERE CommandUniqueID = ?");
int gHanded = 0;

void storeMove()
{
    gOpponentProfile = gMyProfile; // the writer addresses the current opponent
    FW_Send_GameCommand(QStringLiteral("{BENCH}"), QStringLiteral("{SENDER}"), QStringLiteral("|-MP-|52,36|-MP-|"));
}

void BM_TickIdle(benchmark::State& state)
{
    for (auto _ : state)
        tmrCommandListener_Timer();
}

void BM_DriverIdle(benchmark::State& state)
{
    QSqlQuery select(GetOpenConnection());
    select.prepare(kSelect);
    for (auto _ : state) {
        select.addBindValue(gMyProfile->UniqueID);
        select.exec();
        while (select.next()) {
        }
    }
}

void BM_TickClaimMove(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        storeMove();
        const int before = gHanded;
        state.ResumeTiming();
        tmrCommandListener_Timer();
        if (gHanded != before + 1)
            state.SkipWithError("the move was not handed on");
    }
}

void BM_DriverClaimMove(benchmark::State& state)
{
    QSqlDatabase db = GetOpenConnection();
    QSqlQuery select(db);
    select.prepare(kSelect);
    QSqlQuery remove(db);
    remove.prepare(kDelete);
    for (auto _ : state) {
        state.PauseTiming();
        storeMove();
        state.ResumeTiming();
        select.addBindValue(gMyProfile->UniqueID);
        select.exec();
        while (select.next()) {
            remove.addBindValue(select.value(0));
            remove.exec();
            if (remove.numRowsAffected() != 1)
                state.SkipWithError("the row was not claimed");
        }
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
    const QByteArray pgHost = qgetenv("HALVOREN_TEST_PG_HOST");
    if (pgHost.isEmpty()) {
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("Driver"), QStringLiteral("QSQLITE"));
    } else {
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("Driver"), QStringLiteral("QPSQL"));
        hv::SaveSetting(QStringLiteral("MainServer"), QStringLiteral("Host"), QString::fromUtf8(pgHost));
        for (const char* key : {"Port", "User", "Password", "Database"})
            hv::SaveSetting(QStringLiteral("MainServer"), QLatin1String(key),
                            QString::fromUtf8(qgetenv((QByteArray("HALVOREN_TEST_PG_") + key).toUpper())));
    }
    gConnectionString = ConnectionString();
    std::printf("main server: %s\n", qPrintable(gConnectionString));
    gMyProfile = std::make_shared<UserProfile>();
    gMyProfile->UniqueID = CreateGUID();
    hv::SetGameCommandHandler([](const hv::ReceivedGameCommand&) { ++gHanded; });
    RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS"));

    benchmark::RegisterBenchmark("relay tick, nothing to do", BM_TickIdle);
    benchmark::RegisterBenchmark("driver: the same query", BM_DriverIdle);
    benchmark::RegisterBenchmark("relay tick, claims a move", BM_TickClaimMove);
    benchmark::RegisterBenchmark("driver: the same query and delete", BM_DriverClaimMove);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
