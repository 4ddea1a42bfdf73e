// The look-up turns of direct new games: the main server is asked about the
// player a new game names at most once a second for each network, and a few
// times a second for strangers from all networks together, of which the
// networks that wasted turns or links lately share all but one: a network
// that wasted nothing is looked up first. A contact's address skips its
// network's turn while no look-up has refused that contact a new game from
// there.
#include "PeerSockets.h"
#include "SocketHub.h"

#include <QHostAddress>

using namespace hv::sockets;

namespace {

constexpr int kMaxStaleContactAddresses = 1024;
// How long a network that wasted a look-up turn counts as wasteful.
constexpr qint64 kTurnWasteMs = 60000;
constexpr int kMaxNetworksKept = 4096;

// Whether the network wasted a look-up turn lately: it asked for one before
// its turn came, or its last look-up did not bring a new game that was
// taken (a look-up still under way counts as one until it does), or its
// links were closed unused lately.
bool wastedLately(const QString& network, const QHostAddress& address)
{
    const QHash<QString, qint64>& wasted = hub().lookUpWaste;
    const auto it = wasted.constFind(network);
    if (it != wasted.constEnd() && hub().now() - *it < kTurnWasteMs)
        return true;
    return linksWastedLately(Server, hv::LinkNetwork(address));
}

void noteWaste(const QString& network, qint64 t)
{
    QHash<QString, qint64>& wasted = hub().lookUpWaste;
    if (wasted.size() >= kMaxNetworksKept && !wasted.contains(network)) {
        for (auto i = wasted.begin(); i != wasted.end();)
            i = t - *i >= kTurnWasteMs ? wasted.erase(i) : std::next(i);
        // Still full: forgetting them all costs each one look-up turn of
        // the quiet networks' before it is noted again.
        if (wasted.size() >= kMaxNetworksKept)
            wasted.clear();
    }
    wasted[network] = t;
}

// A strangers' new game's look-up turn: its network's (once a second), and
// one of the few a second for all networks together, the last of which only
// a network that wasted nothing lately may take. Neither is used up when the
// other is not free.
bool lookUpTurn(const QHostAddress& address, bool* networkWaits)
{
    const QString network = hv::LookUpNetwork(address);
    Hub& h = hub();
    const qint64 t = h.now();
    QHash<QString, qint64>& last = h.lookUps[Server];
    const auto it = last.constFind(network);
    const bool networkDue = it == last.constEnd() || t - *it >= 1000;
    auto& all = h.strangersLookUps;
    while (!all.empty() && t - all.front().first >= 1000)
        all.pop_front();
    const int room =
        wastedLately(network, address) ? hv::kStrangersLookUpsPerSecond - 1 : hv::kStrangersLookUpsPerSecond;
    const bool allDue = int(all.size()) < room;
    if (networkWaits)
        *networkWaits = !networkDue;
    noteWaste(network, t); // until the new game it brings is taken
    if (!networkDue || !allDue)
        return false;
    // The look-up turns of networks whose second is over are of no use any more.
    if (last.size() >= kMaxNetworksKept) {
        for (auto i = last.begin(); i != last.end();)
            i = t - *i >= 1000 ? last.erase(i) : std::next(i);
    }
    last[network] = t;
    all.emplace_back(t, network);
    return true;
}

void returnLookUpTurn(const QString& network)
{
    Hub& h = hub();
    h.lookUps[Server].remove(network);
    h.lookUpWaste.remove(network);
    auto& all = h.strangersLookUps;
    for (auto i = all.rbegin(); i != all.rend(); ++i) {
        if (i->second == network) {
            all.erase(std::next(i).base());
            break;
        }
    }
}

} // namespace

namespace hv {

bool TakeLookUpTurn(const QString& peerAddress, bool* networkWaits)
{
    return lookUpTurn(QHostAddress(peerAddress), networkWaits);
}

void ReturnLookUpTurn(const QString& peerAddress) { returnLookUpTurn(LookUpNetwork(QHostAddress(peerAddress))); }

namespace {
QString staleKey(const QString& contactID, const QString& peerAddress)
{
    return contactID + QLatin1Char(' ') + QHostAddress(peerAddress).toString();
}
} // namespace

bool ContactAddressConfirmed(const QString& contactID, const QString& peerAddress)
{
    return !hub().staleContactAddresses.contains(staleKey(contactID, peerAddress));
}

void SetContactAddressStale(const QString& contactID, const QString& peerAddress, bool stale)
{
    QSet<QString>& stales = hub().staleContactAddresses;
    const QString key = staleKey(contactID, peerAddress);
    if (!stale) {
        stales.remove(key);
        return;
    }
    // Only contacts' addresses come here, and the contacts a stranger can
    // add are few; past the bound every mark is forgotten at once,
    // which costs one look-up each before they are marked again.
    if (stales.size() >= kMaxStaleContactAddresses)
        stales.clear();
    stales.insert(key);
}

} // namespace hv
