// A contact's challenges through a flood of links: halvoren_testclient (the
// challenged client, on the real PostgreSQL server of the test command) is
// flooded on its game port by a sender of this test's own (raw non-blocking
// sockets from many loopback addresses of 64 /24s, several threads, no Qt),
// while this process, a contact of it, challenges five times. The program's
// own rules choose whom to serve: no challenge may end in "Could not
// connect" because the system's queue of the listener was full.
#include "ClientProcess.h"
#include "Game.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "Sound.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <thread>
#include <unordered_map>
#include <vector>

#ifndef IP_BIND_ADDRESS_NO_PORT
#define IP_BIND_ADDRESS_NO_PORT 24
#endif

using hvtest::ClientProcess;
using hvtest::TestClient;

namespace {

// Opens links to `to` as fast as it can from `sources` in turn, on `threads`
// threads, each link reset (no TIME_WAIT) once the victim closes it or
// `holdMs` after it opened. Bounded: at most `inFlight` links open per
// thread, `most` links in all, and it stops by itself after `seconds`.
class LinkFlood {
public:
    LinkFlood(const QString& to, quint16 port, std::vector<in_addr> sources, int threads, int seconds)
        : m_sources(std::move(sources)), m_seconds(seconds)
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        inet_pton(AF_INET, to.toLatin1().constData(), &m_to.sin_addr);
        m_start = Clock::now();
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this, t, threads] { run(size_t(t), size_t(threads)); });
    }
    ~LinkFlood() { Stop(); }
    void Stop()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
        if (m_stopped.time_since_epoch().count() == 0)
            m_stopped = Clock::now();
    }
    long Opened() const { return m_opened; }
    long Connected() const { return m_connected; }
    double PerSecond() const
    {
        const auto end = m_stopped.time_since_epoch().count() ? m_stopped : Clock::now();
        const double s = std::chrono::duration<double>(end - m_start).count();
        return s > 0 ? double(m_opened) / s : 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kInFlight = 1000;
    static constexpr long kMost = 2'000'000;
    static constexpr auto kHold = std::chrono::milliseconds(200);

    void run(size_t first, size_t step)
    {
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        if (ep < 0)
            return;
        std::unordered_map<int, Clock::time_point> open;
        std::deque<std::pair<Clock::time_point, int>> byAge;
        size_t next = first;
        auto reset = [&](int fd) {
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            close(fd);
            open.erase(fd);
        };
        std::vector<epoll_event> events(512);
        char buffer[512];
        while (!m_stop && Clock::now() - m_start < std::chrono::seconds(m_seconds) && m_opened < kMost) {
            const Clock::time_point now = Clock::now();
            while (!byAge.empty() && now - byAge.front().first >= kHold) {
                const auto [when, fd] = byAge.front();
                byAge.pop_front();
                const auto it = open.find(fd);
                if (it != open.end() && it->second == when)
                    reset(fd);
            }
            for (int i = 0; i < 128 && open.size() < kInFlight; ++i) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0)
                    break;
                const int one = 1;
                setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
                sockaddr_in from{};
                from.sin_family = AF_INET;
                from.sin_addr = m_sources[next % m_sources.size()];
                next += step;
                if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                    (connect(fd, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to) != 0 && errno != EINPROGRESS)) {
                    close(fd);
                    break;
                }
                epoll_event e{};
                e.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
                e.data.fd = fd;
                epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
                open[fd] = now;
                byAge.emplace_back(now, fd);
                ++m_opened;
            }
            const int n = epoll_wait(ep, events.data(), int(events.size()), 1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (!open.count(fd))
                    continue;
                if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        reset(fd);
                        continue;
                    }
                }
                if (events[i].events & EPOLLOUT) {
                    ++m_connected;
                    epoll_event e{};
                    e.events = EPOLLIN | EPOLLRDHUP;
                    e.data.fd = fd;
                    epoll_ctl(ep, EPOLL_CTL_MOD, fd, &e);
                }
            }
        }
        while (!open.empty())
            reset(open.begin()->first);
        close(ep);
    }

    sockaddr_in m_to{};
    std::vector<in_addr> m_sources;
    int m_seconds;
    Clock::time_point m_start;
    Clock::time_point m_stopped{};
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::atomic<long> m_connected{0};
    std::vector<std::thread> m_threads;
};

// 64 /24s of 200 addresses each, none the /24 of `avoid`.
std::vector<in_addr> floodSources(const QStringList& avoid)
{
    QSet<quint32> avoided;
    for (const QString& a : avoid)
        avoided << (QHostAddress(a).toIPv4Address() >> 8);
    std::vector<in_addr> out;
    const quint32 base = (127u << 24) | ((160u + QRandomGenerator::global()->bounded(64u)) << 16);
    for (quint32 net = 0, taken = 0; taken < 64; ++net) {
        const quint32 prefix = (base >> 8) + net;
        if (avoided.contains(prefix))
            continue;
        ++taken;
        for (quint32 host = 1; host <= 200; ++host) {
            in_addr a{};
            a.s_addr = htonl((prefix << 8) | host);
            out.push_back(a);
        }
    }
    // The networks interleaved: each comes back every 64 links.
    std::vector<in_addr> interleaved;
    interleaved.reserve(out.size());
    for (size_t host = 0; host < 200; ++host)
        for (size_t net = 0; net < 64; ++net)
            interleaved.push_back(out[net * 200 + host]);
    return interleaved;
}

} // namespace

class TestFloodChallenge : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClient> alice; // this process, Bruno's contact
    ClientProcess bruno;               // the other process, flooded
    QString m_aliceAddress, m_brunoAddress;

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        alice = std::make_unique<TestClient>();
        m_aliceAddress = hvtest::RandomLoopbackAddress();
        QVERIFY(alice->Start(m_aliceAddress, QStringLiteral("Alice")));
        const QString database = QStringLiteral("halvoren_t%1").arg(QCoreApplication::applicationPid());
        m_brunoAddress = hvtest::RandomLoopbackAddress();
        QVERIFY(bruno.Start(QStringLiteral(HALVOREN_TESTCLIENT), m_brunoAddress, QStringLiteral("Bruno"), database));
    }

    void cleanupTestCase()
    {
        bruno.Stop();
        alice.reset();
    }

    // Alice, a contact of Bruno's, challenges him five times while the flood
    // goes on; each challenge is accepted, or refused by the program's own
    // rules with its line, and none reads "Could not connect".
    void contactChallengesThroughAFlood()
    {
        QCOMPARE(bruno.Ask(QStringLiteral("contact ") + alice->me->UniqueID), QStringLiteral("ok"));
        QCOMPARE(bruno.Ask(QStringLiteral("await")), QStringLiteral("ok"));
        bruno.Ask(QStringLiteral("gap"));
        double longestGap = 0;
        LinkFlood flood(m_brunoAddress, 2500, floodSources({m_aliceAddress, m_brunoAddress}), 4, 90);
        // The flood is at full speed before the first challenge.
        QTest::qWait(2000);
        QVERIFY2(flood.Connected() > 0, "the flood reached no listener");
        int accepted = 0;
        QStringList outcomes;
        for (int round = 1; round <= 5; ++round) {
            const int linesBefore = int(alice->DialogueLines().size());
            QElapsedTimer asked;
            asked.start();
            QVERIFY(alice->Challenge(bruno.Id()));
            const bool started = bruno.WaitFor(QStringLiteral("match"), QStringLiteral("1"), 10000);
            const QStringList said = alice->DialogueLines().mid(linesBefore);
            const QString couldNot = said.filter(QStringLiteral("Could not connect")).value(0);
            outcomes << (started ? QStringLiteral("accepted after %1 ms").arg(asked.elapsed())
                                 : QStringLiteral("not accepted: ") + said.join(QStringLiteral(" / ")));
            QVERIFY2(couldNot.isEmpty(), qPrintable(QStringLiteral("challenge %1 of 5 (%2 links a second): %3")
                                                        .arg(round)
                                                        .arg(flood.PerSecond(), 0, 'f', 0)
                                                        .arg(couldNot)));
            if (started) {
                ++accepted;
                if (gGame)
                    alice->Concede();
                QVERIFY(bruno.WaitFor(QStringLiteral("match"), QStringLiteral("0"), 10000));
                QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
            } else {
                QVERIFY2(said.filter(QStringLiteral("refused")).size() > 0,
                         qPrintable(QStringLiteral("challenge %1 of 5 neither accepted nor refused with its line: %2")
                                        .arg(round)
                                        .arg(said.join(QStringLiteral(" / ")))));
            }
            QCOMPARE(bruno.Ask(QStringLiteral("await")), QStringLiteral("ok"));
            QTest::qWait(300);
            longestGap = std::max(longestGap, bruno.Ask(QStringLiteral("gap")).toDouble());
        }
        flood.Stop();
        qInfo("the sender opened %ld links (%.0f a second), %ld of them connected; %d of 5 challenges accepted: %s; "
              "the challenged window's longest gap %.1f ms",
              flood.Opened(), flood.PerSecond(), flood.Connected(), accepted,
              qPrintable(outcomes.join(QStringLiteral("; "))), longestGap);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestFloodChallenge)
#include "test_flood_challenge.moc"
