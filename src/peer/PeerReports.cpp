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

// The lines of every peer but the current match's, all networks together:
// refused new games and everything else such a peer causes (links closed,
// commands ignored) share one budget.
struct StrangersLines {
    qint64 last = -1;        // when the last line was written
    int count = 0;           // lines since then, not told yet
    int newGames = 0;        // how many of them were refused new games
    QSet<QString> networks;  // their networks
    QString line;            // the line of the first of them
    // The time between two lines: a second, doubled by each folded line up
    // to kLongestFoldMs while they go on, so that a lasting flood cannot
    // wipe the dialogue box; a second again after a quiet one.
    qint64 interval = kIntervalMs;
    qint64 lastRefusal = -1; // when the last line came
    QTimer flush;            // ends the second
    QObject context;
};

void flushStrangersLines();

// Made on first use and kept for the whole run (its timer outlives no event loop).
StrangersLines& strangersLines()
{
    static StrangersLines* r = [] {
        auto* made = new StrangersLines;
        made->flush.setSingleShot(true);
        QObject::connect(&made->flush, &QTimer::timeout, &made->context, flushStrangersLines);
        return made;
    }();
    return *r;
}

qint64 elapsedMs() { return clock().elapsed(); }

// The folded line: its line and its record.
void writeRefusal(const QString& line)
{
    strangersLines().last = clock().elapsed();
    WriteToLog(hv::LogPath(), QStringLiteral("Peer link: ") + line);
    hv::WriteDialogueLine(line, hv::colour::Red);
}

// The second is over: what was refused in it is told.
void flushStrangersLines()
{
    StrangersLines& r = strangersLines();
    if (r.count == 0)
        return;
    const int others = r.count - r.newGames;
    QString line = r.line;
    if (r.count > 1 && others == 0)
        line = QStringLiteral("%1 new games from %2 networks were refused").arg(r.count).arg(r.networks.size());
    else if (r.count > 1 && r.newGames == 0)
        line = QStringLiteral("%1 links or commands from %2 networks were closed or ignored")
                   .arg(r.count)
                   .arg(r.networks.size());
    else if (r.count > 1)
        line = QStringLiteral("%1 new games were refused and %2 links or commands were closed or ignored, from %3 "
                              "networks")
                   .arg(r.newGames)
                   .arg(others)
                   .arg(r.networks.size());
    if (r.count > 1)
        r.interval = std::min(r.interval * 2, kLongestFoldMs);
    r.count = 0;
    r.newGames = 0;
    r.networks.clear();
    r.line.clear();
    writeRefusal(line);
}

} // namespace

namespace {

// Writes the line of a peer that is not the current match's, or folds it
// with the others of its time; true when written now.
bool foldLine(const QString& peer, const QString& line, bool newGame)
{
    StrangersLines& r = strangersLines();
    const qint64 t = elapsedMs();
    if (r.lastRefusal < 0 || t - r.lastRefusal >= kIntervalMs) {
        // A quiet second: the flood is over.
        r.interval = kIntervalMs;
        if (r.flush.isActive())
            r.flush.start(int(std::max<qint64>(0, r.interval - (t - r.last))));
    }
    r.lastRefusal = t;
    // Its record is kept as the records of one peer are (one a second, a few
    // a second for all).
    hv::LogPeerEvent(peer, QStringLiteral("Peer link: ") + line);
    if (r.count == 0 && (r.last < 0 || t - r.last >= r.interval)) {
        r.last = t;
        hv::WriteDialogueLine(line, hv::colour::Red);
        return true;
    }
    if (r.count == 0)
        r.line = line;
    ++r.count;
    if (newGame)
        ++r.newGames;
    // The networks are counted up to a bound: their number is what is told.
    if (r.networks.size() < kMaxPeersKept)
        r.networks.insert(peer);
    if (!r.flush.isActive())
        r.flush.start(int(std::max<qint64>(0, r.interval - (t - r.last))));
    return false;
}

// The current match's peer has its own second for its lines.
bool reportMatchPeer(const QString& peer, const QString& line)
{
    int suppressed = 0;
    if (!admit(Kind::Line, peer, &suppressed))
        return false;
    WriteToLog(hv::LogPath(), withSuppressed(QStringLiteral("Peer link: ") + line, suppressed));
    hv::WriteDialogueLine(line, hv::colour::Red);
    return true;
}

} // namespace

QString hv::PeerOf(const QString& address) { return hv::LinkNetwork(QHostAddress(address)); }

QString hv::PeerOfRelay() { return QStringLiteral("relay"); }

bool hv::ReportPeerProblem(const QString& peer, const QString& line)
{
    return isMatchPeer(peer) ? reportMatchPeer(peer, line) : foldLine(peer, line, false);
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
    if (isMatchPeer(peer))
        reportMatchPeer(peer, line);
    else
        foldLine(peer, line, true);
}

void hv::ResetPeerReports()
{
    StrangersLines& refused = strangersLines();
    refused.flush.stop();
    refused.last = -1;
    refused.interval = kIntervalMs;
    refused.lastRefusal = -1;
    refused.count = 0;
    refused.newGames = 0;
    refused.networks.clear();
    refused.line.clear();
    for (Kind kind : {Kind::Line, Kind::Record})
        reports(kind) = Reports{};
}
