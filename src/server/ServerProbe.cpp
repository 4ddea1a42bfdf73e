#include "ServerProbe.h"

#include "MainServerLink.h"
#include "ThreadCrypto.h"

#include <QByteArray>
#include <QCoreApplication>

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// One probe: its thread holds it as long as it runs, the window as long as it
// cares, so that a probe that outlives the window, or the application, only
// ever writes to its own state.
struct Probe {
    std::mutex mutex;
    std::condition_variable ended;
    hv::ServerProbeState state = hv::ServerProbeState::Running;
    // Its connection is still kept after it counted as unanswered: a server
    // that goes on finds this one log-on to finish, not a connection for
    // every probe made meanwhile. It answers for the probe if it ends well.
    bool lingering = false;
};

std::shared_ptr<Probe> sProbe;

// The probes' threads as the program's end sees them: it tells them to stop
// and waits for them to let go of their connections and of the libraries'
// state, which the end of the program tears down. A probe waits on its
// socket and on `ending`, which the program's end makes readable (and never
// reads), so that it wakes for nothing else.
struct Threads {
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    int running = 0;
    int ending = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

Threads& threads()
{
    // Never destroyed: a thread may look at it after the program's statics are gone.
    static Threads* t = new Threads;
    return *t;
}

bool stopping()
{
    std::lock_guard lock(threads().mutex);
    return threads().stopping;
}

// At the application's end: a probe waiting for a late answer is woken and
// stops, and is waited for, a little longer.
void stopProbes()
{
    Threads& t = threads();
    std::unique_lock lock(t.mutex);
    t.stopping = true;
    if (t.ending >= 0) {
        const eventfd_t one = 1;
        (void)!::write(t.ending, &one, sizeof one);
    }
    t.changed.wait_for(lock, std::chrono::seconds(1), [&] { return t.running == 0; });
}

hv::ServerProbeState stateOf(const std::shared_ptr<Probe>& probe)
{
    if (!probe)
        return hv::ServerProbeState::None;
    std::lock_guard lock(probe->mutex);
    return probe->state;
}

bool underWay(const std::shared_ptr<Probe>& probe)
{
    if (!probe)
        return false;
    std::lock_guard lock(probe->mutex);
    return probe->state == hv::ServerProbeState::Running || probe->lingering;
}

// How long a probe that got no answer in time keeps its connection for a
// late answer. A probe made after it then opens a new one.
constexpr int kLingerMs = 10 * 60 * 1000;

// The connection parameters of the probe, copied for its thread. The
// password is the settings' own, never one that libpq would find in the
// environment or a password file (an empty setting makes no password
// attempt); it goes only where the link sends it (the same server, the same
// encryption), and it is never logged. The keep-alives are the link's: a
// path that dies under a probe waiting for a late answer ends its wait
// within seconds, and the next probe makes a new connection.
struct Target {
    QByteArray host;
    QByteArray port;
    QByteArray database;
    QByteArray user;
    QByteArray password;
    QByteArray sslMode;
    QByteArray keepAliveIdle;
    QByteArray keepAliveInterval;
    QByteArray keepAliveCount;
    int timeoutMs = 5000;
};

// A value as libpq's connection strings quote it.
QByteArray quotedValue(const QByteArray& value)
{
    QByteArray quoted = value;
    quoted.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + quoted + '\'';
}

enum class Exchange {
    Answered, // the server ran the query, or refused the log-on
    Silent,   // no answer yet
    Failed,   // it ended without an answer of the server (no connection; a pooler's error)
};

// Past these steps the server has read the log-on: a failure then is its
// refusal (or a pooler's, which a statement would get at once as well).
bool serverHeard(ConnStatusType status)
{
    switch (status) {
    case CONNECTION_STARTED:
    case CONNECTION_MADE:
    case CONNECTION_SSL_STARTUP:
    case CONNECTION_GSS_STARTUP:
    case CONNECTION_NEEDED:
    case CONNECTION_BAD:
        return false;
    default:
        return true;
    }
}

// A log-on and "SELECT 1", with no blocking call: each step waits on the
// socket until `until`. A pooler answers a log-on itself; only the query's
// rows come from the server behind it.
class Exchanger {
public:
    explicit Exchanger(const Target& t)
    {
        // libpq takes an empty value for no value, and then looks in the
        // environment (PGPASSWORD): the database name is given as a
        // connection string, which holds an empty password as given.
        const QByteArray database = "dbname=" + quotedValue(t.database) + " password=''";
        std::vector<const char*> keys{"dbname",
                                      "host",
                                      "user",
                                      "sslmode",
                                      "gssencmode",
                                      "passfile",
                                      "keepalives",
                                      "keepalives_idle",
                                      "keepalives_interval",
                                      "keepalives_count"};
        std::vector<const char*> values{database.constData(),
                                        t.host.constData(),
                                        t.user.constData(),
                                        t.sslMode.constData(),
                                        "disable",
                                        kNoPassFile,
                                        "1",
                                        t.keepAliveIdle.constData(),
                                        t.keepAliveInterval.constData(),
                                        t.keepAliveCount.constData()};
        if (!t.port.isEmpty()) {
            keys.push_back("port");
            values.push_back(t.port.constData());
        }
        if (!t.password.isEmpty()) {
            keys.push_back("password");
            values.push_back(t.password.constData());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        m_conn = PQconnectStartParams(keys.data(), values.data(), 1);
        if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
            m_ended = Exchange::Failed;
    }
    ~Exchanger()
    {
        if (m_conn)
            PQfinish(m_conn);
    }
    Exchanger(const Exchanger&) = delete;
    Exchanger& operator=(const Exchanger&) = delete;

    // Goes on until the exchange ends or `until` passes (Silent then).
    Exchange run(std::chrono::steady_clock::time_point until)
    {
        while (m_ended == Exchange::Silent) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return Exchange::Silent;
            const int fd = PQsocket(m_conn);
            if (fd < 0) {
                m_ended = Exchange::Failed;
                break;
            }
            const int ending = threads().ending;
            pollfd pfd[2]{{fd, short(m_wantWrite ? POLLOUT : POLLIN), 0}, {ending, POLLIN, 0}};
            const long long wait = ending >= 0 ? left : std::min<long long>(left, kLookMs);
            const int ready = ::poll(pfd, ending >= 0 ? 2 : 1, int(std::min<long long>(wait, INT_MAX)));
            if (stopping()) {
                m_ended = Exchange::Failed;
                break;
            }
            if (ready < 0 && errno != EINTR) {
                m_ended = Exchange::Failed;
                break;
            }
            if (ready > 0 && pfd[0].revents != 0)
                step();
        }
        return m_ended;
    }

private:
    // How often a wait looks whether the program ends, when there is no
    // wake-up to wait on (no eventfd could be had).
    static constexpr int kLookMs = 100;
    static constexpr const char* kNoPassFile = "/nonexistent/halvoren/no-password-file";

    void step()
    {
        if (!m_loggedOn) {
            const ConnStatusType before = PQstatus(m_conn);
            m_heard = m_heard || serverHeard(before);
            const PostgresPollingStatusType poll = PQconnectPoll(m_conn);
            m_heard = m_heard || serverHeard(PQstatus(m_conn));
            switch (poll) {
            case PGRES_POLLING_FAILED:
                m_ended = m_heard ? Exchange::Answered : Exchange::Failed;
                return;
            case PGRES_POLLING_OK:
                m_loggedOn = true;
                if (!PQsendQuery(m_conn, "SELECT 1")) {
                    m_ended = Exchange::Failed;
                    return;
                }
                m_wantWrite = PQflush(m_conn) == 1;
                return;
            case PGRES_POLLING_WRITING:
                m_wantWrite = true;
                return;
            default:
                m_wantWrite = false;
                return;
            }
        }
        if (m_wantWrite) {
            const int flushed = PQflush(m_conn);
            if (flushed < 0) {
                m_ended = Exchange::Failed;
                return;
            }
            m_wantWrite = flushed == 1;
            if (m_wantWrite)
                return;
        }
        if (!PQconsumeInput(m_conn)) {
            m_ended = Exchange::Failed;
            return;
        }
        while (!PQisBusy(m_conn)) {
            PGresult* r = PQgetResult(m_conn);
            if (!r) {
                m_ended = m_rows ? Exchange::Answered : Exchange::Failed;
                return;
            }
            m_rows = m_rows || PQresultStatus(r) == PGRES_TUPLES_OK;
            PQclear(r);
        }
    }

    PGconn* m_conn = nullptr;
    Exchange m_ended = Exchange::Silent;
    bool m_wantWrite = true;
    bool m_loggedOn = false;
    bool m_heard = false;
    bool m_rows = false;
};

void runProbe(const std::shared_ptr<Probe>& probe, const Target& target)
{
    const auto begun = std::chrono::steady_clock::now();
    Exchange ended = Exchange::Failed;
    {
        Exchanger exchange(target);
        ended = exchange.run(begun + std::chrono::milliseconds(target.timeoutMs));
        if (ended == Exchange::Silent) {
            {
                std::lock_guard lock(probe->mutex);
                probe->state = hv::ServerProbeState::NoAnswer;
                probe->lingering = true;
                probe->ended.notify_all();
            }
            ended = exchange.run(begun + std::chrono::milliseconds(kLingerMs));
        }
    }
    hv::ReleaseThreadCryptoState();
    {
        std::lock_guard lock(probe->mutex);
        probe->lingering = false;
        probe->state =
            ended == Exchange::Answered ? hv::ServerProbeState::Answered : hv::ServerProbeState::NoAnswer;
        probe->ended.notify_all();
    }
    std::lock_guard lock(threads().mutex);
    --threads().running;
    threads().changed.notify_all();
}

} // namespace

bool hv::StartServerProbe()
{
    if (underWay(sProbe))
        return false;
    const mainserver::Config& c = mainserver::config();
    if (!c.postgres())
        return false;
    if (!c.settingRefusal.isEmpty())
        return false;
    Target target{c.host.toUtf8(),
                  c.port > 0 ? QByteArray::number(c.port) : QByteArray(),
                  c.database.toUtf8(),
                  c.user.toUtf8(),
                  c.password.toUtf8(),
                  c.sslMode.toLatin1(),
                  QByteArray::number(c.keepAliveIdle),
                  QByteArray::number(c.keepAliveInterval),
                  QByteArray::number(c.keepAliveCount),
                  c.connectTimeout * 1000};
    auto probe = std::make_shared<Probe>();
    sProbe = probe;
    {
        std::lock_guard lock(threads().mutex);
        if (threads().stopping)
            return false;
        if (threads().running++ == 0 && QCoreApplication::instance()) {
            qRemovePostRoutine(stopProbes);
            qAddPostRoutine(stopProbes);
        }
    }
    try {
        // Detached: it touches nothing but its own copies and state.
        std::thread([probe, target = std::move(target)] { runProbe(probe, target); }).detach();
    } catch (const std::system_error&) {
        probe->state = ServerProbeState::NoAnswer;
        std::lock_guard lock(threads().mutex);
        --threads().running;
    }
    return true;
}

hv::ServerProbeState hv::ServerProbeResult() { return stateOf(sProbe); }

hv::ServerProbeState hv::AwaitServerProbe(int ms)
{
    const std::shared_ptr<Probe> probe = sProbe;
    if (!probe)
        return ServerProbeState::None;
    std::unique_lock lock(probe->mutex);
    probe->ended.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return probe->state != ServerProbeState::Running; });
    return probe->state;
}

void hv::ForgetServerProbe()
{
    if (!underWay(sProbe))
        sProbe.reset();
}

void hv::ResetServerProbe() { sProbe.reset(); }
