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
//
// ReleaseToRelayRowStored/<ms>: on a relayed match, sounds on with their real
// waits (no audio output), the opponent's move arrives and the user drags a
// reply with the pointer <ms> milliseconds after "Your Move!" shows: from the
// release of the drop to the relay row stored on the main server, as a
// second connection sees it (polled every 0.3 ms from a thread of its own).
#include "BoardPointer.h"
#include "ClientProcess.h"
#include "Game.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

hvtest::TestClient* sAlice = nullptr;
hvtest::ClientProcess* sBruno = nullptr;
hvtest::ClientProcess* sRelayBruno = nullptr; // behind a firewall
QString sAliceAddress;
QString sDatabase;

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

// The moment a relay row of one sender appears on the main server, seen by a
// connection of its own on a thread of its own.
class RowWatch : public QThread {
public:
    explicit RowWatch(QString senderID) : m_senderID(std::move(senderID)) {}
    ~RowWatch() override
    {
        m_stop = true;
        wait();
    }
    // When the sender's latest row appeared (0: none yet).
    qint64 AppearedAtNs() const { return m_appearedAt; }

protected:
    void run() override
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("row-watch"));
            db.setHostName(qEnvironmentVariable("HALVOREN_TEST_PG_HOST"));
            db.setPort(qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT"));
            db.setUserName(qEnvironmentVariable("HALVOREN_TEST_PG_USER"));
            db.setPassword(qEnvironmentVariable("HALVOREN_TEST_PG_PASSWORD"));
            db.setDatabaseName(sDatabase);
            if (db.open()) {
                {
                    QSqlQuery q(db);
                    q.prepare(QStringLiteral("SELECT COUNT(*) FROM T_HVGAMECOMMANDS WHERE PlayerUniqueID = ?"));
                    bool there = false;
                    while (!m_stop) {
                        q.bindValue(0, m_senderID);
                        const bool now = q.exec() && q.next() && q.value(0).toInt() > 0;
                        if (now && !there)
                            m_appearedAt = monotonicNs();
                        there = now;
                        QThread::usleep(300);
                    }
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("row-watch"));
    }

private:
    QString m_senderID;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_appearedAt{0};
};

void BM_ReleaseToRelayRowStored(benchmark::State& state)
{
    const int delayMs = int(state.range(0));
    hvtest::ClientProcess& bruno = *sRelayBruno;
    if (bruno.Ask(QStringLiteral("await")) != QLatin1String("ok") || !sAlice->Challenge(bruno.Id()) || !gGame ||
        !gGame->Relayed() || !bruno.WaitFor(QStringLiteral("match"), QStringLiteral("1"))) {
        state.SkipWithError("no relayed match");
        return;
    }
    RowWatch watch(sAlice->me->UniqueID);
    watch.start();
    hvtest::Pointer pointer(sAlice->window());
    // Knights out and back: Alice's first move, then pairs of Bruno's move
    // and Alice's reply dragged after it.
    const hvtest::Move aliceMoves[2] = {{45, 62}, {62, 45}};
    const int brunoMoves[2][2] = {{6, 21}, {21, 6}};
    sAlice->Drop(62, 45);
    std::vector<double> latency;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!waitUntil([] { return !gMyTurn; })) {
            state.SkipWithError("the drop was not made");
            return;
        }
        // Bruno moves once Alice's move is on his board.
        if (!bruno.WaitFor(QStringLiteral("board"), hvtest::TestClient::BoardText(), 20000)) {
            state.SkipWithError("the move did not arrive");
            return;
        }
        const hvtest::Move reply = aliceMoves[k];
        pointer.Arm(hvtest::After::YourMove, delayMs, [reply] { return reply; });
        if (bruno.Ask(QStringLiteral("drop %1 %2").arg(brunoMoves[k][0]).arg(brunoMoves[k][1])) !=
                QLatin1String("ok") ||
            !waitUntil([&pointer] { return pointer.Released(); }, 20000)) {
            state.SkipWithError("the drag never came");
            return;
        }
        const qint64 released = pointer.ReleasedAtNs();
        if (!waitUntil([&watch, released] { return watch.AppearedAtNs() > released; })) {
            state.SkipWithError("the row was not stored");
            return;
        }
        const double seconds = double(watch.AppearedAtNs() - released) / 1e9;
        state.SetIterationTime(seconds);
        latency.push_back(seconds * 1e6);
        k = 1 - k;
        state.ResumeTiming();
    }
    state.counters["median_us"] = median(latency);
    state.counters["max_us"] = latency.empty() ? 0.0 : *std::max_element(latency.begin(), latency.end());
    // The match ends with Bruno's concession on his turn.
    waitUntil([] { return !gMyTurn; });
    bruno.Ask(QStringLiteral("concede"));
    waitUntil([] { return !gGame; });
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
    hvtest::ClientProcess relayBruno;
    sDatabase = QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid());
    if (!alice.Start(sAliceAddress, QStringLiteral("Alice")) ||
        !bruno.Start(QStringLiteral(HALVOREN_TESTCLIENT), brunoAddress, QStringLiteral("Bruno"), sDatabase) ||
        !relayBruno.Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(),
                          QStringLiteral("RelayBruno"), sDatabase) ||
        relayBruno.Ask(QStringLiteral("relay 200")) != QLatin1String("ok")) {
        std::fprintf(stderr, "the clients did not start\n");
        return 1;
    }
    sAlice = &alice;
    sBruno = &bruno;
    sRelayBruno = &relayBruno;
    // Both relay polls of this client every 200 ms, as the other's.
    for (auto which : {hv::MainSurface::Timer::tmrCommandListener, hv::MainSurface::Timer::tmrMessageListener}) {
        alice.window().TimerControl(which)->setInterval(200);
        alice.window().SetTimerEnabled(which, true);
    }

    benchmark::RegisterBenchmark("PlainQTcpSocketRoundTrip", BM_PlainRoundTrip)
        ->UseManualTime()
        ->Iterations(500)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("DropToShownOnTheOtherClient", BM_DropToShownOnTheOtherClient)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ReleaseToRelayRowStored", [](benchmark::State& state) {
        // The sounds' real two-second waits, no audio output.
        Sound::SetDeviceCheck([] { return false; });
        gSoundsOn = true;
        BM_ReleaseToRelayRowStored(state);
        gSoundsOn = false;
    })
        ->Arg(200)
        ->Arg(1000)
        ->Arg(2500)
        ->UseManualTime()
        ->Iterations(12)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    relayBruno.Stop();
    bruno.Stop();
    hvtest::MainServerFixture::Stop();
    return 0;
}
