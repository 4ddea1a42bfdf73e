// The listeners' turns: what the system queued is taken each turn of the
// event loop and judged by the program's own rules, not the system's queue.
#include "SocketHub.h"

#include "GameCommandQueue.h"
#include "PeerReports.h"
#include "SocketElement.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

using namespace hv::sockets;

namespace {

// A listener takes every connection that waits in each turn of the event
// loop, and the program's own rules choose whom to serve: the system's queue
// is made as long as the system allows, so that however fast a sender opens
// links, an honest challenger's connection is queued, not dropped. Once one
// of a network's connections of a turn is refused, or, while no element is
// free, this many were judged, the rest of that network's in the turn are
// closed at once, unread: they would meet the same rules, and a flood's turn
// costs one judgement per network.
constexpr int kJudgedPerNetworkPerTurn = 1;
// The system's queue asked for when its own limit cannot be read, and the
// longest asked for at all.
constexpr int kDefaultListenBacklog = 4096;
constexpr int kMostListenBacklog = 65535;

// The longest queue of connections not yet taken the system allows a
// listener (a longer one asked for would be cut to it).
int listenBacklog()
{
    QFile file(QStringLiteral("/proc/sys/net/core/somaxconn"));
    bool ok = false;
    const int most = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt(&ok) : 0;
    return ok && most > 0 ? std::min(most, kMostListenBacklog) : kDefaultListenBacklog;
}

// The peer's address, an IPv4 address mapped into IPv6 as IPv4.
QHostAddress peerOf(const QTcpSocket* socket)
{
    bool isV4 = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : socket->peerAddress();
}

// Takes one accepted connection onto an element, or refuses it at once.
int acceptOne(int array, QTcpSocket* socket)
{
    const QHostAddress peer = peerOf(socket);
    const QString from = peer.toString();
    // Elements whose link has ended are free again.
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        Slot& s = hub().arrays[array][i];
        if (s.element->State() == hv::WsClosing || s.element->State() == hv::WsError)
            s.element->Close();
    }
    QString why;
    const int index = elementForNewcomer(array, peer, &why);
    if (index < 0) {
        hv::LogPeerEvent(hv::LinkNetwork(peer), QStringLiteral("Peer link: refused a connection from ") + from +
                                                    QStringLiteral(" on ") + QLatin1String(arrayName(array)) +
                                                    QStringLiteral(": ") + why);
        noteLink(array, hv::LinkNetwork(peer), hv::LinkAddress(peer), true);
        socket->abort();
        socket->deleteLater();
        return -1;
    }
    Slot& s = hub().arrays[array][index];
    s.element->Close();
    if (!s.element->AttachSocket(socket) || s.element->State() != hv::WsConnected) {
        s.element->Close();
        return -1;
    }
    openLink(array, index);
    noteLink(array, s.network, s.address, false);
    return index;
}

// Asked for each connection as the listener takes it from the system: once
// one of its network's connections of this turn was refused, or, while no
// element is free, its network's share of the turn came or its pace would
// refuse it (pacedOut: the slot rules' own first test, which needs nothing
// of the link), it is closed at once, unread. So a flood costs the listener little more than the system's
// own work, and its queue keeps room for everyone else. A turn closes at
// most kMostClosedUnreadPerTurn so: the rest wait for the turn.
constexpr int kMostClosedUnreadPerTurn = 1024;
// Connections let in that a listener holds until its next turn; while it
// holds this many it takes no more from the system's queue.
constexpr int kMostTakenWaiting = 64;

bool letIntoTurn(int array, const QHostAddress& address)
{
    Hub& h = hub();
    if (h.closedUnreadInAll[array] >= kMostClosedUnreadPerTurn)
        return true;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    const QHostAddress peer = isV4 ? QHostAddress(v4) : address;
    const QString network = hv::LinkNetwork(peer);
    int& count = h.turnNetworks[array][network];
    if (count < 0 || (count >= kJudgedPerNetworkPerTurn && firstFreeElement(array) < 0) ||
        pacedOut(array, peer, network)) {
        ++h.closedUnread[array][network];
        ++h.closedUnreadInAll[array];
        // The turn comes all the same: it ends what this one counts.
        scheduleAccepts(array);
        return false;
    }
    ++count;
    return true;
}

} // namespace

void hv::sockets::onConnectionRequest(int array)
{
    Hub& h = hub();
    QTcpServer* server = h.arrays[array][0].element->Server();
    if (!server || !h.created)
        return;
    QVector<int> acceptedChat;
    QHash<QString, int>& turn = h.turnNetworks[array];
    QHash<QString, int>& closedUnread = h.closedUnread[array];
    {
        // Commands read meanwhile are handled once every connection taken
        // has its element or is refused.
        const hv::GameCommandQueue::Busy hold;
        while (server->hasPendingConnections()) {
            QTcpSocket* socket = server->nextPendingConnection();
            if (!socket)
                break;
            const QString network = hv::LinkNetwork(peerOf(socket));
            if (turn.value(network) < 0) {
                ++closedUnread[network];
                socket->abort();
                socket->deleteLater();
                continue;
            }
            const int index = acceptOne(array, socket);
            if (index < 0)
                turn[network] = -1;
            else if (array == ChatServer)
                acceptedChat << index;
            else if (socket->bytesAvailable() > 0)
                onGameData(array, index);
        }
    }
    // A network's connections closed unread count against it once a turn,
    // as one link refused before its turn came.
    for (auto it = closedUnread.cbegin(); it != closedUnread.cend(); ++it) {
        noteLink(array, it.key(), QString(), true);
        hv::LogPeerEvent(it.key(), QStringLiteral("Peer link: closed %1 connections on %2 unread: more came from "
                                                  "their network at once than it may have judged")
                                       .arg(it.value())
                                       .arg(QLatin1String(arrayName(array))));
    }
    closedUnread.clear();
    turn.clear();
    h.closedUnreadInAll[array] = 0;
    // The look-ups wait; the connections of this turn are taken off the
    // listener first.
    for (int index : acceptedChat)
        sckChatServer_Accepted(index);
}

void hv::sockets::scheduleAccepts(int array)
{
    bool& due = hub().acceptsDue[array];
    if (due)
        return;
    due = true;
    QMetaObject::invokeMethod(
        &hub().context,
        [array] {
            hub().acceptsDue[array] = false;
            onConnectionRequest(array);
        },
        Qt::QueuedConnection);
}

void hv::sockets::prepareListener(int array, hv::SocketElement* listener)
{
    // The system queues what the flood brings; the listener takes it as the
    // filter lets it in, and holds at most kMostTakenWaiting sockets for the
    // next turn, which takes them all.
    static const int backlog = listenBacklog();
    listener->SetListenQueues(backlog, kMostTakenWaiting);
    listener->SetConnectionFilter([array](const QHostAddress& peer) { return letIntoTurn(array, peer); });
}
