#include "ServerProbe.h"

#include "MainServerLink.h"

#include <QByteArray>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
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
};

std::shared_ptr<Probe> sProbe;

hv::ServerProbeState stateOf(const std::shared_ptr<Probe>& probe)
{
    if (!probe)
        return hv::ServerProbeState::None;
    std::lock_guard lock(probe->mutex);
    return probe->state;
}

// The connection parameters of the probe: where the server is and whom to log
// on as, nothing secret. Without a password, a server that asks for one has
// answered. No encryption is negotiated: the probe ends before anything is
// said, and the crypto library stays out of its thread.
struct Target {
    QByteArray host;
    QByteArray port;
    QByteArray database;
    QByteArray user;
    QByteArray timeout;
};

bool ping(const Target& t)
{
    std::vector<const char*> keys{"host", "dbname", "user", "connect_timeout", "sslmode", "gssencmode"};
    std::vector<const char*> values{t.host.constData(), t.database.constData(), t.user.constData(),
                                    t.timeout.constData(), "disable", "disable"};
    if (!t.port.isEmpty()) {
        keys.push_back("port");
        values.push_back(t.port.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // A server that answered, whatever it said (even that it is starting up
    // or full), is there: statements get their own answer from it at once.
    const PGPing ping = PQpingParams(keys.data(), values.data(), 0);
    return ping == PQPING_OK || ping == PQPING_REJECT;
}

} // namespace

bool hv::StartServerProbe()
{
    if (stateOf(sProbe) == ServerProbeState::Running)
        return false;
    const mainserver::Config& c = mainserver::config();
    if (!c.postgres())
        return false;
    Target target{c.host.toUtf8(), c.port > 0 ? QByteArray::number(c.port) : QByteArray(), c.database.toUtf8(),
                  c.user.toUtf8(), QByteArray::number(c.connectTimeout)};
    auto probe = std::make_shared<Probe>();
    sProbe = probe;
    try {
        // Detached: it ends within the connection time-out on its own, and
        // touches nothing but its own copies and state.
        std::thread([probe, target = std::move(target)] {
            const bool answered = ping(target);
            std::lock_guard lock(probe->mutex);
            probe->state = answered ? ServerProbeState::Answered : ServerProbeState::NoAnswer;
            probe->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        probe->state = ServerProbeState::NoAnswer;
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
    if (stateOf(sProbe) != ServerProbeState::Running)
        sProbe.reset();
}

void hv::ResetServerProbe() { sProbe.reset(); }
