#pragma once
// The main server of a statement benchmark: one engine at a time, switched
// on demand, on a fresh database with the schema (as the tests make it).
#include "MainServerFixture.h"

#include <benchmark/benchmark.h>
#include <optional>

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

} // namespace hvbench
