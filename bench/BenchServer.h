#pragma once
// The main server of a statement benchmark: one engine at a time, switched
// on demand, on a fresh database with the schema (as the tests make it).
#include "MainServerFixture.h"

#include "MessageService.h"
#include "modFunctions.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hvbench {

class BenchServer {
public:
    ~BenchServer()
    {
        if (m_current)
            hvtest::MainServerFixture::Stop();
    }

    // Switches the main server to the engine; false (and the reason given to
    // the benchmark) when it cannot be used. `switched` tells a caller that a
    // new database was started, for its own set-up.
    bool Use(hvtest::Engine engine, benchmark::State& state, bool* switched = nullptr)
    {
        if (switched)
            *switched = false;
        if (m_current == engine)
            return true;
        if (m_current)
            hvtest::MainServerFixture::Stop();
        m_current.reset();
        QString reason;
        bool mustFail = false;
        if (!hvtest::MainServerFixture::Start(engine, &reason, &mustFail)) {
            state.SkipWithError(qPrintable(reason));
            return false;
        }
        m_current = engine;
        if (switched)
            *switched = true;
        return true;
    }

private:
    std::optional<hvtest::Engine> m_current;
};

// Writes many rows with one INSERT ... SELECT (`insert`), with no statement
// time-out (it takes longer than a statement of the program may), then makes
// fresh statistics, as a server that has run for a while has them.
inline bool SeedRows(const QString& insert)
{
    QSqlQuery q(GetOpenConnection());
    const bool postgres = GetOpenConnection().driverName() == QLatin1String("QPSQL");
    if (postgres)
        q.exec(QStringLiteral("SET statement_timeout = 0"));
    const bool ok = q.exec(insert);
    if (!ok)
        std::fprintf(stderr, "seed: %s\n", qPrintable(q.lastError().text()));
    else
        q.exec(postgres ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
    if (postgres)
        q.exec(QStringLiteral("RESET statement_timeout"));
    return ok;
}

using EngineBenchmark = void (*)(benchmark::State&, hvtest::Engine);

// The server the running benchmarks use (set by RunOnBothEngines).
inline BenchServer*& Server()
{
    static BenchServer* server = nullptr;
    return server;
}

// The whole main() of a statement benchmark: a private data and settings
// folder, the offscreen application, boxes printed instead of waiting for a
// click, then each benchmark registered as "<engine>/<name>" for SQLite and,
// when HALVOREN_TEST_PG_HOST names one, PostgreSQL.
inline int RunOnBothEngines(int argc, char** argv, const std::vector<std::pair<std::string, EngineBenchmark>>& benchmarks,
                            const std::function<void()>& setUp = {})
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Halvoren"));
    app.setApplicationName(QStringLiteral("Halvoren"));
    BenchServer server; // stopped before the application ends
    Server() = &server;
    hv::MessageService::setResponder([](const hv::BoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
        return hv::BoxAnswer::Ok;
    });
    if (setUp)
        setUp();

    const std::pair<const char*, hvtest::Engine> engines[] = {{"SQLite", hvtest::Engine::SQLite},
                                                              {"PostgreSQL", hvtest::Engine::PostgreSQL}};
    for (const auto& [engineName, engine] : engines) {
        if (engine == hvtest::Engine::PostgreSQL && qEnvironmentVariableIsEmpty("HALVOREN_TEST_PG_HOST")) {
            std::fprintf(stderr, "HALVOREN_TEST_PG_HOST is not set: PostgreSQL is left out\n");
            continue;
        }
        for (const auto& [name, run] : benchmarks)
            benchmark::RegisterBenchmark((std::string(engineName) + "/" + name).c_str(), run, engine)
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Server() = nullptr;
    return 0;
}

} // namespace hvbench
