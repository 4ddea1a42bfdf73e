#pragma once
// A test peer on loopback: listens on 127.0.0.1 and keeps the one link it
// accepts, reading exactly the bytes that arrive.
#include "LoopbackAddress.h"
#include "SocketElement.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace hvtest {

// A port on 127.0.0.1 where nothing listens (taken and released again).
inline quint16 ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

struct LoopbackPeer {
    QTcpServer server;
    QTcpSocket* link = nullptr;

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    bool accept()
    {
        if (!link && (server.hasPendingConnections() || server.waitForNewConnection(5000)))
            link = server.nextPendingConnection();
        return link != nullptr;
    }
    // Reads until `count` bytes have come or 5 s have passed.
    QByteArray read(qsizetype count) { return ReadBytes(*link, count); }
    // Whatever arrives within a short time (for "nothing was sent").
    QByteArray drain(int ms = 100)
    {
        QTest::qWait(ms);
        return link->readAll();
    }
};

// Starts the peer, connects the element to it and accepts the peer's end.
inline bool ConnectTo(LoopbackPeer& peer, hv::SocketElement& element)
{
    if (!peer.listen() || !element.Connect(QStringLiteral("127.0.0.1"), peer.port()))
        return false;
    if (!QTest::qWaitFor([&] { return element.State() == hv::WsConnected; }, 5000))
        return false;
    return peer.accept();
}

} // namespace hvtest
