#include "PeerReports.h"

#include "MainSurface.h"
#include "PeerLink.h"
#include "PeerSockets.h"
#include "SocketElement.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 kIntervalMs = 1000;   // per peer
constexpr int kAllPeersPerInterval = 10; // all peers together
constexpr int kMaxPeersKept = 1024;
constexpr qint64 kLongestFoldMs = 16000;

struct Gate {
    qint64 last = -1; // when this peer last wrote
    int suppressed = 0;
};

// Red lines and log records alone are counted apart, so that a record a peer
// caused never keeps its next red line from the user.
enum class Kind { Line, Record };

struct Reports {
    QHash<QString, Gate> peers;
    qint64 windowStart = -1;
    int inWindow = 0;
};

QElapsedTimer& clock()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

Reports& reports(Kind kind)
{
    static Reports lines;
    static Reports records;
    return kind == Kind::Line ? lines : records;
}

// The peer of the current match: its link's network, or the relay for a
// match whose link is a placeholder element 0 (relayed; single-player, where
// the relay's own second still holds).
bool isMatchPeer(const QString& peer)
{
    const hv::SocketElement* link = hv::CurrentMatchLink();
    if (!link)
        return false;
    if (link->Index() <= 0)
        return peer == hv::PeerOfRelay();
    const QString address = link->RemoteHostIP();
    return !address.isEmpty() && peer == hv::PeerOf(address);
}

// Whether the peer may write now; counts what it may not.
bool admit(Kind kind, const QString& peer, int* suppressedBefore)
{
    Reports& r = reports(kind);
    const qint64 t = clock().elapsed();
    if (r.peers.size() > kMaxPeersKept) {
        for (auto it = r.peers.begin(); it != r.peers.end();)
            it = t - it->last >= kIntervalMs ? r.peers.erase(it) : std::next(it);
    }
    Gate& g = r.peers[peer];
    if (r.windowStart < 0 || t - r.windowStart >= kIntervalMs) {
        r.windowStart = t;
        r.inWindow = 0;
    }
    // The current match's peer has its own second whatever the others use up:
    // what the opponent did wrong always reaches the user.
    const bool matchPeer = isMatchPeer(peer);
    if ((g.last >= 0 && t - g.last < kIntervalMs) || (!matchPeer && r.inWindow >= kAllPeersPerInterval)) {
        ++g.suppressed;
        return false;
    }
    g.last = t;
    if (!matchPeer)
        ++r.inWindow;
    *suppressedBefore = g.suppressed;
    g.suppressed = 0;
    return true;
}

QString withSuppressed(const QString& record, int suppressed)
{
    return suppressed > 0 ? record + QStringLiteral(" (and %1 more from there not recorded)").arg(suppressed) : record;
}

// Refused new games of direct links, all networks together.
struct RefusedNewGames {
    qint64 last = -1;        // when the last line was written
    int count = 0;           // refused since then, not told yet
    QSet<QString> networks;  // their networks
    QString line;            // the line of the first of them
    // The time between two lines: a second, doubled by each folded line up
    // to kLongestFoldMs while they go on, so that a lasting flood cannot
    // wipe the dialogue box; a second again after a quiet one.
    qint64 interval = kIntervalMs;
    qint64 lastRefusal = -1; // when the last refusal came
    QTimer flush;            // ends the second
    QObject context;
};

void flushRefusedNewGames();

// Made on first use and kept for the whole run (its timer outlives no event loop).
RefusedNewGames& refusedNewGames()
{
    static RefusedNewGames* r = [] {
        auto* made = new RefusedNewGames;
        made->flush.setSingleShot(true);
        QObject::connect(&made->flush, &QTimer::timeout, &made->context, flushRefusedNewGames);
        return made;
    }();
    return *r;
}

qint64 elapsedMs() { return clock().elapsed(); }

void writeRefusal(const QString& line)
{
    refusedNewGames().last = clock().elapsed();
    WriteToLog(hv::LogPath(), QStringLiteral("Peer link: ") + line);
    hv::WriteDialogueLine(line, hv::colour::Red);
}

// The second is over: what was refused in it is told.
void flushRefusedNewGames()
{
    RefusedNewGames& r = refusedNewGames();
    if (r.count == 0)
        return;
    const QString line = r.count == 1 ? r.line
                                      : QStringLiteral("%1 new games from %2 networks were refused")
                                            .arg(r.count)
                                            .arg(r.networks.size());
    if (r.count > 1)
        r.interval = std::min(r.interval * 2, kLongestFoldMs);
    r.count = 0;
    r.networks.clear();
    r.line.clear();
    writeRefusal(line);
}

} // namespace

QString hv::PeerOf(const QString& address) { return hv::LinkNetwork(QHostAddress(address)); }

QString hv::PeerOfRelay() { return QStringLiteral("relay"); }

bool hv::ReportPeerProblem(const QString& peer, const QString& line)
{
    int suppressed = 0;
    if (!admit(Kind::Line, peer, &suppressed))
        return false;
    WriteToLog(hv::LogPath(), withSuppressed(QStringLiteral("Peer link: ") + line, suppressed));
    hv::WriteDialogueLine(line, hv::colour::Red);
    return true;
}

bool hv::LogPeerEvent(const QString& peer, const QString& record)
{
    int suppressed = 0;
    if (!admit(Kind::Record, peer, &suppressed))
        return false;
    WriteToLog(hv::LogPath(), withSuppressed(record, suppressed));
    return true;
}

void hv::ReportRefusedNewGame(const QString& peer, const QString& line)
{
    RefusedNewGames& r = refusedNewGames();
    const qint64 t = elapsedMs();
    if (r.lastRefusal < 0 || t - r.lastRefusal >= kIntervalMs) {
        // A quiet second: the flood is over.
        r.interval = kIntervalMs;
        if (r.flush.isActive())
            r.flush.start(int(std::max<qint64>(0, r.interval - (t - r.last))));
    }
    r.lastRefusal = t;
    if (r.count == 0 && (r.last < 0 || t - r.last >= r.interval)) {
        writeRefusal(line);
        return;
    }
    if (r.count == 0)
        r.line = line;
    ++r.count;
    // The networks are counted up to a bound: their number is what is told.
    if (r.networks.size() < kMaxPeersKept)
        r.networks.insert(peer);
    if (!r.flush.isActive())
        r.flush.start(int(std::max<qint64>(0, r.interval - (t - r.last))));
}

void hv::ResetPeerReports()
{
    RefusedNewGames& refused = refusedNewGames();
    refused.flush.stop();
    refused.last = -1;
    refused.interval = kIntervalMs;
    refused.lastRefusal = -1;
    refused.count = 0;
    refused.networks.clear();
    refused.line.clear();
    for (Kind kind : {Kind::Line, Kind::Record})
        reports(kind) = Reports{};
}
