#include "PeerSockets.h"
#include "SocketHub.h"

#include "GameCommandQueue.h"
#include "MainSurface.h"
#include "PeerLink.h"
#include "PeerReports.h"
#include "Settings.h"
#include "SocketElement.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <vector>

using namespace hv::sockets;

hv::sockets::Hub& hv::sockets::hub()
{
    static Hub* h = new Hub; // lives for the whole run
    return *h;
}

hv::sockets::Slot* hv::sockets::slotOf(int array, int index)
{
    if (index < 0 || index > hv::kSocketElements)
        return nullptr;
    Slot& s = hub().arrays[array][index];
    return s.element ? &s : nullptr;
}

namespace {

constexpr int kGamePorts[2] = {2500, 2100};
constexpr int kChatPorts[2] = {3500, 3100};
// How long an outgoing connection may take before it counts as failed: the
// first attempt and two retransmissions of it (after 1 s and 3 s), so that a
// listener whose queue was full for a moment is reached all the same.
constexpr int kConnectWaitMs = 3500;
// Commands of one link that may wait in the command queue; reading the link
// goes on once they have been handled. Read in pieces of this size, so that
// one read adds no more than a few dozen.
constexpr int kMaxQueuedPerLink = 16;
constexpr qint64 kReadChunkBytes = 256;
// The "Network"/"ListenAddress" setting as it stands (empty: all addresses).
QString listenAddress()
{
    return hv::GetSettingText(hv::setting::NetworkListenAddress).trimmed();
}

// The address outgoing links start from: the listening address when it is
// one particular address, else the system's choice.
QString bindAddress()
{
    const QString a = listenAddress();
    QHostAddress address;
    if (a.isEmpty() || !address.setAddress(a) || address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
        address == QHostAddress::AnyIPv6)
        return {};
    return a;
}

} // namespace

bool hv::sockets::isMatchLink(const hv::SocketElement* element)
{
    return element && hv::CurrentMatchLink() == element;
}

QString hv::sockets::networkOf(const Slot& s) { return s.network; }

namespace {

// The first `v4Bits` bits of an IPv4 address (also one mapped into IPv6), or
// the first `v6Bytes` bytes of an IPv6 address, as a text.
QString prefixOf(const QHostAddress& address, int v4Bits, int v6Bytes)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QStringLiteral("4:") + QString::number(v4 >> (32 - v4Bits));
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        return QStringLiteral("6:") +
               QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v6.c), v6Bytes).toHex());
    }
    return address.toString();
}

} // namespace

QString hv::LinkNetwork(const QHostAddress& address) { return prefixOf(address, 24, 7); }

QString hv::LinkAddress(const QHostAddress& address) { return prefixOf(address, 32, 8); }

QString hv::LookUpNetwork(const QHostAddress& address) { return prefixOf(address, 24, 6); }

namespace {

// The link on the element has ended (closed by the peer, by an error or by
// our own Close): the element is free again, contacts no longer point at it,
// and the closed-link handlers hear of it once the current event is over.

void finishLink(int array, int index)
{
    Slot& s = hub().arrays[array][index];
    if (!s.open)
        return;
    // What came just before the end still counts (it may have arrived while a
    // handler was waiting, when the socket does not announce it again).
    if (isChat(array))
        onChatData(array, index);
    else
        onGameData(array, index);
    if (!s.open)
        return; // ended meanwhile
    // An accepted link that ends before it was of any use (a refused new game
    // is of none) counts against its network and its address when elements
    // are scarce; one refused before its turn came against its network only:
    // its address may be a challenger whose neighbour came first.
    if ((array == Server && (!s.broughtNewGame || s.refused != Slot::Refused::No) && !s.wasMatchLink) ||
        (array == ChatServer && !s.bound))
        noteLink(array, networkOf(s), s.refused == Slot::Refused::Unread ? QString() : s.address, true);
    s.open = false;
    s.binding = false;
    s.bound = false;
    s.lookUpRetryAt = -1;
    s.queued = 0;
    s.newGamePending = false;
    s.refused = Slot::Refused::No;
    s.answerDue = -1;
    s.unclaimedSince = -1;
    s.framer.Reset();
    if (s.element->State() != hv::WsClosed)
        s.element->Close();
    if (isChat(array))
        clearChatBindings(array, index);
    // The handlers hear of it only while the element has taken no new link:
    // under a churn of connections the element may carry the next one before
    // they run, and what they undo (a contact's binding, the match's link)
    // would then be the new link's.
    QPointer<hv::SocketElement> element(s.element);
    const quint64 generation = s.generation;
    s.closeUnheard = true;
    QMetaObject::invokeMethod(
        &hub().context,
        [element, array, index, generation] {
            Slot& ended = hub().arrays[array][index];
            if (!element || ended.generation != generation)
                return;
            ended.closeUnheard = false;
            const std::vector<hv::LinkClosedHandler> handlers = hub().closedHandlers;
            for (const hv::LinkClosedHandler& h : handlers)
                if (h)
                    h(element);
        },
        Qt::QueuedConnection);
}

} // namespace

void hv::sockets::openLink(int array, int index)
{
    Slot& s = hub().arrays[array][index];
    s.open = true;
    const QHostAddress peer(s.element->RemoteHostIP());
    s.network = hv::LinkNetwork(peer);
    s.address = hv::LinkAddress(peer);
    ++s.generation;
    s.closeUnheard = false;
    s.binding = false;
    s.bound = false;
    s.lookUpRetryAt = -1;
    s.framer.Reset();
    s.unclaimedSince = hub().now();
    s.openedAt = s.unclaimedSince;
    s.silentSince = s.openedAt;
    s.broughtNewGame = false;
    s.queued = 0;
    s.newGamePending = false;
    s.refused = Slot::Refused::No;
    s.answerDue = -1;
    s.wasMatchLink = false;
    if (QTcpSocket* socket = s.element->Socket()) {
        // Game commands and chat texts are short; what a link may hold
        // unread is bounded.
        socket->setReadBufferSize(isChat(array) ? hv::kChatReadBufferBytes : hv::GameCommandFramer::kMaxPending);
    }
}

namespace {

QString fromText(const hv::SocketElement* element) { return element->RemoteHostIP(); }

// A command other than a new game on a link that carries no match of ours
// cannot belong to anything: the link is closed, as for data that holds no
// command, and what else it brought is dropped.
void closeStranger(int array, int index, int type)
{
    Slot& s = hub().arrays[array][index];
    const QString from = fromText(s.element);
    s.element->Close();
    hv::ReportPeerProblem(hv::PeerOf(from), QStringLiteral("Closed the game link from ") + from +
                                                QStringLiteral(": it sent a game command (%1) that belongs to no "
                                                               "match of yours.")
                                                    .arg(type));
}

// Runs one command from element `index` of a link array, if the link that
// brought it is still up; see closeStranger.
void runLinkCommand(int array, int index, quint64 generation, const hv::ReceivedGameCommand& received)
{
    Slot& s = hub().arrays[array][index];
    if (s.generation != generation)
        return; // another link has the element now
    if (s.queued > 0)
        --s.queued;
    const bool newGame = received.type == gcNewGame;
    if (!newGame && !isMatchLink(s.element)) {
        if (s.open && !answerRefusedNow(array, index, generation))
            closeStranger(array, index, received.type);
        return;
    }
    const hv::GameCommandHandler handler = hub().gameHandler;
    if (handler)
        handler(received);
    else
        WriteToLog(hv::LogPath(), QStringLiteral("Peer link: no handler for the received command ") + received.text);
    if (newGame && s.open && s.generation == generation)
        s.newGamePending = false;
    if (isMatchLink(s.element))
        s.wasMatchLink = true;
    // Reading stopped while the link's share of the queue was full.
    if (s.open && s.generation == generation && s.queued == 0 && s.element->Socket() &&
        s.element->Socket()->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(
            &hub().context,
            [array, index, generation] {
                const Slot& again = hub().arrays[array][index];
                if (again.open && again.generation == generation)
                    onGameData(array, index);
            },
            Qt::QueuedConnection);
    }
}

void submitCommands(const hv::GameCommandFramer::Result& result, hv::CommandSource source, int array, int index,
                    const QString& senderID, const QString& matchID = QString())
{
    if (result.commands.isEmpty())
        return;
    // All of them are queued before any runs, so that a handler that waits
    // cannot let a later read's commands in ahead of these.
    hv::GameCommandQueue::Busy batch;
    Slot* link = source == hv::CommandSource::Relay ? nullptr : &hub().arrays[array][index];
    const QString peerAddress = link && link->element ? link->element->RemoteHostIP() : QString();
    for (const hv::FramedCommand& c : result.commands) {
        hv::ReceivedGameCommand received;
        received.type = c.type;
        received.payload = c.payload;
        received.text = c.text;
        received.source = source;
        received.element = link ? link->element : nullptr;
        received.elementIndex = link ? index : 0;
        received.senderID = senderID;
        received.matchID = matchID;
        received.peerAddress = peerAddress;
        if (!link) {
            hv::GameCommandQueue::Submit([received] {
                if (const hv::GameCommandHandler handler = hub().gameHandler)
                    handler(received);
            });
            continue;
        }
        ++link->queued;
        if (c.type == gcNewGame)
            link->newGamePending = link->broughtNewGame = true;
        const quint64 generation = link->generation;
        hv::GameCommandQueue::Submit(
            [array, index, generation, received] { runLinkCommand(array, index, generation, received); });
    }
}

} // namespace

// Reads what the link holds, again after the handlers (data that arrives
// while a handler waits is not announced a second time), but never more than
// the link's share of the command queue: the rest waits in the socket, whose
// buffer is bounded, until the queue has taken what came before.
void hv::sockets::onGameData(int array, int index)
{
    Slot& s = hub().arrays[array][index];
    hv::SocketElement* element = s.element;
    const quint64 generation = s.generation;
    const QString from = fromText(element);
    const hv::CommandSource source =
        array == Server ? hv::CommandSource::AcceptedLink : hv::CommandSource::OutgoingLink;
    while (s.open && s.generation == generation && s.queued < kMaxQueuedPerLink && element->Socket() &&
           element->Socket()->bytesAvailable() > 0) {
        const hv::GameCommandFramer::Result result = s.framer.Feed(element->Socket()->read(kReadChunkBytes));
        if (result.overflow && !isMatchLink(element)) {
            element->Close();
            hv::ReportPeerProblem(hv::PeerOf(from), QStringLiteral("Closed the game link from ") + from +
                                                        QStringLiteral(": it sent data that holds no game command."));
            return;
        }
        submitCommands(result, source, array, index, QString());
        if (result.overflow)
            hv::ReportPeerProblem(hv::PeerOf(from), QStringLiteral("Ignored data from ") + from +
                                                        QStringLiteral(" on the match link that holds no game command."));
        for (const QString& bad : result.malformed)
            hv::ReportPeerProblem(hv::PeerOf(from), QStringLiteral("Ignored a malformed game command from ") + from +
                                                        QStringLiteral(": ") + bad);
    }
}

namespace {

void onStateChanged(int array, int index, int state)
{
    Slot& s = hub().arrays[array][index];
    if (!s.open)
        return;
    if (state == hv::WsClosing || state == hv::WsError || state == hv::WsClosed)
        finishLink(array, index);
}

void startSweep()
{
    Hub& h = hub();
    h.sweep.setInterval(std::clamp(std::min(h.unclaimedTimeoutMs, h.silentTimeoutMs) / 10, 20, 1000));
    if (!h.sweep.isActive())
        h.sweep.start();
}

void createElements()
{
    Hub& h = hub();
    if (h.created)
        return;
    QObject::connect(&h.sweep, &QTimer::timeout, &h.context, sweepUnclaimedLinks);
    h.lookUpRetries.setSingleShot(true);
    QObject::connect(&h.lookUpRetries, &QTimer::timeout, &h.context, retryLookUps);
    for (int array : {Server, Connect, ChatServer, ChatConnect}) {
        for (int i = 1; i <= hv::kSocketElements; ++i) {
            auto* e = new hv::SocketElement(i, &h.context);
            h.arrays[array][i].element = e;
            QObject::connect(e, &hv::SocketElement::StateChanged, &h.context,
                             [array](int index, int state) { onStateChanged(array, index, state); });
            QObject::connect(e, &hv::SocketElement::DataArrival, &h.context, [array](int index, qint64 bytes) {
                if (array == ChatServer)
                    sckChatServer_DataArrival(index, bytes);
                else if (array == ChatConnect)
                    sckChatConnect_DataArrival(index, bytes);
                else
                    onGameData(array, index);
            });
        }
    }
    QObject::connect(h.arrays[Server][0].element, &hv::SocketElement::ConnectionRequest, &h.context,
                     [] { scheduleAccepts(Server); });
    QObject::connect(h.arrays[ChatServer][0].element, &hv::SocketElement::ConnectionRequest, &h.context,
                     [] { scheduleAccepts(ChatServer); });
    h.created = true;
}

// Listens on the first port of the pair, else on the second; when neither
// can be had, one red line says so and the start-up goes on.
void listenOn(int array, const int (&ports)[2], const QString& address, const QString& what)
{
    hv::SocketElement* listener = hub().arrays[array][0].element;
    if (listener->State() == hv::WsListening)
        return;
    listener->Close();
    prepareListener(array, listener);
    for (int port : ports) {
        listener->SetLocalPort(port);
        if (listener->Listen(address))
            return;
    }
    const QString line = QStringLiteral("Could not listen for ") + what + QStringLiteral(" on port ") +
                         QString::number(ports[0]) + QStringLiteral(" or ") + QString::number(ports[1]) +
                         QStringLiteral(" (") + listener->LastErrorDescription() +
                         QStringLiteral("): other players cannot reach you directly.");
    WriteToLog(hv::LogPath(), QStringLiteral("Peer link: ") + line);
    hv::WriteDialogueLine(line, hv::colour::Red);
}

// Opens a link on the first free element of the array; the element's index
// once it is connected, else -1 (the element closed again).
int connectOn(int array, const QString& address, int port)
{
    const int index = firstFreeElement(array);
    if (index < 0)
        return -1;
    Slot& s = hub().arrays[array][index];
    hv::SocketElement* e = s.element;
    e->Close();
    e->SetBindAddress(bindAddress());
    e->SetRemotePort(port);
    if (!e->Connect(address, port)) {
        e->Close();
        return -1;
    }
    if (e->State() == hv::WsConnecting) {
        // Events go on meanwhile; the wait ends as soon as the attempt is decided.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(e, &hv::SocketElement::StateChanged, &loop, [&loop](int, int state) {
            if (state != hv::WsConnecting)
                loop.quit();
        });
        timer.start(kConnectWaitMs);
        loop.exec();
    }
    if (e->State() != hv::WsConnected) {
        e->Close();
        return -1;
    }
    openLink(array, index);
    startSweep();
    return index;
}

} // namespace

namespace hv {

void SetGameCommandHandler(GameCommandHandler handler) { hub().gameHandler = std::move(handler); }

void SubmitRelayCommandText(const QString& text, const QString& senderID, const QString& matchID)
{
    GameCommandFramer framer;
    GameCommandFramer::Result result = framer.Feed(text.trimmed().toUtf8());
    result.malformed << framer.Finish().malformed;
    submitCommands(result, CommandSource::Relay, -1, 0, senderID, matchID);
    for (const QString& bad : result.malformed)
        hv::ReportPeerProblem(hv::PeerOfRelay(), QStringLiteral("Ignored a malformed relayed game command: ") + bad);
}

void CloseRefusedLink(SocketElement* element, bool unread)
{
    if (!element || element->Index() <= 0)
        return;
    for (int array : {Server, Connect}) {
        Slot* s = slotOf(array, element->Index());
        if (s && s->element == element && s->open)
            s->refused = unread ? Slot::Refused::Unread : Slot::Refused::Read;
    }
    element->Close();
}

void AddLinkClosedHandler(LinkClosedHandler handler) { hub().closedHandlers.push_back(std::move(handler)); }

void SetChatTextHandler(ChatTextHandler handler) { hub().chatHandler = std::move(handler); }

void SetUnclaimedLinkTimeout(int milliseconds)
{
    hub().unclaimedTimeoutMs = milliseconds > 0 ? milliseconds : 30000;
    if (hub().sweep.isActive())
        startSweep();
}

void ResetLinkSlots()
{
    hv::sockets::resetNetworkWeights();
    hub().strangersLookUps.clear();
    hub().lookUpWaste.clear();
    hub().staleContactAddresses.clear();
}

LinkHistoryCost LinkHistoryCostSoFar()
{
    const hv::sockets::NetworkWeights& w = hub().weights[Server];
    return {w.entriesRead, int(w.addresses.size())};
}

void SetSilentLinkTimeout(int milliseconds)
{
    hub().silentTimeoutMs = milliseconds > 0 ? milliseconds : 60000;
    if (hub().sweep.isActive())
        startSweep();
}

} // namespace hv

hv::SocketElement* sckServer(int index)
{
    const Slot* s = slotOf(Server, index);
    return s ? s->element : nullptr;
}
hv::SocketElement* sckConnect(int index)
{
    const Slot* s = slotOf(Connect, index);
    return s ? s->element : nullptr;
}
hv::SocketElement* sckChatServer(int index)
{
    const Slot* s = slotOf(ChatServer, index);
    return s ? s->element : nullptr;
}
hv::SocketElement* sckChatConnect(int index)
{
    const Slot* s = slotOf(ChatConnect, index);
    return s ? s->element : nullptr;
}

void sckServer_ConnectionRequest(int /*Index*/) { onConnectionRequest(Server); }

void sckChatServer_ConnectionRequest(int /*Index*/) { onConnectionRequest(ChatServer); }

void ListenerSetUp()
{
    createElements();
    const QString address = listenAddress();
    listenOn(Server, kGamePorts, address, QStringLiteral("game links"));
    listenOn(ChatServer, kChatPorts, address, QStringLiteral("chat links"));
    startSweep();
}

void hv::CloseAllSockets()
{
    Hub& h = hub();
    h.sweep.stop();
    for (auto& array : h.arrays)
        for (Slot& s : array)
            if (s.element)
                s.element->Close();
}

int ConnectGameSocket(const QString& address, int port)
{
    if (!hub().created)
        return -1;
    // A new challenge: links of finished matches are not needed any more.
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        Slot& s = hub().arrays[Connect][i];
        if (s.open && !isMatchLink(s.element))
            s.element->Close();
    }
    return connectOn(Connect, address, port);
}

int ConnectChatSocket(const QString& address, int port)
{
    if (!hub().created)
        return -1;
    return connectOn(ChatConnect, address, port);
}
