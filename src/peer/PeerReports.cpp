#include "PeerReports.h"

#include "MainSurface.h"
#include "PeerSockets.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

namespace {

constexpr qint64 kIntervalMs = 1000;   // per peer
constexpr int kAllPeersPerInterval = 10; // all peers together
constexpr int kMaxPeersKept = 1024;

struct Gate {
    qint64 last = -1; // when this peer last wrote
    int suppressed = 0;
};

struct Reports {
    QElapsedTimer clock;
    QHash<QString, Gate> peers;
    qint64 windowStart = -1;
    int inWindow = 0;
    Reports() { clock.start(); }
};

Reports& reports()
{
    static Reports r;
    return r;
}

// Whether the peer may write now; counts what it may not.
bool admit(const QString& peer, int* suppressedBefore)
{
    Reports& r = reports();
    const qint64 t = r.clock.elapsed();
    if (r.peers.size() > kMaxPeersKept) {
        for (auto it = r.peers.begin(); it != r.peers.end();)
            it = t - it->last >= kIntervalMs ? r.peers.erase(it) : std::next(it);
    }
    Gate& g = r.peers[peer];
    if (r.windowStart < 0 || t - r.windowStart >= kIntervalMs) {
        r.windowStart = t;
        r.inWindow = 0;
    }
    if ((g.last >= 0 && t - g.last < kIntervalMs) || r.inWindow >= kAllPeersPerInterval) {
        ++g.suppressed;
        return false;
    }
    g.last = t;
    ++r.inWindow;
    *suppressedBefore = g.suppressed;
    g.suppressed = 0;
    return true;
}

QString withSuppressed(const QString& record, int suppressed)
{
    return suppressed > 0 ? record + QStringLiteral(" (and %1 more from there not recorded)").arg(suppressed) : record;
}

} // namespace

QString hv::PeerOf(const QString& address) { return hv::LinkNetwork(QHostAddress(address)); }

QString hv::PeerOfRelay() { return QStringLiteral("relay"); }

bool hv::ReportPeerProblem(const QString& peer, const QString& line)
{
    int suppressed = 0;
    if (!admit(peer, &suppressed))
        return false;
    WriteToLog(hv::LogPath(), withSuppressed(QStringLiteral("Peer link: ") + line, suppressed));
    hv::WriteDialogueLine(line, hv::colour::Red);
    return true;
}

bool hv::LogPeerEvent(const QString& peer, const QString& record)
{
    int suppressed = 0;
    if (!admit(peer, &suppressed))
        return false;
    WriteToLog(hv::LogPath(), withSuppressed(record, suppressed));
    return true;
}

void hv::ResetPeerReports()
{
    reports().peers.clear();
    reports().windowStart = -1;
    reports().inWindow = 0;
}
