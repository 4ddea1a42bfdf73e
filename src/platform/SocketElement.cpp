#include "SocketElement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

namespace hv {

namespace {

// How long a closed link may still spend writing out what was sent on it.
constexpr int kDefaultLingerMs = 5000;

const QString kWrongState =
    QStringLiteral("Wrong protocol or connection state for the requested transaction or request");
const QString kInvalidOperation = QStringLiteral("Invalid operation at current state");

// The familiar socket error numbers for the errors Qt reports.
int errorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return err::SocketError;
    }
}

// Addresses as dotted text also when a dual-stack socket reports them mapped.
QString addressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    return address.toString();
}

// A handler of a socket's signal may wait in an event loop of its own, and
// the link may be closed meanwhile. A socket let go of then is deleted only
// once the delivery of its signals is over, never under the signal that is
// still being delivered.
struct Deliveries {
    QHash<const QTcpSocket*, int> depth; // signals of the socket being delivered
    QSet<const QTcpSocket*> retired;     // let go of during a delivery
};

Deliveries& deliveries()
{
    static Deliveries d;
    return d;
}

class Delivering {
public:
    explicit Delivering(QTcpSocket* socket)
        : m_socket(socket)
    {
        ++deliveries().depth[socket];
    }
    ~Delivering()
    {
        Deliveries& d = deliveries();
        if (--d.depth[m_socket] > 0)
            return;
        d.depth.remove(m_socket);
        if (d.retired.remove(m_socket))
            m_socket->deleteLater(); // at the delivery's own level: after it returns
    }
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;

private:
    QTcpSocket* m_socket;
};

void retire(QTcpSocket* socket)
{
    Deliveries& d = deliveries();
    if (d.depth.value(socket) > 0)
        d.retired.insert(socket);
    else
        socket->deleteLater();
}

// Links closed in order while what was sent on them was still being
// written: one list for all of them, in the order they were closed (so the
// order of their deadlines), and one timer that ends those whose time is up.
// A closed link starts no timer of its own: under a flood of links the
// timers of thousands of closed links would each cost a search of all the
// others when they end.
class Lingering {
public:
    Lingering()
    {
        m_clock.start();
        m_drain.setSingleShot(true);
        QObject::connect(&m_drain, &QTimer::timeout, [this] { drain(); });
    }

    void add(QTcpSocket* socket)
    {
        dropEnded();
        const qint64 deadline = m_clock.elapsed() + m_lingerMs;
        // The deadlines keep the order the links were closed in, unless the
        // linger time was shortened meanwhile.
        auto at = m_links.end();
        while (at != m_links.begin() && std::prev(at)->deadline > deadline)
            --at;
        m_links.insert(at, Link{deadline, socket});
        if (!m_drain.isActive() || m_drain.remainingTime() > m_lingerMs)
            m_drain.start(m_lingerMs);
    }

    // Links still writing out (those that ended meanwhile are let go of by
    // the next drain).
    int count()
    {
        return int(std::count_if(m_links.begin(), m_links.end(), [](const Link& l) { return !ended(l.socket); }));
    }

    void setLingerMs(int ms) { m_lingerMs = ms > 0 ? ms : kDefaultLingerMs; }

private:
    struct Link {
        qint64 deadline;
        QPointer<QTcpSocket> socket; // null once the link ended in order and was deleted
    };

    static bool ended(const QPointer<QTcpSocket>& socket)
    {
        return !socket || socket->state() == QAbstractSocket::UnconnectedState;
    }

    // Links at the front of the list that have ended in order leave it.
    void dropEnded()
    {
        while (!m_links.empty() && ended(m_links.front().socket))
            m_links.pop_front();
    }

    void drain()
    {
        dropEnded();
        const qint64 now = m_clock.elapsed();
        while (!m_links.empty() && m_links.front().deadline <= now) {
            const QPointer<QTcpSocket> socket = m_links.front().socket;
            m_links.pop_front();
            if (!ended(socket)) {
                socket->abort();
                retire(socket);
            }
        }
        if (!m_links.empty())
            m_drain.start(int(std::max<qint64>(0, m_links.front().deadline - now)));
    }

    std::deque<Link> m_links;
    QElapsedTimer m_clock;
    QTimer m_drain;
    int m_lingerMs = kDefaultLingerMs;
};

Lingering& lingering()
{
    static Lingering* l = new Lingering; // lives for the whole run
    return *l;
}

} // namespace

int LingeringLinks() { return lingering().count(); }

void SetLingerTime(int milliseconds) { lingering().setLingerMs(milliseconds); }

SocketElement::SocketElement(int index, QObject* parent)
    : QObject(parent)
    , m_index(index)
{
}

SocketElement::~SocketElement()
{
    if (m_socket)
        m_socket->disconnect(this);
    if (m_server)
        m_server->disconnect(this);
}

int SocketElement::RemotePort() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->peerPort();
    return m_remotePort;
}

QString SocketElement::RemoteHostIP() const
{
    if (m_socket && !m_socket->peerAddress().isNull())
        return addressText(m_socket->peerAddress());
    return {};
}

int SocketElement::LocalPort() const
{
    if (m_server && m_server->isListening())
        return m_server->serverPort();
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return m_socket->localPort();
    return m_localPort;
}

QString SocketElement::LocalIP() const
{
    if (m_socket && !m_socket->localAddress().isNull())
        return addressText(m_socket->localAddress());
    if (m_server && m_server->isListening())
        return addressText(m_server->serverAddress());
    return {};
}

bool SocketElement::Connect(const QString& host, int port)
{
    if (m_state != WsClosed) {
        fail(err::InvalidOperationAtCurrentState, kInvalidOperation);
        return false;
    }
    releaseSocket();
    m_remoteHost = host;
    m_remotePort = port;
    if (port <= 0 || port > 65535) {
        fail(err::InvalidProcedureCall, QStringLiteral("Invalid port number"));
        return false;
    }
    auto* socket = new QTcpSocket(this);
    QHostAddress from;
    if (!m_bindAddress.isEmpty() && from.setAddress(m_bindAddress) && !socket->bind(from)) {
        fail(errorNumber(socket->error()), socket->errorString());
        delete socket;
        return false;
    }
    wire(socket);
    // The state is set first: an error reported during the call itself must
    // not be overwritten afterwards.
    setState(WsConnecting);
    socket->connectToHost(host, quint16(port));
    return true;
}

bool SocketElement::Connect() { return Connect(m_remoteHost, m_remotePort); }

namespace {

// Whether the peer ended a connection before it was taken: reset, or closed
// with nothing left to read. Such a link can bring nothing.
bool endedBeforeTaken(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    if (info.tcpi_state == TCP_CLOSE)
        return true;
    if (info.tcpi_state != TCP_CLOSE_WAIT)
        return false;
    int unread = 0;
    return ::ioctl(descriptor, FIONREAD, &unread) == 0 && unread == 0;
}

// A listener that closes at once the connections ended before they were
// taken, and asks the filter about the others before a socket is made for
// them, resetting the refused ones at once. A flood whose links are gone by
// the time they are taken so costs no more than the system's own work.
class FilteringServer : public QTcpServer {
public:
    FilteringServer(SocketElement::ConnectionFilter filter, QObject* parent)
        : QTcpServer(parent), m_filter(std::move(filter))
    {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_filter) {
            if (endedBeforeTaken(int(descriptor))) {
                ::close(int(descriptor));
                return;
            }
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            QHostAddress address;
            if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) == 0)
                address.setAddress(reinterpret_cast<const sockaddr*>(&peer));
            if (!m_filter(address)) {
                const linger reset{1, 0};
                ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(int(descriptor));
                return;
            }
        }
        QTcpServer::incomingConnection(descriptor);
    }

private:
    SocketElement::ConnectionFilter m_filter;
};

} // namespace

bool SocketElement::Listen(const QString& address)
{
    if (m_state != WsClosed) {
        fail(err::InvalidOperationAtCurrentState, kInvalidOperation);
        return false;
    }
    releaseSocket();
    if (m_localPort < 0 || m_localPort > 65535) {
        fail(err::InvalidProcedureCall, QStringLiteral("Invalid port number"));
        return false;
    }
    QHostAddress bindAddress(QHostAddress::Any);
    if (!address.isEmpty() && !bindAddress.setAddress(address)) {
        fail(err::InvalidProcedureCall, QStringLiteral("Invalid address ") + address);
        return false;
    }
    auto* server = new FilteringServer(m_filter, this);
    if (m_listenBacklog > 0)
        server->setListenBacklogSize(m_listenBacklog);
    if (m_maxPending > 0)
        server->setMaxPendingConnections(m_maxPending);
    if (!server->listen(bindAddress, quint16(m_localPort))) {
        fail(errorNumber(server->serverError()), server->errorString());
        delete server;
        return false;
    }
    m_server = server;
    // Qt announces each connection it took from the system, also one closed
    // at once above: only one that waits to be taken is a request.
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        if (server->hasPendingConnections())
            emit ConnectionRequest(m_index);
    });
    setState(WsListening);
    return true;
}

void SocketElement::Close()
{
    releaseSocket();
    setState(WsClosed);
}

bool SocketElement::SendData(const QString& text)
{
    if (m_state != WsConnected || !m_socket) {
        fail(err::SocketError, kWrongState);
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return true;
    const qint64 written = m_socket->write(bytes);
    if (written != bytes.size()) {
        fail(errorNumber(m_socket->error()), m_socket->errorString());
        return false;
    }
    // Hand the bytes to the system now; a link that broke is reported here
    // (the error event has then recorded why, unless the peer just closed).
    m_lastErrorNumber = 0;
    m_lastErrorDescription.clear();
    m_socket->flush();
    if (m_state != WsConnected) {
        if (m_lastErrorNumber == 0)
            fail(err::SocketError, kWrongState);
        return false;
    }
    return true;
}

QString SocketElement::GetData()
{
    if (!m_socket)
        return {};
    return m_decoder.decode(m_socket->readAll());
}

qint64 SocketElement::BytesReceived() const { return m_socket ? m_socket->bytesAvailable() : 0; }

bool SocketElement::AttachSocket(QTcpSocket* socket)
{
    if (!socket)
        return false;
    if (m_state != WsClosed) {
        fail(err::InvalidOperationAtCurrentState, kInvalidOperation);
        return false;
    }
    releaseSocket();
    socket->setParent(this);
    wire(socket);
    m_remoteHost = addressText(socket->peerAddress());
    m_remotePort = socket->peerPort();
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        setState(WsConnected);
    } else {
        setState(WsError);
    }
    return true;
}

void SocketElement::wire(QTcpSocket* socket)
{
    m_socket = socket;
    m_decoder = QStringDecoder(QStringDecoder::Utf8);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        Delivering delivering(socket);
        onConnected();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        Delivering delivering(socket);
        onDisconnected();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        Delivering delivering(socket);
        onErrorOccurred(error);
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (m_socket != socket)
            return;
        Delivering delivering(socket);
        emit DataArrival(m_index, socket->bytesAvailable());
    });
}

void SocketElement::releaseSocket()
{
    if (m_server) {
        QTcpServer* server = m_server;
        m_server = nullptr;
        server->disconnect(this);
        server->close();
        server->deleteLater();
    }
    if (m_socket) {
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // End the link in order, after what was sent has gone out; the
            // element itself is free at once. A link with nothing left to
            // write ends here and now; one still writing is ended by the
            // linger list if it has not ended by itself in time.
            connect(socket, &QTcpSocket::disconnected, socket, [socket] { retire(socket); });
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                lingering().add(socket);
        } else {
            socket->abort();
            retire(socket);
        }
    }
}

void SocketElement::setState(int state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit StateChanged(m_index, state);
}

void SocketElement::fail(int number, const QString& description)
{
    m_lastErrorNumber = number;
    m_lastErrorDescription = description;
}

void SocketElement::onConnected()
{
    if (!m_socket)
        return;
    // Commands go out back to back; without this the second one waits for the
    // peer's delayed acknowledgement.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setState(WsConnected);
    emit Connected(m_index);
}

void SocketElement::onDisconnected()
{
    if (m_state == WsConnected) {
        setState(WsClosing);
        emit PeerClosed(m_index);
    }
}

void SocketElement::onErrorOccurred(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    // The peer closing an open link is no error (reported once, as PeerClosed).
    if (error == QAbstractSocket::RemoteHostClosedError && (m_state == WsConnected || m_state == WsClosing)) {
        onDisconnected();
        return;
    }
    const int number = errorNumber(error);
    const QString description = m_socket->errorString();
    fail(number, description);
    setState(WsError);
    emit Error(m_index, number, description);
}

} // namespace hv

bool hv::SameHostAddress(const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    if (left.isEmpty() || right.isEmpty())
        return false;
    QHostAddress x;
    QHostAddress y;
    if (x.setAddress(left) && y.setAddress(right))
        return x.isEqual(y, QHostAddress::ConvertV4MappedToIPv4);
    return left.compare(right, Qt::CaseInsensitive) == 0;
}
