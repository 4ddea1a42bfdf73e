// Connection slots: which element a new connection takes when every element
// is in use. Only a claimed link is safe (a game link that carries the match
// or brought a new game that waits to be handled; a chat link bound to a
// contact). When no element is free, the oldest unclaimed link of the network
// that holds the most links gives way, the network that wasted the most links
// lately first among equals; a newcomer whose network holds its quota already
// takes the place of its own network's oldest unclaimed link. Among equals, a
// link past its grace time (or one whose match is over) goes before one in
// its grace time, the oldest first. A newcomer from an address that wasted
// links lately (closed or refused unused) is held to one new link a second
// for its network and takes only the place of a link past its grace time, or
// of its own network's: so a churn of links from elsewhere cannot cut off a
// challenger that takes some seconds before its new game, while the
// challenger, whose links bring new games, still finds room. What a
// neighbour in its network wasted is not held against it: pacing and rank
// look at the address first. While elements are free, anybody is welcome.
#include "SocketHub.h"

#include "PeerReports.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace hv::sockets {

namespace {

// Links one network may hold while elements are scarce.
constexpr int kQuota = hv::kMaxLinksPerAddress;
// A link this young goes after older ones of an equal network, and never for
// a network that wasted links lately: a challenger may take some seconds
// before its new game.
constexpr qint64 kGraceMs = 10000;
// While elements are scarce, one network gets at most one new link in this
// time; a chat peer is looked up at most once in it for each network.
constexpr qint64 kNetworkIntervalMs = 1000;
// A network that wasted this much lately (a link, faded over some 40 s) has
// its new links paced while elements are scarce.
constexpr double kWastedToPace = 0.5;
// How fast a network's history fades (the time for it to fall to 1/e).
constexpr double kFadeMs = 60000.0;
constexpr int kMaxNetworksKept = 4096;

double scoreOf(NetworkWeights::Entry& e, qint64 t)
{
    e.score *= std::exp(-double(t - e.at) / kFadeMs);
    e.at = t;
    return e.score;
}

NetworkWeights::Entry* entryOf(QHash<QString, NetworkWeights::Entry>& entries, const QString& key)
{
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &*it;
}

// What the network (or the address) wasted lately.
double recentLinks(QHash<QString, NetworkWeights::Entry>& entries, const QString& key)
{
    NetworkWeights::Entry* e = entryOf(entries, key);
    return e ? scoreOf(*e, hub().now()) : 0.0;
}
double recentLinks(int array, const QString& network) { return recentLinks(hub().weights[array].networks, network); }
double recentOfAddress(int array, const QString& address)
{
    return recentLinks(hub().weights[array].addresses, address);
}

bool claimed(int array, const Slot& s)
{
    if (isChat(array))
        return s.bound;
    return s.newGamePending || isMatchLink(s.element);
}

// A game link whose new game has been handled and that carries no match now
// has had its use: it has no grace time left. So a challenger whose earlier
// match's link is still open loses that link, not the new one.
bool spent(int array, const Slot& s) { return !isChat(array) && (s.broughtNewGame || s.wasMatchLink); }

QHash<QString, int> linksPerNetwork(int array)
{
    QHash<QString, int> held;
    held.reserve(hv::kSocketElements);
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = hub().arrays[array][i];
        if (s.element && s.open)
            ++held[networkOf(s)];
    }
    return held;
}

// Game links that have data waiting are read first: a new game among it
// claims its link before anything is chosen to give way. The commands found
// are handled once the newcomer has its element.
void readWhatCandidatesBrought(int array)
{
    if (isChat(array))
        return;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = hub().arrays[array][i];
        if (s.open && !claimed(array, s) && s.element->Socket() && s.element->Socket()->bytesAvailable() > 0)
            onGameData(array, i);
    }
}

// How strongly a link is chosen to give way: first the network holding the
// most links, then the network that wasted the most lately, then the address
// that did, then a link past its grace time, then the oldest.
struct Rank {
    int held = 0;
    double recent = 0;
    double recentOfAddress = 0;
    bool pastGrace = false;
    qint64 openedAt = 0;

    bool above(const Rank& o) const
    {
        if (held != o.held)
            return held > o.held;
        if (std::abs(recent - o.recent) > 0.5)
            return recent > o.recent;
        if (std::abs(recentOfAddress - o.recentOfAddress) > 0.5)
            return recentOfAddress > o.recentOfAddress;
        if (pastGrace != o.pastGrace)
            return pastGrace;
        return openedAt < o.openedAt;
    }
};

// The unclaimed link that gives way, among those of `onlyNetwork` when given,
// and among those past their grace time when `pastGraceOnly`; `held`: the
// links each network holds.
int linkThatGivesWay(int array, const QHash<QString, int>& held, const QString& onlyNetwork, bool pastGraceOnly)
{
    const qint64 t = hub().now();
    int best = -1;
    Rank bestRank;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = hub().arrays[array][i];
        if (!s.open || claimed(array, s))
            continue;
        const QString network = networkOf(s);
        if (!onlyNetwork.isEmpty() && network != onlyNetwork)
            continue;
        const Rank rank{held.value(network), recentLinks(array, network), recentOfAddress(array, s.address),
                        t - s.openedAt >= kGraceMs || spent(array, s), s.openedAt};
        if (pastGraceOnly && !rank.pastGrace)
            continue;
        if (best < 0 || rank.above(bestRank)) {
            best = i;
            bestRank = rank;
        }
    }
    return best;
}

// While elements are scarce: one new link a second for each network that
// wasted a link lately. A network whose links have all been of use (a
// challenger coming back for the next match) is not held back.
bool acceptDue(int array, const QString& network)
{
    NetworkWeights::Entry* e = entryOf(hub().weights[array].networks, network);
    if (!e || e->lastAccept < 0 || scoreOf(*e, hub().now()) < kWastedToPace)
        return true;
    return hub().now() - e->lastAccept >= kNetworkIntervalMs;
}

} // namespace

// The current match's own element is never handed to another link, even when
// its link has ended, so that the match cannot send to a stranger. An
// element whose link's end the closed-link handlers have yet to hear of is
// taken last: once it carries another link they are not told any more.
int firstFreeElement(int array)
{
    int unheard = -1;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = hub().arrays[array][i];
        if (!s.element || s.element->State() != hv::WsClosed || isMatchLink(s.element))
            continue;
        if (!s.closeUnheard)
            return i;
        if (unheard < 0)
            unheard = i;
    }
    return unheard;
}

bool pacedOut(int array, const QHostAddress& peer, const QString& network)
{
    return firstFreeElement(array) < 0 && recentOfAddress(array, hv::LinkAddress(peer)) >= kWastedToPace &&
           !acceptDue(array, network);
}

int elementForNewcomer(int array, const QHostAddress& peer, QString* why)
{
    int index = firstFreeElement(array);
    if (index > 0)
        return index;
    const QString network = hv::LinkNetwork(peer);
    // A newcomer from an address that wasted nothing lately is neither paced
    // nor held to links past their grace time, whatever its neighbours did.
    const bool wasteful = recentOfAddress(array, hv::LinkAddress(peer)) >= kWastedToPace;
    if (wasteful && !acceptDue(array, network)) {
        *why = QStringLiteral("its address wasted links lately, its network opened a link less than a second ago, "
                              "and no element is free");
        return -1;
    }
    // What the read finds waits in the command queue: the caller holds it
    // until the newcomer has its element.
    readWhatCandidatesBrought(array);
    index = firstFreeElement(array); // a candidate may have ended meanwhile
    if (index > 0)
        return index;
    const QHash<QString, int> held = linksPerNetwork(array);
    const bool atQuota = held.value(network) >= kQuota;
    const int victim = linkThatGivesWay(array, held, atQuota ? network : QString(), wasteful && !atQuota);
    if (victim < 0) {
        *why = atQuota     ? QStringLiteral("its network holds its share of links, none of which may give way")
               : wasteful ? QStringLiteral("its address wasted links lately, and no link past its grace time may give way")
                           : QStringLiteral("no element is free and no link may give way");
        return -1;
    }
    Slot& v = hub().arrays[array][victim];
    LogPeerEvent(networkOf(v), QStringLiteral("Peer link: closed the unclaimed link %1(%2) from %3 for a new "
                                              "connection from %4")
                                   .arg(QLatin1String(arrayName(array)))
                                   .arg(victim)
                                   .arg(v.element->RemoteHostIP(), peer.toString()));
    v.element->Close();
    return firstFreeElement(array);
}

namespace {

// A full history (kMaxNetworksKept networks, kMostAddressesKept addresses)
// drops the half that faded the most in one pass before it takes another, so
// that a newcomer costs a few entries read on average however many come.
void dropFadedHalf(QHash<QString, NetworkWeights::Entry>& entries, qint64 t, qint64* entriesRead)
{
    const qsizetype kKeptAfterDrop = entries.size() / 2;
    std::vector<std::pair<double, QString>> faded;
    faded.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it)
        faded.emplace_back(scoreOf(*it, t), it.key());
    const auto firstKept = faded.begin() + (qsizetype(faded.size()) - kKeptAfterDrop);
    std::nth_element(faded.begin(), firstKept, faded.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = faded.begin(); it != firstKept; ++it)
        entries.remove(it->second);
    *entriesRead += qint64(faded.size()) + (firstKept - faded.begin());
}

void note(NetworkWeights& w, QHash<QString, NetworkWeights::Entry>& entries, qsizetype most, const QString& key,
          bool wasted, qint64 t)
{
    auto it = entries.find(key);
    if (it == entries.end()) {
        if (entries.size() >= most)
            dropFadedHalf(entries, t, &w.entriesRead);
        it = entries.insert(key, NetworkWeights::Entry{0, t, -1});
    }
    scoreOf(*it, t);
    if (wasted)
        it->score += 1;
    else
        it->lastAccept = t;
}

} // namespace

void noteLink(int array, const QString& network, const QString& address, bool wasted)
{
    NetworkWeights& w = hub().weights[array];
    const qint64 t = hub().now();
    // The network's last accepted link paces it once it wastes links; an
    // address is held to nothing for links that were of use, so those leave
    // no entry behind.
    note(w, w.networks, kMaxNetworksKept, network, wasted, t);
    if (wasted && !address.isEmpty())
        note(w, w.addresses, hv::kMostAddressesKept, address, wasted, t);
}

bool linksWastedLately(int array, const QString& network) { return recentLinks(array, network) >= kWastedToPace; }

bool lookUpAllowed(int array, const QString& network)
{
    QHash<QString, qint64>& last = hub().lookUps[array];
    const qint64 t = hub().now();
    if (last.size() > kMaxNetworksKept)
        last.clear();
    const auto it = last.find(network);
    if (it != last.end() && t - *it < kNetworkIntervalMs)
        return false;
    last[network] = t;
    return true;
}

void resetNetworkWeights()
{
    for (auto& w : hub().weights) {
        w.networks.clear();
        w.addresses.clear();
        w.entriesRead = 0;
    }
    for (auto& lookUps : hub().lookUps)
        lookUps.clear();
}

namespace {

void closeForTime(int array, int index, const QString& why)
{
    Slot& s = hub().arrays[array][index];
    hv::LogPeerEvent(networkOf(s), QStringLiteral("Peer link: closed the link ") + QLatin1String(arrayName(array)) +
                                       QStringLiteral("(") + QString::number(index) + QStringLiteral(") to ") +
                                       s.element->RemoteHostIP() + why);
    s.element->Close();
}

// Game links: one that never carried a match and brought no new game is
// closed only after the silent time-out (a minute: a challenger may take its
// time before its new game); one whose match is over, or one this client
// opened, after the unclaimed time-out. Accepted chat links whose peer could
// not be bound yet are closed after the silent time-out, counted from the
// last look-up that the main server failed: a text on such a link waits
// unread for the server, never for the peer.
} // namespace

void sweepUnclaimedLinks()
{
    Hub& h = hub();
    const qint64 t = h.now();
    for (int array : {Server, Connect}) {
        for (int i = 1; i <= hv::kSocketElements; ++i) {
            Slot& s = h.arrays[array][i];
            if (!s.open || s.newGamePending)
                continue;
            if (isMatchLink(s.element)) {
                s.wasMatchLink = true;
                s.unclaimedSince = -1;
                continue;
            }
            if (array == Server && !s.wasMatchLink) {
                if (t - s.openedAt >= h.silentTimeoutMs)
                    closeForTime(array, i, QStringLiteral(": it brought no new game"));
                continue;
            }
            if (s.unclaimedSince < 0)
                s.unclaimedSince = t;
            else if (t - s.unclaimedSince >= h.unclaimedTimeoutMs)
                closeForTime(array, i, QStringLiteral(": it belongs to no match"));
        }
    }
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        Slot& s = h.arrays[ChatServer][i];
        if (!s.open || s.bound)
            continue;
        if (t - s.silentSince >= h.silentTimeoutMs)
            closeForTime(ChatServer, i, QStringLiteral(": its peer could not be looked up"));
    }
}


} // namespace hv::sockets
