#include "PeerSockets.h"
#include "SocketHub.h"

#include "GameCommandQueue.h"
#include "MainSurface.h"
#include "PeerLink.h"
#include "Settings.h"
#include "SocketElement.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QElapsedTimer>
#include <QEventLoop>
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
// At most one red line per link in this time.
constexpr qint64 kReportIntervalMs = 1000;
} // namespace

void hv::sockets::reportProblem(qint64& lastReport, const QString& line)
{
    WriteToLog(hv::LogPath(), QStringLiteral("Peer link: ") + line);
    const qint64 t = hub().now();
    if (lastReport >= 0 && t - lastReport < kReportIntervalMs)
        return;
    lastReport = t;
    hv::WriteDialogueLine(line, hv::colour::Red);
}

namespace {

constexpr int kGamePorts[2] = {2500, 2100};
constexpr int kChatPorts[2] = {3500, 3100};
// How long an outgoing connection may take before it counts as failed.
constexpr int kConnectWaitMs = 2000;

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

bool isMatchLink(const hv::SocketElement* element)
{
    return element && hv::CurrentMatchLink() == element;
}

// The first element 1..50 that is free; the current match's own element is
// never handed to another link, even when its link has ended, so that the
// match cannot send to a stranger.
int firstFree(int array)
{
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        Slot& s = hub().arrays[array][i];
        if (s.element && s.element->State() == hv::WsClosed && !isMatchLink(s.element))
            return i;
    }
    return -1;
}

} // namespace

QString hv::LinkNetwork(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QStringLiteral("4:") + QString::number(v4 >> 8);
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        return QStringLiteral("6:") + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(v6.c), 8).toHex());
    }
    return address.toString();
}

namespace {

// What a link counts against: chat links their address, game links their network.
QString countedAs(int array, const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isChat(array))
        return isV4 ? QHostAddress(v4).toString() : address.toString();
    return hv::LinkNetwork(address);
}

int linksFrom(int array, const QString& counted)
{
    int n = 0;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = hub().arrays[array][i];
        if (s.element && s.open && countedAs(array, QHostAddress(s.element->RemoteHostIP())) == counted)
            ++n;
    }
    return n;
}

// The oldest accepted game link that has brought no whole command and is not
// the match's: it gives its element to a newcomer when none is free. -1: none.
int oldestSilentLink()
{
    int oldest = -1;
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        const Slot& s = hub().arrays[Server][i];
        if (s.element && s.open && !s.broughtCommand && !isMatchLink(s.element) &&
            (oldest < 0 || s.openedAt < hub().arrays[Server][oldest].openedAt))
            oldest = i;
    }
    return oldest;
}

// The link on the element has ended (closed by the peer, by an error or by
// our own Close): the element is free again, contacts no longer point at it,
// and the closed-link handlers hear of it once the current event is over.
void onGameData(int array, int index);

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
    s.open = false;
    s.binding = false;
    s.unclaimedSince = -1;
    s.framer.Reset();
    if (s.element->State() != hv::WsClosed)
        s.element->Close();
    if (isChat(array))
        clearChatBindings(array, index);
    QPointer<hv::SocketElement> element(s.element);
    QTimer::singleShot(0, &hub().context, [element] {
        if (!element)
            return;
        const std::vector<hv::LinkClosedHandler> handlers = hub().closedHandlers;
        for (const hv::LinkClosedHandler& h : handlers)
            if (h)
                h(element);
    });
}

void openLink(int array, int index)
{
    Slot& s = hub().arrays[array][index];
    s.open = true;
    ++s.generation;
    s.binding = false;
    s.framer.Reset();
    s.lastReport = -1;
    s.unclaimedSince = hub().now();
    s.openedAt = s.unclaimedSince;
    s.broughtCommand = false;
    if (QTcpSocket* socket = s.element->Socket()) {
        // Game commands and chat texts are short; what a link may hold
        // unread is bounded.
        socket->setReadBufferSize(isChat(array) ? hv::kChatReadBufferBytes : hv::GameCommandFramer::kMaxPending);
    }
}

void submitCommands(const hv::GameCommandFramer::Result& result, hv::CommandSource source, hv::SocketElement* element,
                    int index, const QString& senderID, const QString& matchID = QString())
{
    if (result.commands.isEmpty())
        return;
    // All of them are queued before any runs, so that a handler that waits
    // cannot let a later read's commands in ahead of these.
    hv::GameCommandQueue::Busy batch;
    const QString peerAddress = element ? element->RemoteHostIP() : QString();
    for (const hv::FramedCommand& c : result.commands) {
        hv::ReceivedGameCommand received;
        received.type = c.type;
        received.payload = c.payload;
        received.text = c.text;
        received.source = source;
        received.element = element;
        received.elementIndex = index;
        received.senderID = senderID;
        received.matchID = matchID;
        received.peerAddress = peerAddress;
        hv::GameCommandQueue::Submit([received] {
            const hv::GameCommandHandler handler = hub().gameHandler;
            if (handler)
                handler(received);
            else
                WriteToLog(hv::LogPath(),
                           QStringLiteral("Peer link: no handler for the received command ") + received.text);
        });
    }
}

// Reads everything the link holds, again after the handlers: data that
// arrives while a handler waits is not announced a second time.
void onGameData(int array, int index)
{
    Slot& s = hub().arrays[array][index];
    hv::SocketElement* element = s.element;
    const quint64 generation = s.generation;
    const QString from = element->RemoteHostIP();
    const hv::CommandSource source =
        array == Server ? hv::CommandSource::AcceptedLink : hv::CommandSource::OutgoingLink;
    while (s.open && s.generation == generation && element->Socket() && element->Socket()->bytesAvailable() > 0) {
        const hv::GameCommandFramer::Result result = s.framer.Feed(element->Socket()->readAll());
        if (result.overflow && !isMatchLink(element)) {
            element->Close();
            reportProblem(s.lastReport, QStringLiteral("Closed the game link from ") + from +
                                            QStringLiteral(": it sent data that holds no game command."));
            return;
        }
        if (!result.commands.isEmpty())
            s.broughtCommand = true;
        submitCommands(result, source, element, index, QString());
        if (result.overflow)
            reportProblem(s.lastReport, QStringLiteral("Ignored data from ") + from +
                                            QStringLiteral(" on the match link that holds no game command."));
        for (const QString& bad : result.malformed)
            reportProblem(s.lastReport, QStringLiteral("Ignored a malformed game command from ") + from +
                                            QStringLiteral(": ") + bad);
    }
}

void onStateChanged(int array, int index, int state)
{
    Slot& s = hub().arrays[array][index];
    if (!s.open)
        return;
    if (state == hv::WsClosing || state == hv::WsError || state == hv::WsClosed)
        finishLink(array, index);
}

// Takes one accepted connection onto a free element, or refuses it at once.
int acceptOne(int array, QTcpSocket* socket)
{
    bool isV4 = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
    const QString from = isV4 ? QHostAddress(v4).toString() : socket->peerAddress().toString();
    auto refuse = [&](const QString& why) {
        WriteToLog(hv::LogPath(), QStringLiteral("Peer link: refused a connection from ") + from +
                                      QStringLiteral(" on ") + QLatin1String(arrayName(array)) + QStringLiteral(": ") +
                                      why);
        socket->abort();
        socket->deleteLater();
        return -1;
    };
    // Elements whose link has ended are free again.
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        Slot& s = hub().arrays[array][i];
        if (s.element->State() == hv::WsClosing || s.element->State() == hv::WsError)
            s.element->Close();
    }
    if (linksFrom(array, countedAs(array, socket->peerAddress())) >= hv::kMaxLinksPerAddress)
        return refuse(isChat(array) ? QStringLiteral("too many links from that address")
                                    : QStringLiteral("too many links from that network"));
    int index = firstFree(array);
    if (index < 0 && array == Server) {
        // A link that has said nothing gives way: holding every element
        // with silent links cannot keep a real challenger out.
        if (const int silent = oldestSilentLink(); silent > 0) {
            hv::SocketElement* e = hub().arrays[Server][silent].element;
            WriteToLog(hv::LogPath(), QStringLiteral("Peer link: closed the silent game link sckServer(") +
                                          QString::number(silent) + QStringLiteral(") from ") + e->RemoteHostIP() +
                                          QStringLiteral(" for a new connection from ") + from);
            e->Close();
            index = firstFree(array);
        }
    }
    if (index < 0)
        return refuse(QStringLiteral("no free element"));
    Slot& s = hub().arrays[array][index];
    s.element->Close();
    if (!s.element->AttachSocket(socket) || s.element->State() != hv::WsConnected) {
        s.element->Close();
        return -1;
    }
    openLink(array, index);
    return index;
}

void onConnectionRequest(int array)
{
    QTcpServer* server = hub().arrays[array][0].element->Server();
    if (!server || !hub().created)
        return;
    QVector<int> acceptedChat;
    while (server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        if (!socket)
            break;
        const int index = acceptOne(array, socket);
        if (index > 0 && array == ChatServer)
            acceptedChat << index;
        else if (index > 0 && socket->bytesAvailable() > 0)
            onGameData(array, index);
    }
    // The look-ups wait; every connection is taken off the listener first.
    for (int index : acceptedChat)
        sckChatServer_Accepted(index);
}

void sweepUnclaimedLinks()
{
    Hub& h = hub();
    const qint64 t = h.now();
    for (int array : {Server, Connect}) {
        for (int i = 1; i <= hv::kSocketElements; ++i) {
            Slot& s = h.arrays[array][i];
            if (!s.open)
                continue;
            if (isMatchLink(s.element)) {
                s.unclaimedSince = -1;
                continue;
            }
            QString why;
            if (array == Server && !s.broughtCommand && t - s.openedAt >= h.silentTimeoutMs)
                why = QStringLiteral(": it brought no game command");
            else if (s.unclaimedSince < 0)
                s.unclaimedSince = t;
            else if (t - s.unclaimedSince >= h.unclaimedTimeoutMs)
                why = QStringLiteral(": it belongs to no match");
            if (why.isEmpty())
                continue;
            WriteToLog(hv::LogPath(), QStringLiteral("Peer link: closed the game link ") +
                                          QLatin1String(arrayName(array)) + QStringLiteral("(") + QString::number(i) +
                                          QStringLiteral(") to ") + s.element->RemoteHostIP() + why);
            s.element->Close();
        }
    }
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
                     sckServer_ConnectionRequest);
    QObject::connect(h.arrays[ChatServer][0].element, &hv::SocketElement::ConnectionRequest, &h.context,
                     sckChatServer_ConnectionRequest);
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
    const int index = firstFree(array);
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
    submitCommands(result, CommandSource::Relay, nullptr, 0, senderID, matchID);
    for (const QString& bad : result.malformed)
        reportProblem(hub().relayLastReport, QStringLiteral("Ignored a malformed relayed game command: ") + bad);
}

void AddLinkClosedHandler(LinkClosedHandler handler) { hub().closedHandlers.push_back(std::move(handler)); }

void SetChatTextHandler(ChatTextHandler handler) { hub().chatHandler = std::move(handler); }

void SetUnclaimedLinkTimeout(int milliseconds)
{
    hub().unclaimedTimeoutMs = milliseconds > 0 ? milliseconds : 30000;
    if (hub().sweep.isActive())
        startSweep();
}

void SetSilentLinkTimeout(int milliseconds)
{
    hub().silentTimeoutMs = milliseconds > 0 ? milliseconds : 5000;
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
