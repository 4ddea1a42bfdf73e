// Statements through the program's runner against the same statement prepared
// once through Qt, in the same run, on the embedded SQLite file and (when the
// HALVOREN_TEST_PG_* variables name a server, as scripts/test.sh sets them) on
// PostgreSQL: a profile lookup by identifier and a relay-message insert.
//
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build --target bench_statements
//   QT_QPA_PLATFORM=offscreen build/bench/bench_statements
#include "BenchServer.h"
#include "GUID.h"
#include "MainServerFixture.h"
#include "RecordSet.h"
#include "modFunctions.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <benchmark/benchmark.h>
#include <optional>

using hvtest::Engine;
using hvtest::MainServerFixture;

namespace {

const QString kEngineID = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");
const QString kLookup = QStringLiteral(
    "SELECT DateCreated, UniqueID, UniqueUserName, FirstName, LastName, City, StateProv, Country, Age, Sex, "
    "HomePage, Employment, Email1, Email2, AdditionalInfo, OnOffLineStatus, CurrentIPAddress, BehindFirewall, "
    "HasPicture FROM T_HVUSERPROFILES WHERE UniqueID = ?");
const QString kInsert = QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, SenderUniqueID, "
                                       "DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?)");

bool useEngine(Engine engine, benchmark::State& state) { return hvbench::Server()->Use(engine, state); }

QVariantList messageRow()
{
    return {CreateGUID(), CreateGUID(), kEngineID, QStringLiteral("2026-12-14T09:00:00Z"), QStringLiteral("hello")};
}

void BM_LookupRunSQL(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    for (auto _ : state) {
        auto rs = RunSQL(kLookup, {kEngineID});
        if (!rs || rs->RecordCount() != 1)
            state.SkipWithError("lookup failed");
    }
}

void BM_LookupPreparedOnce(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    QSqlQuery q(GetOpenConnection());
    q.setForwardOnly(true);
    q.prepare(kLookup);
    for (auto _ : state) {
        q.bindValue(0, kEngineID);
        q.exec();
        // The same work as the runner: every row read whole.
        QVector<QVariantList> rows;
        const int columns = q.record().count();
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < columns; ++i)
                row << q.value(i);
            rows << row;
        }
        q.finish();
        if (rows.size() != 1)
            state.SkipWithError("lookup failed");
    }
}

void BM_InsertRunSQLNoRecords(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    for (auto _ : state)
        if (RunSQLNoRecords(kInsert, messageRow()) != 1)
            state.SkipWithError("insert failed");
}

void BM_InsertPreparedOnce(benchmark::State& state, Engine engine)
{
    if (!useEngine(engine, state))
        return;
    QSqlQuery q(GetOpenConnection());
    q.prepare(kInsert);
    for (auto _ : state) {
        const QVariantList row = messageRow();
        for (int i = 0; i < row.size(); ++i)
            q.bindValue(i, row.at(i));
        if (!q.exec() || q.numRowsAffected() != 1)
            state.SkipWithError("insert failed");
        q.finish();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return hvbench::RunOnBothEngines(argc, argv,
                                     {{"LookupRunSQL", BM_LookupRunSQL},
                                      {"LookupPreparedOnce", BM_LookupPreparedOnce},
                                      {"InsertRunSQLNoRecords", BM_InsertRunSQLNoRecords},
                                      {"InsertPreparedOnce", BM_InsertPreparedOnce}});
}
