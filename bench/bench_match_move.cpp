// From the drop on one client's board to the move shown on the other
// client's board, over loopback, sounds off: this process (the real main
// window offscreen) against halvoren_testclient in a second process, both on
// the PostgreSQL server of the HALVOREN_TEST_PG_* variables. Beside it, in
// the same run, a plain QTcpSocket round trip between the same two processes.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_match_move halvoren_testclient
//   HALVOREN_TEST_PG_HOST=127.0.0.1 HALVOREN_TEST_PG_PORT=<port> HALVOREN_TEST_PG_USER=tolbu
//     HALVOREN_TEST_PG_PASSWORD=tolbu HALVOREN_TEST_PG_DATABASE=halvoren build-bench/bench/bench_match_move
//   (a server as scripts/test.sh starts one)
//
// Each benchmark reports its median in microseconds ("median_us"); the move
// also reports the sender's own drop ("drop_us") and the receiver's own
// handling ("receive_us").
#include "ClientProcess.h"
#include "Game.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTcpSocket>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

hvtest::TestClient* sAlice = nullptr;
hvtest::ClientProcess* sBruno = nullptr;
QString sAliceAddress;

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PlainRoundTrip(benchmark::State& state)
{
    const quint16 port = sBruno->Ask(QStringLiteral("echo")).toUShort();
    QTcpSocket socket;
    socket.bind(QHostAddress(sAliceAddress));
    socket.connectToHost(QHostAddress(qEnvironmentVariable("HV_BENCH_PEER_ADDRESS")), port);
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("no echo link");
        return;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray text("|-MP-|52,36|-MP-|");
    std::vector<double> samples;
    for (auto _ : state) {
        const qint64 t0 = monotonicNs();
        socket.write(text);
        qint64 got = 0;
        while (got < text.size() && socket.waitForReadyRead(5000))
            got += socket.readAll().size();
        const double seconds = double(monotonicNs() - t0) / 1e9;
        samples.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    state.counters["median_us"] = median(samples);
}

// Waits, processing this process's events, until the condition holds.
template <typename F>
bool waitUntil(F condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void BM_DropToShownOnTheOtherClient(benchmark::State& state)
{
    // Alice challenges Bruno and plays White; the knights go out and back.
    if (sBruno->Ask(QStringLiteral("await")) != QLatin1String("ok") || !sAlice->Challenge(sBruno->Id()) || !gGame ||
        !sBruno->WaitFor(QStringLiteral("match"), QStringLiteral("1"))) {
        state.SkipWithError("no match");
        return;
    }
    const int aliceMoves[2][2] = {{62, 45}, {45, 62}};
    const int brunoMoves[2][2] = {{6, 21}, {21, 6}};
    std::vector<double> latency, drop, receive;
    int k = 0;
    sBruno->TakeEvents();
    for (auto _ : state) {
        const qint64 t0 = monotonicNs();
        sAlice->Drop(aliceMoves[k][0], aliceMoves[k][1]);
        const qint64 t1 = monotonicNs();
        const QStringList event = sBruno->NextEvent().split(QLatin1Char(' '));
        if (event.size() < 4 || event[0] != QLatin1String("shown")) {
            state.SkipWithError("the move did not arrive");
            return;
        }
        const double seconds = double(event[1].toLongLong() - t0) / 1e9;
        state.SetIterationTime(seconds);
        latency.push_back(seconds * 1e6);
        drop.push_back(double(t1 - t0) / 1e3);
        receive.push_back(event[3].toDouble() / 1e3);

        state.PauseTiming();
        sBruno->Ask(QStringLiteral("drop %1 %2").arg(brunoMoves[k][0]).arg(brunoMoves[k][1]));
        if (!waitUntil([] { return gMyTurn; })) {
            state.SkipWithError("the reply did not arrive");
            return;
        }
        k = 1 - k;
        state.ResumeTiming();
    }
    state.counters["median_us"] = median(latency);
    state.counters["drop_us"] = median(drop);
    state.counters["receive_us"] = median(receive);
    sAlice->Concede();
}

} // namespace

int main(int argc, char** argv)
{
    hvtest::TestApplication app(argc, argv);
    if (!hvtest::MainServerFixture::StartPostgreSQLForProgram())
        return 1;
    gSoundsOn = false;

    sAliceAddress = hvtest::RandomLoopbackAddress();
    const QString brunoAddress = hvtest::RandomLoopbackAddress();
    qputenv("HV_BENCH_PEER_ADDRESS", brunoAddress.toLatin1());
    hvtest::TestClient alice;
    hvtest::ClientProcess bruno;
    if (!alice.Start(sAliceAddress, QStringLiteral("Alice")) ||
        !bruno.Start(QStringLiteral(HALVOREN_TESTCLIENT), brunoAddress, QStringLiteral("Bruno"),
                     QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid()))) {
        std::fprintf(stderr, "the two clients did not start\n");
        return 1;
    }
    sAlice = &alice;
    sBruno = &bruno;

    benchmark::RegisterBenchmark("PlainQTcpSocketRoundTrip", BM_PlainRoundTrip)
        ->UseManualTime()
        ->Iterations(500)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DropToShownOnTheOtherClient", BM_DropToShownOnTheOtherClient)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bruno.Stop();
    hvtest::MainServerFixture::Stop();
    return 0;
}
