#pragma once
// One element of a TCP socket control: a thin layer over QTcpSocket (and, for
// a listening element, QTcpServer) that reports the state codes the rest of the
// program tests, connects, closes and sends text as it stands.
//
// Texts go on the wire as UTF-8 with nothing added: no length, no terminator.
// Game commands are plain ASCII, so their bytes are the same in any encoding;
// chat texts use UTF-8 both ways. Received bytes are decoded per element with
// a stateful decoder, so a character split over two reads arrives whole.
#include "ErrorBox.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>
#include <QTcpServer>

#include <QTcpSocket>
#include <functional>

namespace hv {

// State codes of an element. Only 0 counts as free.
enum WinsockState : int {
    WsClosed = 0,
    WsListening = 2,
    WsConnecting = 6, // host lookup or connection under way
    WsConnected = 7,
    WsClosing = 8, // the peer has closed the link
    WsError = 9,
};

class SocketElement : public QObject {
    Q_OBJECT
public:
    // index: the element's position in its control array (0 for a single control).
    explicit SocketElement(int index = 0, QObject* parent = nullptr);
    ~SocketElement() override;

    int Index() const { return m_index; }
    int State() const { return m_state; }

    // Ports and addresses. RemotePort and LocalPort may be set before Connect
    // and Listen; once a link is open they report the link's own values.
    int RemotePort() const;
    void SetRemotePort(int port) { m_remotePort = port; }
    QString RemoteHost() const { return m_remoteHost; }
    QString RemoteHostIP() const;
    int LocalPort() const;
    void SetLocalPort(int port) { m_localPort = port; }
    QString LocalIP() const;

    // The local address that outgoing connections start from (empty: the
    // system's choice), so that two programs on one machine each speak from
    // their own loopback address.
    void SetBindAddress(const QString& address) { m_bindAddress = address; }

    // Starts a connection to host:port (or to RemoteHost/RemotePort). The
    // element must be closed; the state becomes 6 and later 7 or 9.
    bool Connect(const QString& host, int port);
    bool Connect();

    // Listens on LocalPort at the given address (all addresses when empty).
    // The element must be closed; the state becomes 2.
    bool Listen(const QString& address = QString());
    // The length of the system's queue of connections not yet taken that the
    // next Listen asks for, and how many taken connections the listener holds
    // before it takes no more from that queue (0: Qt's defaults).
    void SetListenQueues(int backlog, int pending)
    {
        m_listenBacklog = backlog;
        m_maxPending = pending;
    }
    // Asked, for each connection the next Listen's listener takes from the
    // system, with the peer's address, before anything is made for it:
    // false closes it at once (reset, unread). None set: every one is kept.
    using ConnectionFilter = std::function<bool(const QHostAddress& peer)>;
    void SetConnectionFilter(ConnectionFilter filter) { m_filter = std::move(filter); }

    // Closes the link or the listener; the state becomes 0 at once. Text that
    // was sent but not yet written still goes out before the old link ends.
    void Close();

    // Sends the text as UTF-8, raw. Only a connected element (state 7) can
    // send; anything else fails with error 40006. On failure the element is
    // left as it is and LastErrorNumber/LastErrorDescription tell why.
    bool SendData(const QString& text);

    // Everything received and not yet read, as text.
    QString GetData();
    qint64 BytesReceived() const;

    int LastErrorNumber() const { return m_lastErrorNumber; }
    QString LastErrorDescription() const { return m_lastErrorDescription; }

    // The socket under an open link (nullptr when none).
    QTcpSocket* Socket() const { return m_socket; }
    // The listener of a listening element (nullptr when none).
    QTcpServer* Server() const { return m_server; }

    // Puts an already connected socket under this element (for accepted
    // links); the element takes ownership. The element must be closed.
    bool AttachSocket(QTcpSocket* socket);

signals:
    void Connected(int index);
    void DataArrival(int index, qint64 bytesTotal);
    void PeerClosed(int index);
    void Error(int index, int number, const QString& description);
    void ConnectionRequest(int index);
    void StateChanged(int index, int state);

private:
    void wire(QTcpSocket* socket);
    void releaseSocket();
    void setState(int state);
    void fail(int number, const QString& description);
    void onConnected();
    void onDisconnected();
    void onErrorOccurred(QAbstractSocket::SocketError error);

    int m_index = 0;
    int m_state = WsClosed;
    int m_remotePort = 0;
    int m_localPort = 0;
    QString m_remoteHost;
    QString m_bindAddress;
    int m_listenBacklog = 0;
    int m_maxPending = 0;
    ConnectionFilter m_filter;
    QPointer<QTcpSocket> m_socket;
    QPointer<QTcpServer> m_server;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    int m_lastErrorNumber = 0;
    QString m_lastErrorDescription;
};

// Links closed in order that are still writing out what was sent on them;
// each is ended after the linger time (5 s unless a test sets it; 0 restores
// the default) if it has not ended by itself.
int LingeringLinks();
void SetLingerTime(int milliseconds);

// Whether two address texts name the same host address: an IPv4-mapped IPv6
// address equals its IPv4 address, and IPv6 texts compare in any spelling.
// Texts that are no address compare as text, ignoring case; an empty text
// matches nothing.
bool SameHostAddress(const QString& a, const QString& b);

} // namespace hv
