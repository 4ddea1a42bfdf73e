// The presence refresh at 100,000 registered players: each of the four player
// counts (the kept count the client reads, beside a count over the rows as an
// anchor), a contact refresh of 20 contacts, and a whole refresh tick (contacts
// and counts), on the embedded SQLite server and, when the HALVOREN_TEST_PG_*
// variables name one, on PostgreSQL (a fresh database with the schema).
//
// On PostgreSQL it also reports the server's own CPU time per statement or
// tick (server_cpu_us, read from the backend process's /proc entry), and for
// "idle client" the server CPU of what one idle client costs in 30 seconds:
// one refresh tick and six polls each of the relay commands and messages.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_presence
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_presence --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true   (one command line)
//   (PostgreSQL: also HALVOREN_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DATABASE)
#include "BenchServer.h"
#include "ContactFileName.h"
#include "ContactList.h"
#include "GUID.h"
#include "MainServerFixture.h"
#include "Presence.h"
#include "UserProfile.h"
#include "modFunctions.h"
#include "modLookups.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <benchmark/benchmark.h>

#include <unistd.h>

using hvtest::Engine;

namespace {

constexpr int kPlayers = 100000;
constexpr int kContacts = 20;

const QString kCountOverRows = QStringLiteral("SELECT COUNT(*) FROM T_HVUSERPROFILES WHERE OnOffLineStatus = ?");
const QString kCommandPoll = QStringLiteral("SELECT CommandUniqueID, PlayerUniqueID, CommandTxt FROM T_HVGAMECOMMANDS "
                                            "WHERE AcceptedBln = 0 AND RecipientUniqueID = ? ORDER BY RelaySeq");
const QString kMessagePoll = QStringLiteral("SELECT MessageUniqueID, SenderUniqueID, MessageTxt FROM T_HVMESSAGES "
                                            "WHERE RecipientUniqueID = ? ORDER BY RelaySeq");

const char* const kStatuses[] = {"Online", "Offline", "Playing In A Match", "Awaiting A Challenge"};

bool sPostgres = false;

// 100,000 players: 90 % offline, 5 % online, 3 % awaiting, 2 % playing; the
// first kContacts become the user's contacts.
bool seedPlayers()
{
    return hvbench::SeedRows(QStringLiteral(
        "INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, FirstName, City, Email1, "
        "OnOffLineStatus, CurrentIPAddress) "
        "SELECT '{BENCH-' || i || '}', '2026-01-01T00:00:00Z', 'player' || i, 'First' || i, 'City' || (i % 500), "
        "'p' || i || '@example.org', "
        "CASE WHEN i % 100 < 90 THEN 'Offline' WHEN i % 100 < 95 THEN 'Online' "
        "WHEN i % 100 < 98 THEN 'Awaiting A Challenge' ELSE 'Playing In A Match' END, "
        "'10.0.' || (i % 250) || '.' || (i % 200) "
        "FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) SELECT i FROM n) AS s")
                               .arg(kPlayers));
}

std::shared_ptr<ContactList> sContacts;

bool useEngine(Engine engine, benchmark::State& state)
{
    bool switched = false;
    if (!hvbench::Server()->Use(engine, state, &switched))
        return false;
    if (switched) {
        sPostgres = engine == Engine::PostgreSQL;
        sContacts.reset();
        gContactList.reset();
        if (!seedPlayers()) {
            state.SkipWithError("the players could not be written");
            return false;
        }
        auto list = std::make_shared<ContactList>();
        const QString file = hv::ContactFilePath(gMyProfile->UniqueUserName);
        QFile::remove(file);
        list->Load(file, nullptr);
        for (int i = 1; i <= kContacts; ++i) {
            hv::UserProfilePtr p = GetUserProfileFromMainServerFromUniqueID(QStringLiteral("{BENCH-%1}").arg(i * 37));
            if (!p || !list->AddContact(p, false)) {
                state.SkipWithError("the contacts could not be added");
                return false;
            }
        }
        sContacts = list;
        gContactList = list;
    }
    return true;
}

// The server's CPU time of this connection's backend, in microseconds (0 when
// it cannot be read: SQLite, or another machine).
double backendCpuMicros()
{
    if (!sPostgres)
        return 0;
    static int pid = 0;
    static QString connection;
    if (connection != GetOpenConnection().connectionName() || pid == 0) {
        const auto rs = RunSQL(QStringLiteral("SELECT pg_backend_pid()"));
        pid = rs && rs->RecordCount() == 1 ? rs->Fields(0).toInt() : 0;
        connection = GetOpenConnection().connectionName();
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid == 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble(); // utime, stime
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
}

// Runs the body once per iteration and adds the backend's CPU time per
// iteration as a counter.
template <typename Body>
void measured(benchmark::State& state, Body body)
{
    const double cpuBefore = backendCpuMicros();
    for (auto _ : state)
        body();
    const double cpuAfter = backendCpuMicros();
    if (sPostgres && state.iterations() > 0)
        state.counters["server_cpu_us"] = (cpuAfter - cpuBefore) / double(state.iterations());
}

qint64 countWith(const QString& statement, const char* status, benchmark::State& state)
{
    const auto rs = RunSQL(statement, {QString::fromLatin1(status)});
    if (!rs || rs->RecordCount() != 1) {
        state.SkipWithError("the count failed");
        return -1;
    }
    rs->MoveFirst();
    return rs->Fields(0).toLongLong();
}

void countBench(benchmark::State& state, Engine engine, const QString& statement, int which)
{
    if (!useEngine(engine, state))
        return;
    const qint64 expected = countWith(kCountOverRows, kStatuses[which], state);
    measured(state, [&] {
        if (countWith(statement, kStatuses[which], state) != expected)
            state.SkipWithError("the kept count differs from the rows");
    });
    state.counters["players"] = double(expected);
}

void BM_KeptOnline(benchmark::State& s, Engine e) { countBench(s, e, hv::StatusCountStatement(), 0); }
void BM_KeptOffline(benchmark::State& s, Engine e) { countBench(s, e, hv::StatusCountStatement(), 1); }
void BM_KeptPlaying(benchmark::State& s, Engine e) { countBench(s, e, hv::StatusCountStatement(), 2); }
void BM_KeptAwaiting(benchmark::State& s, Engine e) { countBench(s, e, hv::StatusCountStatement(), 3); }
void BM_RowsOnline(benchmark::State& s, Engine e) { countBench(s, e, kCountOverRows, 0); }
void BM_RowsOffline(benchmark::State& s, Engine e) { countBench(s, e, kCountOverRows, 1); }

void BM_ContactRefresh(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    measured(state, [] { sContacts->Refresh(); });
}

void BM_RefreshTick(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    measured(state, [] { tmrRefreshContactList_Timer(); });
}

// What one idle client asks in 30 seconds: one refresh tick, and the relay
// polls for commands and messages every 5 seconds.
void BM_IdleClient30s(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    const QString me = gMyProfile->UniqueID;
    measured(state, [&] {
        tmrRefreshContactList_Timer();
        for (int i = 0; i < 6; ++i) {
            benchmark::DoNotOptimize(RunSQL(kCommandPoll, {me}));
            benchmark::DoNotOptimize(RunSQL(kMessagePoll, {me}));
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    return hvbench::RunOnBothEngines(argc, argv,
                                     {{"count Online (kept)", BM_KeptOnline},
                                      {"count Offline (kept)", BM_KeptOffline},
                                      {"count Playing (kept)", BM_KeptPlaying},
                                      {"count Awaiting (kept)", BM_KeptAwaiting},
                                      {"anchor: count Online over the rows", BM_RowsOnline},
                                      {"anchor: count Offline over the rows", BM_RowsOffline},
                                      {"contact refresh, 20 contacts", BM_ContactRefresh},
                                      {"refresh tick (contacts and counts)", BM_RefreshTick},
                                      {"idle client, 30 s of statements", BM_IdleClient30s}},
                                     [] {
                                         gMyProfile = std::make_shared<UserProfile>();
                                         gMyProfile->UniqueID = CreateGUID();
                                         gMyProfile->UniqueUserName = QStringLiteral("benchuser");
                                     });
}
