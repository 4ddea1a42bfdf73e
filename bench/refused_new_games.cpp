// What one refused new game costs the answer to it (hv::AnswerRefusedNewGame)
// under a flood of refused new games: real links from many loopback
// addresses through the real game listener, each refused as soon as it is
// accepted and then closed by its sender at once, as a flood's links are.
// Their answers' time (5 s) has not come when they close, so a flood of R
// links a second leaves some 5 R refused links behind at any time. Prints,
// for each second, the links refused and the mean and longest time of one
// refusal; then the figures of the last seconds, once 5 s of them lie behind.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOREN_BENCH=ON
//   cmake --build build-bench --target bench_refused_new_games
//   build-bench/bench/bench_refused_new_games [seconds, 8 by default]
#include "PeerSockets.h"
#include "Settings.h"
#include "SocketElement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The accepted element whose peer is the client's end, or nullptr.
hv::SocketElement* acceptedFor(const QTcpSocket& client)
{
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        hv::SocketElement* e = sckServer(i);
        if (e && e->State() == hv::WsConnected && e->Socket() && e->Socket()->peerPort() == client.localPort() &&
            e->Socket()->peerAddress().isEqual(client.localAddress(), QHostAddress::TolerantConversion))
            return e;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(6, std::atoi(argv[1])) : 8;
    const QString listenOn = QStringLiteral("127.63.0.1");
    hv::SaveSetting(hv::setting::NetworkListenAddress, listenOn);
    ListenerSetUp();
    const int port = sckServer(0)->LocalPort();

    using Clock = std::chrono::steady_clock;
    QElapsedTimer run;
    run.start();
    long refused = 0, inSecond = 0, missed = 0;
    double secondNs = 0, longestNs = 0, lateNs = 0;
    long lateCount = 0;
    qint64 secondStart = 0;
    quint32 next = 0;
    std::printf("second  refused  mean ns  longest ns\n");
    while (run.elapsed() < seconds * 1000) {
        // From 127.64.0.0/12: 64 /24s in turn, many addresses each.
        const quint32 n = next++;
        const QHostAddress from((127u << 24) | ((64u + (n % 64)) << 16) | (((n / 64) % 250) << 8) | (1 + n % 200));
        QTcpSocket client;
        client.bind(from);
        client.connectToHost(listenOn, quint16(port));
        hv::SocketElement* element = nullptr;
        QElapsedTimer wait;
        wait.start();
        while (!element && wait.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (client.state() == QAbstractSocket::ConnectedState)
                element = acceptedFor(client);
        }
        if (!element) {
            ++missed;
            client.abort();
            continue;
        }
        const Clock::time_point t0 = Clock::now();
        hv::AnswerRefusedNewGame(element);
        const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
        ++refused;
        ++inSecond;
        secondNs += ns;
        longestNs = std::max(longestNs, ns);
        if (run.elapsed() >= 5000) {
            lateNs += ns;
            ++lateCount;
        }
        // The sender goes at once; the element is free again.
        client.abort();
        while (element->State() != hv::WsClosed && wait.elapsed() < 4000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (run.elapsed() - secondStart >= 1000) {
            std::printf("%6lld  %7ld  %7.0f  %10.0f\n", (long long)(run.elapsed() / 1000), inSecond,
                        secondNs / double(std::max(1L, inSecond)), longestNs);
            std::fflush(stdout);
            secondStart = run.elapsed();
            inSecond = 0;
            secondNs = 0;
            longestNs = 0;
        }
    }
    std::printf("total: %ld new games refused (%.0f a second), %ld links not accepted in time; after the first 5 s "
                "one refusal took %.0f ns on average\n",
                refused, double(refused) * 1000.0 / double(run.elapsed()), missed,
                lateNs / double(std::max(1L, lateCount)));
    hv::CloseAllSockets();
    return 0;
}
