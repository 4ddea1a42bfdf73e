// A contact's challenges through a flood of links: halvoren_testclient (the
// challenged client, on the real PostgreSQL server of the test command) is
// flooded on its game port by a sender of this test's own (raw non-blocking
// sockets from many loopback addresses of 64 /24s, several threads, no Qt),
// while this process, a contact of it, and a third client, a registered
// player it does not know, challenge five times each. The program's own
// rules choose whom to serve: no challenge may end in "Could not connect",
// or take more than 3 s, because the system's queue of the listener was full.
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

// `networks` /24s of 200 addresses each, none the /24 of `avoid`, the
// networks interleaved: each comes back every `networks` links.
std::vector<in_addr> floodSources(int networks, const QStringList& avoid)
{
    QSet<quint32> avoided;
    for (const QString& a : avoid)
        avoided << (QHostAddress(a).toIPv4Address() >> 8);
    std::vector<in_addr> out;
    const quint32 base = (127u << 24) | ((160u + QRandomGenerator::global()->bounded(64u)) << 16);
    for (quint32 net = 0, taken = 0; taken < quint32(networks); ++net) {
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
    std::vector<in_addr> interleaved;
    interleaved.reserve(out.size());
    for (size_t host = 0; host < 200; ++host)
        for (size_t net = 0; net < size_t(networks); ++net)
            interleaved.push_back(out[net * 200 + host]);
    return interleaved;
}

// A challenge must be accepted within this time: one lost first try of the
// connection (its second comes a second later) fits, two do not.
constexpr qint64 kAcceptedWithinMs = 3000;

} // namespace

class TestFloodChallenge : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClient> alice; // this process, Bruno's contact
    ClientProcess bruno;               // the other process, flooded
    ClientProcess carol;               // a registered player Bruno does not know
    QString m_aliceAddress, m_brunoAddress, m_carolAddress;

    // One challenge to Bruno, by Alice or Carol: accepted (then conceded) or
    // refused by the program's own rules with its line; what came, and how
    // long it took, in `outcome`.
    void challengeOnce(bool byContact, const QString& who, int round, double perSecond, QString* outcome)
    {
        const int linesBefore = int(alice->DialogueLines().size());
        const QString carolBefore = byContact ? QString() : carol.Ask(QStringLiteral("lines"));
        QElapsedTimer asked;
        asked.start();
        if (byContact)
            QVERIFY(alice->Challenge(bruno.Id()));
        else
            QCOMPARE(carol.Ask(QStringLiteral("challenge ") + bruno.Id()), QStringLiteral("ok"));
        const bool started = bruno.WaitFor(QStringLiteral("match"), QStringLiteral("1"), 10000);
        const qint64 tookMs = asked.elapsed();
        const QString said = byContact ? alice->DialogueLines().mid(linesBefore).join(QStringLiteral(" / "))
                                       : carol.Ask(QStringLiteral("lines")).mid(carolBefore.size());
        *outcome = started ? QStringLiteral("%1 ms").arg(tookMs) : QStringLiteral("not accepted: ") + said;
        const QString where = QStringLiteral("%1's challenge %2 of 5 (%3 links a second)").arg(who).arg(round).arg(
            perSecond, 0, 'f', 0);
        QVERIFY2(!said.contains(QStringLiteral("Could not connect")), qPrintable(where + QStringLiteral(": ") + said));
        if (!started) {
            QVERIFY2(said.contains(QStringLiteral("refused")),
                     qPrintable(where + QStringLiteral(" neither accepted nor refused with its line: ") + said));
            return;
        }
        QVERIFY2(tookMs <= kAcceptedWithinMs, qPrintable(where + QStringLiteral(" accepted after %1 ms").arg(tookMs)));
        if (byContact) {
            if (gGame)
                alice->Concede();
        } else {
            QCOMPARE(carol.Ask(QStringLiteral("concede")), QStringLiteral("ok"));
        }
        QVERIFY(bruno.WaitFor(QStringLiteral("match"), QStringLiteral("0"), 10000));
        if (byContact)
            QTRY_VERIFY_WITH_TIMEOUT(!gGame, 10000);
        else
            QVERIFY(carol.WaitFor(QStringLiteral("match"), QStringLiteral("0"), 10000));
        QCOMPARE(bruno.Ask(QStringLiteral("await")), QStringLiteral("ok"));
        QTest::qWait(300);
    }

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
        m_carolAddress = hvtest::RandomLoopbackAddress();
        QVERIFY(carol.Start(QStringLiteral(HALVOREN_TESTCLIENT), m_carolAddress, QStringLiteral("Carol"), database));
        QCOMPARE(bruno.Ask(QStringLiteral("contact ") + alice->me->UniqueID), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        carol.Stop();
        bruno.Stop();
        alice.reset();
    }

    // While the flood goes on, Alice (a contact of Bruno's) and then Carol (a
    // stranger to him) challenge him five times each: each challenge is
    // accepted within kAcceptedWithinMs, or refused by the program's own
    // rules with its line; none reads "Could not connect".
    void challengesGetThroughAFlood_data()
    {
        QTest::addColumn<int>("networks");
        QTest::newRow("64 /24s") << 64;
        QTest::newRow("one /24") << 1;
    }
    void challengesGetThroughAFlood()
    {
        QFETCH(int, networks);
        QCOMPARE(bruno.Ask(QStringLiteral("await")), QStringLiteral("ok"));
        bruno.Ask(QStringLiteral("gap"));
        LinkFlood flood(m_brunoAddress, 2500, floodSources(networks, {m_aliceAddress, m_brunoAddress, m_carolAddress}),
                        4, 120);
        // The flood is at full speed before the first challenge.
        QTest::qWait(2000);
        QVERIFY2(flood.Connected() > 0, "the flood reached no listener");
        QStringList outcomes;
        double longestGap = 0;
        for (const bool byContact : {true, false}) {
            const QString who = byContact ? QStringLiteral("Alice") : QStringLiteral("Carol");
            QStringList taken;
            for (int round = 1; round <= 5; ++round) {
                QString outcome;
                challengeOnce(byContact, who, round, flood.PerSecond(), &outcome);
                if (QTest::currentTestFailed())
                    return;
                taken << outcome;
                longestGap = std::max(longestGap, bruno.Ask(QStringLiteral("gap")).toDouble());
            }
            outcomes << who + QStringLiteral(": ") + taken.join(QStringLiteral(", "));
        }
        flood.Stop();
        qInfo("the sender opened %ld links (%.0f a second), %ld of them connected (%.1f %%); challenges accepted "
              "after %s; the challenged window's longest gap %.1f ms",
              flood.Opened(), flood.PerSecond(), flood.Connected(),
              100.0 * double(flood.Connected()) / double(std::max(1L, flood.Opened())),
              qPrintable(outcomes.join(QStringLiteral("; "))), longestGap);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestFloodChallenge)
#include "test_flood_challenge.moc"
