// The look-up turns of direct new games: the main server is asked about the
// player a new game names at most once a second for each network, and a few
// times a second for strangers from all networks together; a contact's
// address skips its network's turn while no look-up has refused it.
#include "PeerSockets.h"
#include "SocketHub.h"

#include <QHostAddress>

using namespace hv::sockets;

namespace {

constexpr int kMaxStaleContactAddresses = 1024;

// A strangers' new game's look-up turn: its network's (once a second), and
// one of the few a second for all networks together. Neither is used up
// when the other is not free.
bool lookUpTurn(const QString& network, bool* networkWaits)
{
    Hub& h = hub();
    const qint64 t = h.now();
    QHash<QString, qint64>& last = h.lookUps[Server];
    const auto it = last.constFind(network);
    const bool networkDue = it == last.constEnd() || t - *it >= 1000;
    auto& all = h.strangersLookUps;
    while (!all.empty() && t - all.front().first >= 1000)
        all.pop_front();
    const bool allDue = int(all.size()) < hv::kStrangersLookUpsPerSecond;
    if (networkWaits)
        *networkWaits = !networkDue;
    if (!networkDue || !allDue)
        return false;
    // The look-up turns of networks whose second is over are of no use any more.
    if (last.size() >= 4096) {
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
    return lookUpTurn(LookUpNetwork(QHostAddress(peerAddress)), networkWaits);
}

void ReturnLookUpTurn(const QString& peerAddress) { returnLookUpTurn(LookUpNetwork(QHostAddress(peerAddress))); }

bool ContactAddressConfirmed(const QString& peerAddress)
{
    return !hub().staleContactAddresses.contains(QHostAddress(peerAddress).toString());
}

void SetContactAddressStale(const QString& peerAddress, bool stale)
{
    QSet<QString>& stales = hub().staleContactAddresses;
    const QString key = QHostAddress(peerAddress).toString();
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
