// The player search over 100,000 matching rows: from the Search click to the
// filled and painted result list, with the longest time the event loop was
// blocked meanwhile (max_block_ms, from a 5 ms heartbeat timer), beside the
// same statement alone: through the statement runner (rows read whole), and
// on PostgreSQL the server's own execution time (EXPLAIN ANALYZE), and the
// statement through the engine's own client library alone (libpq receiving
// every row into a heap kept as a program keeps it; SQLite stepping every row
// and reading every field), the floor of any program that reads all the rows.
// The click reports its time against that floor (x_library), and the longest
// block of the process's first search (first_block_ms: the first search of
// the process when the click runs alone, --benchmark_filter=click). On the
// embedded SQLite server and, when the HALVOREN_TEST_PG_* variables name one,
// on PostgreSQL (a fresh database with the schema).
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_search
//   QT_QPA_PLATFORM=offscreen build-bench/bench/bench_search
//   (PostgreSQL: also HALVOREN_TEST_PG_HOST, _PORT, _USER, _PASSWORD, _DATABASE)
#include "BenchServer.h"
#include "MainServerFixture.h"
#include "SearchResultsModel.h"
#include "frmContacts.h"
#include "frmContactsSearch.h"
#include "modFunctions.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeView>
#include <QSqlDriver>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>

using hvtest::Engine;

namespace {

constexpr int kPlayers = 100000;
bool sPostgres = false;
// The library alone's mean time on the engine in use, in milliseconds (0
// until it has run).
double sLibraryMs = 0;
// The longest block of the process's first click, in milliseconds (-1 until
// it has run).
double sFirstBlockMs = -1;

// Page faults of the process so far (minor: memory handed out afresh).
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool seedPlayers()
{
    return hvbench::SeedRows(QStringLiteral(
        "INSERT INTO T_HVUSERPROFILES (UniqueID, DateCreated, UniqueUserName, FirstName, LastName, City, StateProv, "
        "Country, Age, Sex, HomePage, Employment, Email1, Email2, AdditionalInfo, OnOffLineStatus, "
        "CurrentWorldRanking, MatchesPlayed, MatchesWon, MatchesLost) "
        "SELECT '{BENCH-' || i || '}', '2026-01-01T00:00:00Z', 'player' || i, 'First' || i, 'Last' || i, "
        "'Benchton', 'State', 'Country', '33', 'F', 'http://home.example.org/' || i, 'Work', "
        "'p' || i || '@example.org', '', 'Info', "
        "CASE WHEN i % 100 < 90 THEN 'Offline' ELSE 'Online' END, i % 1000, i % 50, i % 20, i % 30 "
        "FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) SELECT i FROM n) AS s")
                               .arg(kPlayers));
}

hv::ContactSearchQuery cityQuery()
{
    hv::ContactSearchInput input;
    input.City = QStringLiteral("Benchton");
    return *hv::BuildContactSearch(input);
}

bool useEngine(Engine engine, benchmark::State& state)
{
    bool switched = false;
    if (!hvbench::Server()->Use(engine, state, &switched))
        return false;
    if (switched) {
        sPostgres = engine == Engine::PostgreSQL;
        sLibraryMs = 0;
        if (!seedPlayers()) {
            state.SkipWithError("the players could not be written");
            return false;
        }
    }
    return true;
}

// The statement alone through the statement runner, every row read.
void BM_Statement(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    const hv::ContactSearchQuery query = cityQuery();
    for (auto _ : state) {
        const auto rows = RunSQL(query.sql, query.values);
        if (!rows || rows->RecordCount() != kPlayers)
            state.SkipWithError("the statement gave another number of rows");
    }
}

// The server's own time for the statement (PostgreSQL only).
void BM_ServerOwnTime(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    if (!sPostgres) {
        state.SkipWithError("the embedded server has no time of its own: see the statement");
        return;
    }
    const hv::ContactSearchQuery query = cityQuery();
    // The bound pattern written into the text: the same plan as with a value.
    QString sql = query.sql;
    for (const QVariant& v : query.values)
        sql.replace(sql.indexOf(QLatin1Char('?')), 1, QLatin1Char('\'') + v.toString() + QLatin1Char('\''));
    QSqlQuery q(GetOpenConnection());
    double total = 0;
    for (auto _ : state) {
        if (!q.exec(QStringLiteral("EXPLAIN (ANALYZE, TIMING OFF) ") + sql)) {
            state.SkipWithError("EXPLAIN failed");
            break;
        }
        double ms = 0;
        while (q.next()) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("Execution Time: ([0-9.]+) ms")).match(q.value(0).toString());
            if (m.hasMatch())
                ms = m.captured(1).toDouble();
        }
        total += ms;
    }
    if (state.iterations() > 0)
        state.counters["server_exec_ms"] = total / double(state.iterations());
}

// The statement through the engine's own library alone: PostgreSQL's result
// received whole (the client library's work included, its freeing not);
// SQLite stepped through every row with every field read. Nothing converted.
// The heap is kept as the program keeps it: a freed result's pages stay with
// the process for the next one (page_faults per receive tells).
void BM_LibraryAlone(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    const hv::ContactSearchQuery query = cityQuery();
    QSqlDatabase db = GetOpenConnection();
    const QVariant handle = db.driver()->handle();
    std::vector<QByteArray> texts;
    for (const QVariant& v : query.values)
        texts.push_back(v.toString().toUtf8());
    if (sPostgres) {
        PGconn* conn = *static_cast<PGconn* const*>(handle.constData());
        QString sql = query.sql;
        for (int n = 1; sql.contains(QLatin1Char('?')); ++n)
            sql.replace(sql.indexOf(QLatin1Char('?')), 1, QStringLiteral("$%1").arg(n));
        PQclear(PQprepare(conn, "bench_alone", sql.toUtf8().constData(), int(texts.size()), nullptr));
        std::vector<const char*> params;
        for (const QByteArray& t : texts)
            params.push_back(t.constData());
        auto receive = [&] {
            return PQexecPrepared(conn, "bench_alone", int(params.size()), params.data(), nullptr, nullptr, 0);
        };
        // A first, untimed receive: its pages stay with the process (see
        // main) for the next one, as in the program.
        PQclear(receive());
        long faults = 0;
        QElapsedTimer timed;
        qint64 timedNs = 0;
        for (auto _ : state) {
            const long faultsBefore = pageFaults();
            timed.start();
            PGresult* r = receive();
            timedNs += timed.nsecsElapsed();
            faults += pageFaults() - faultsBefore;
            const int rows = PQntuples(r);
            state.PauseTiming();
            PQclear(r);
            state.ResumeTiming();
            if (rows != kPlayers)
                state.SkipWithError("the statement gave another number of rows");
        }
        PQclear(PQexec(conn, "DEALLOCATE bench_alone"));
        if (state.iterations() > 0) {
            sLibraryMs = timedNs / 1e6 / double(state.iterations());
            state.counters["page_faults"] = double(faults) / double(state.iterations());
        }
        return;
    }
    sqlite3* conn = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = query.sql.toUtf8();
    if (sqlite3_prepare_v2(conn, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError("prepare failed");
        return;
    }
    QElapsedTimer timed;
    qint64 timedNs = 0;
    for (auto _ : state) {
        timed.start();
        sqlite3_reset(stmt);
        for (size_t i = 0; i < texts.size(); ++i)
            sqlite3_bind_text(stmt, int(i) + 1, texts[i].constData(), int(texts[i].size()), SQLITE_STATIC);
        int rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) {
                    benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                    bytes += size_t(sqlite3_column_bytes(stmt, c));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c));
                }
            }
        }
        benchmark::DoNotOptimize(bytes);
        timedNs += timed.nsecsElapsed();
        if (rows != kPlayers)
            state.SkipWithError("the statement gave another number of rows");
    }
    sqlite3_finalize(stmt);
    if (state.iterations() > 0)
        sLibraryMs = timedNs / 1e6 / double(state.iterations());
}

// Sees the result list's first paint after a search.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// From the click on Search to the painted list, on the real dialog. The list
// is emptied first (a previous search's 100,000 rows: the clearing is part of
// the search, as for a user searching again).
void BM_ClickToFilledList(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    frmContacts::ShowContacts();
    frmContacts* dialog = frmContacts::Instance();
    auto* city = dialog->findChild<QLineEdit*>(QStringLiteral("txtCity"));
    auto* button = dialog->findChild<QPushButton*>(QStringLiteral("imgSearch"));
    QTreeView* view = dialog->lsvSearchResults();
    PaintWatch watch;
    view->viewport()->installEventFilter(&watch);

    double maxBlockMs = 0;
    qint64 clickNs = 0;
    long faults = 0;
    QElapsedTimer sinceTick;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        maxBlockMs = std::max(maxBlockMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    for (auto _ : state) {
        state.PauseTiming();
        city->setText(QStringLiteral("Benchton"));
        QCoreApplication::processEvents();
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        sinceTick.start();
        heartbeat.start();
        const long faultsBefore = pageFaults();
        state.ResumeTiming();
        button->click();
        while (!watch.painted && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        clickNs += timer.nsecsElapsed();
        faults += pageFaults() - faultsBefore;
        // The block that ends with the paint counts too.
        maxBlockMs = std::max(maxBlockMs, sinceTick.nsecsElapsed() / 1e6);
        if (sFirstBlockMs < 0)
            sFirstBlockMs = maxBlockMs;
        heartbeat.stop();
        state.ResumeTiming();
        if (dialog->SearchResults()->rowCount() != kPlayers)
            state.SkipWithError("the list holds another number of rows");
    }
    state.counters["max_block_ms"] = maxBlockMs;
    state.counters["first_block_ms"] = sFirstBlockMs;
    if (state.iterations() > 0) {
        state.counters["page_faults"] = double(faults) / double(state.iterations());
        if (sLibraryMs > 0)
            state.counters["x_library"] = clickNs / 1e6 / double(state.iterations()) / sLibraryMs;
    }
    dialog->close();
}

} // namespace

int main(int argc, char** argv)
{
    // Memory freed stays with the process, as in the program once it has run
    // a while: there, blocks the window allocates lie above a freed result in
    // the heap, so that glibc cannot give its pages back. Without this, each
    // receive of the library alone would be the top of the heap, be given
    // back when freed, and pay every page fault again (the program's click
    // does not). Both sides run with it.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return hvbench::RunOnBothEngines(argc, argv,
                                     {{"statement through the runner, all rows read", BM_Statement},
                                      {"server's own time (EXPLAIN ANALYZE)", BM_ServerOwnTime},
                                      {"the engine's own library alone, all rows read", BM_LibraryAlone},
                                      {"click to filled and painted list", BM_ClickToFilledList}},
                                     [] {});
}
