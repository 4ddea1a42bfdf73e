// The socket element against real loopback peers: state codes through connect,
// peer close, our close and errors; raw sends; listening.
#include "LoopbackPeer.h"
#include "SocketElement.h"
#include "TestSupport.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using hvtest::LoopbackPeer;

class TestSocketElement : public QObject {
    Q_OBJECT

    // Connects `count` elements to a listener of the test's own and takes the
    // far end of each.
    static void connectLinks(QTcpServer& server, int count, std::vector<std::unique_ptr<hv::SocketElement>>& elements,
                             std::vector<QTcpSocket*>& peers)
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        for (int i = 0; i < count; ++i) {
            elements.push_back(std::make_unique<hv::SocketElement>(i + 1));
            QVERIFY(elements.back()->Connect(QStringLiteral("127.0.0.1"), server.serverPort()));
        }
        QTRY_VERIFY(
            std::all_of(elements.begin(), elements.end(), [](const auto& e) { return e->State() == hv::WsConnected; }));
        while (int(peers.size()) < count && (server.hasPendingConnections() || server.waitForNewConnection(5000)))
            peers.push_back(server.nextPendingConnection());
        QCOMPARE(int(peers.size()), count);
    }

private slots:
    void init() { hvtest::ResetProgramState(); }

    void connectReportsConnectingThenConnectedWithLowDelay()
    {
        LoopbackPeer peer;
        QVERIFY(peer.listen());
        hv::SocketElement element(3);
        QSignalSpy connected(&element, &hv::SocketElement::Connected);
        QCOMPARE(element.State(), int(hv::WsClosed));

        QVERIFY(element.Connect(QStringLiteral("127.0.0.1"), peer.port()));
        QCOMPARE(element.State(), int(hv::WsConnecting));
        QTRY_COMPARE(element.State(), int(hv::WsConnected));
        QCOMPARE(connected.count(), 1);
        QCOMPARE(connected.first().at(0).toInt(), 3);
        QVERIFY(element.Socket());
        QCOMPARE(element.Socket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QCOMPARE(element.RemotePort(), int(peer.port()));
        QCOMPARE(element.RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QVERIFY(element.LocalPort() > 0);
        QVERIFY(peer.accept());
        QCOMPARE(int(element.LocalPort()), int(peer.link->peerPort()));
    }

    void connectWhereNothingListensEndsInError()
    {
        const quint16 port = hvtest::ClosedPort();
        QVERIFY(port != 0);
        hv::SocketElement element(1);
        QSignalSpy errors(&element, &hv::SocketElement::Error);
        QVERIFY(element.Connect(QStringLiteral("127.0.0.1"), port));
        QTRY_COMPARE(element.State(), int(hv::WsError));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(1).toInt(), 10061);
        QCOMPARE(element.LastErrorNumber(), 10061);
        QVERIFY(!element.LastErrorDescription().isEmpty());
        // An element in error is not free until it is closed.
        QVERIFY(!element.Connect(QStringLiteral("127.0.0.1"), port));
        QCOMPARE(element.LastErrorNumber(), hv::err::InvalidOperationAtCurrentState);
        element.Close();
        QCOMPARE(element.State(), int(hv::WsClosed));
        QCOMPARE(hvtest::Boxes::shown().size(), 0); // the element itself shows nothing
    }

    void connectRejectsAnInvalidPort_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -1;
        QTest::newRow("too large") << 65536;
    }
    void connectRejectsAnInvalidPort()
    {
        QFETCH(int, port);
        hv::SocketElement element;
        QVERIFY(!element.Connect(QStringLiteral("127.0.0.1"), port));
        QCOMPARE(element.State(), int(hv::WsClosed));
        QCOMPARE(element.LastErrorNumber(), hv::err::InvalidProcedureCall);
    }

    void peerCloseGivesClosingAndCloseFreesTheElement()
    {
        LoopbackPeer peer;
        hv::SocketElement element(2);
        QSignalSpy closed(&element, &hv::SocketElement::PeerClosed);
        QVERIFY(hvtest::ConnectTo(peer, element));

        peer.link->disconnectFromHost();
        QTRY_COMPARE(element.State(), int(hv::WsClosing));
        QCOMPARE(closed.count(), 1);
        // A link the peer has closed cannot carry text any more.
        QVERIFY(!element.SendData(QStringLiteral("|-CK-|")));
        QCOMPARE(element.LastErrorNumber(), hv::err::SocketError);
        QCOMPARE(element.State(), int(hv::WsClosing));

        element.Close();
        QCOMPARE(element.State(), int(hv::WsClosed));
        QVERIFY(element.Socket() == nullptr);
        // Free again: it connects anew.
        QVERIFY(element.Connect(QStringLiteral("127.0.0.1"), peer.port()));
        QTRY_COMPARE(element.State(), int(hv::WsConnected));
    }

    void ourCloseEndsTheLinkAtThePeer()
    {
        LoopbackPeer peer;
        hv::SocketElement element;
        QVERIFY(hvtest::ConnectTo(peer, element));
        QSignalSpy gone(peer.link, &QTcpSocket::disconnected);
        element.Close();
        QCOMPARE(element.State(), int(hv::WsClosed));
        QTRY_COMPARE(gone.count(), 1);
    }

    // A handler of received text waits in an event loop of its own, and the
    // link is closed meanwhile: the socket outlives the delivery of its
    // signal and goes once that is over.
    void socketOutlivesTheDeliveryDuringWhichItIsClosed()
    {
        LoopbackPeer peer;
        hv::SocketElement element;
        QVERIFY(hvtest::ConnectTo(peer, element));
        QPointer<QTcpSocket> socket = element.Socket();
        int deliveries = 0;
        bool aliveAfterTheWait = false;
        connect(&element, &hv::SocketElement::DataArrival, this, [&] {
            if (deliveries++ > 0)
                return;
            QTimer::singleShot(0, &element, [&] { element.Close(); });
            QEventLoop wait;
            QTimer::singleShot(200, &wait, &QEventLoop::quit);
            wait.exec();
            aliveAfterTheWait = !socket.isNull();
        });
        peer.link->write("|-CK-|");
        peer.link->flush();
        QTRY_COMPARE(deliveries, 1);
        QTRY_COMPARE(element.State(), int(hv::WsClosed));
        QTest::qWait(300);
        QVERIFY(aliveAfterTheWait);
        QTRY_VERIFY(socket.isNull());
        QCOMPARE(deliveries, 1);
    }

    void sendDataWritesTheTextRaw_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("command") << QStringLiteral("|-MP-|52,36|-MP-|") << QByteArray("|-MP-|52,36|-MP-|");
        QTest::newRow("blanks and line break kept") << QStringLiteral(" a \r\n") << QByteArray(" a \r\n");
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("K\u00f6nig \u265a") << QByteArray("K\xc3\xb6nig \xe2\x99\x9a");
    }
    void sendDataWritesTheTextRaw()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        LoopbackPeer peer;
        hv::SocketElement element;
        QVERIFY(hvtest::ConnectTo(peer, element));
        QVERIFY(element.SendData(text));
        QVERIFY(element.SendData(QStringLiteral("|-CK-|")));
        const QByteArray expected = bytes + "|-CK-|";
        QCOMPARE(peer.read(expected.size()), expected);
        QCOMPARE(peer.drain(), QByteArray()); // nothing added after the text
    }

    void sendOnAClosedElementFailsAndLeavesItClosed()
    {
        hv::SocketElement element;
        QVERIFY(!element.SendData(QStringLiteral("|-EG-|")));
        QCOMPARE(element.LastErrorNumber(), hv::err::SocketError);
        QCOMPARE(element.State(), int(hv::WsClosed));
    }

    void textSentJustBeforeCloseStillArrives()
    {
        LoopbackPeer peer;
        hv::SocketElement element;
        QVERIFY(hvtest::ConnectTo(peer, element));
        const QByteArray big(8 * 1024 * 1024, 'x');
        QVERIFY(element.SendData(QString::fromLatin1(big) + QStringLiteral("|-CM-|")));
        element.Close();
        QCOMPARE(element.State(), int(hv::WsClosed));
        const QByteArray got = peer.read(big.size() + 6);
        QCOMPARE(got.size(), big.size() + 6);
        QVERIFY(got == big + "|-CM-|");
    }

    // Closing links starts no timer of their own, whatever their number: a
    // link with nothing left to write ends at once, in order, and one still
    // writing waits on the one shared linger list. (A single-shot timer
    // lives as a child of the event dispatcher until it has run.)
    void closedLinksStartNoTimerOfTheirOwn()
    {
        constexpr int kLinks = 40;
        QTcpServer server;
        std::vector<std::unique_ptr<hv::SocketElement>> elements;
        std::vector<QTcpSocket*> peers;
        connectLinks(server, kLinks, elements, peers);
        if (QTest::currentTestFailed())
            return;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const qsizetype timersBefore = dispatcher->children().size();
        std::vector<QPointer<QTcpSocket>> sockets;
        for (auto& e : elements) {
            sockets.emplace_back(e->Socket());
            e->Close();
        }
        QCOMPARE(dispatcher->children().size(), timersBefore);
        QCOMPARE(hv::LingeringLinks(), 0);
        // Each peer sees an orderly end, and our sockets are gone.
        for (QTcpSocket* peer : peers)
            QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        for (QTcpSocket* peer : peers)
            QCOMPARE(peer->error(), QAbstractSocket::RemoteHostClosedError);
        QTRY_VERIFY(std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return s.isNull(); }));
    }

    // Links closed while what was sent on them is still being written out
    // wait on the shared linger list: a peer that reads in time gets every
    // byte and then an orderly end, and the link leaves the list then; a peer
    // that never reads has its link ended when the linger time is up.
    void lingeringLinksEndInOrderOrWhenTheirTimeIsUp_data()
    {
        QTest::addColumn<bool>("peerReads");
        QTest::newRow("the peer reads: every byte, then an orderly end") << true;
        QTest::newRow("the peer never reads: ended after the linger time") << false;
    }
    void lingeringLinksEndInOrderOrWhenTheirTimeIsUp()
    {
        QFETCH(bool, peerReads);
        constexpr int kLinks = 3;
        // Long enough that a slow machine closes all three links well within
        // the first one's linger time.
        const int lingerMs = peerReads ? 20000 : 3000;
        hv::SetLingerTime(lingerMs);
        QTcpServer server;
        std::vector<std::unique_ptr<hv::SocketElement>> elements;
        std::vector<QTcpSocket*> peers;
        connectLinks(server, kLinks, elements, peers);
        if (QTest::currentTestFailed())
            return;
        // A peer that does not read takes no more than its buffers hold.
        if (!peerReads)
            for (QTcpSocket* peer : peers)
                peer->setReadBufferSize(64 * 1024);
        // More than the system's buffers take at once.
        const QByteArray big(16 * 1024 * 1024, 'x');
        const QByteArray text = big + "|-CM-|";
        const QString sent = QString::fromLatin1(text);
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        const qsizetype timersBefore = dispatcher->children().size();
        std::vector<QPointer<QTcpSocket>> sockets;
        // The windows are timed from the closes: the first link's time is up
        // first, the last one's last.
        QElapsedTimer sinceFirstClose;
        QElapsedTimer t; // since the last close
        for (auto& e : elements) {
            QVERIFY(e->SendData(sent));
            sockets.emplace_back(e->Socket());
            if (!sinceFirstClose.isValid())
                sinceFirstClose.start();
            t.start();
            e->Close();
            QCOMPARE(e->State(), int(hv::WsClosed));
        }
        QVERIFY2(sinceFirstClose.elapsed() < lingerMs,
                 qPrintable(QStringLiteral("closing the links took %1 ms").arg(sinceFirstClose.elapsed())));
        QCOMPARE(hv::LingeringLinks(), kLinks);
        QCOMPARE(dispatcher->children().size(), timersBefore);
        if (peerReads) {
            for (QTcpSocket* peer : peers) {
                const QByteArray got = hvtest::ReadBytes(*peer, text.size());
                QCOMPARE(got.size(), text.size());
                QVERIFY(got.endsWith("|-CM-|"));
            }
            for (QTcpSocket* peer : peers) {
                QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
                QCOMPARE(peer->error(), QAbstractSocket::RemoteHostClosedError);
            }
            QTRY_COMPARE(hv::LingeringLinks(), 0);
            QVERIFY(t.elapsed() < lingerMs);
        } else {
            // Half the linger time after the first close, none has ended.
            QTest::qWait(int(std::max<qint64>(0, lingerMs / 2 - sinceFirstClose.elapsed())));
            const int lingering = hv::LingeringLinks();
            QVERIFY2(sinceFirstClose.elapsed() < lingerMs,
                     qPrintable(QStringLiteral("checked %1 ms after the first close").arg(sinceFirstClose.elapsed())));
            QCOMPARE(lingering, kLinks);
            QTRY_COMPARE_WITH_TIMEOUT(hv::LingeringLinks(), 0, lingerMs + 10000);
            QVERIFY(t.elapsed() >= lingerMs);
            // The peer meets the end of the link.
            for (QTcpSocket* peer : peers)
                QTRY_VERIFY((peer->readAll(), peer->state() == QAbstractSocket::UnconnectedState));
        }
        QTRY_VERIFY(std::all_of(sockets.begin(), sockets.end(), [](const auto& s) { return s.isNull(); }));
        hv::SetLingerTime(0);
    }

    void receivedTextIsDecodedAcrossReads()
    {
        LoopbackPeer peer;
        QVERIFY(peer.listen());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, peer.port());
        QVERIFY(peer.accept());
        QVERIFY(client.waitForConnected(5000));

        hv::SocketElement element(7);
        QVERIFY(element.AttachSocket(peer.link));
        peer.link = nullptr; // the element owns it now
        QCOMPARE(element.State(), int(hv::WsConnected));
        QCOMPARE(element.Socket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        QCOMPARE(element.RemoteHostIP(), QStringLiteral("127.0.0.1"));
        QSignalSpy arrived(&element, &hv::SocketElement::DataArrival);

        client.write("ab\xc3");
        client.flush();
        QTRY_VERIFY(arrived.count() >= 1);
        QTRY_COMPARE(element.BytesReceived(), qint64(3));
        QCOMPARE(element.GetData(), QStringLiteral("ab"));
        client.write("\xb6|");
        client.flush();
        QTRY_COMPARE(element.BytesReceived(), qint64(2));
        QCOMPARE(element.GetData(), QStringLiteral("\u00f6|"));
        QCOMPARE(hvtest::LastOf(arrived).value(0).toInt(), 7);
    }

    void listenReportsListeningAndRefusesATakenPort()
    {
        hv::SocketElement listener(0);
        listener.SetLocalPort(0);
        QVERIFY(listener.Listen(QStringLiteral("127.0.0.1")));
        QCOMPARE(listener.State(), int(hv::WsListening));
        const int port = listener.LocalPort();
        QVERIFY(port > 0);
        // A listening element is in use: it neither connects nor sends.
        QVERIFY(!listener.Connect(QStringLiteral("127.0.0.1"), port));
        QCOMPARE(listener.LastErrorNumber(), hv::err::InvalidOperationAtCurrentState);
        QVERIFY(!listener.SendData(QStringLiteral("|-CK-|")));
        QCOMPARE(listener.State(), int(hv::WsListening));

        QSignalSpy requests(&listener, &hv::SocketElement::ConnectionRequest);
        hv::SocketElement caller(1);
        QVERIFY(caller.Connect(QStringLiteral("127.0.0.1"), port));
        QTRY_COMPARE(requests.count(), 1);

        hv::SocketElement second(0);
        second.SetLocalPort(port);
        QVERIFY(!second.Listen(QStringLiteral("127.0.0.1")));
        QCOMPARE(second.LastErrorNumber(), 10048);
        QCOMPARE(second.State(), int(hv::WsClosed));

        listener.Close();
        QCOMPARE(listener.State(), int(hv::WsClosed));
        QVERIFY(second.Listen(QStringLiteral("127.0.0.1")));
        QCOMPARE(second.LocalPort(), port);
    }

    // A connection its peer ended before the listener took it (reset, or
    // closed with nothing sent) is closed at once: the filter is not asked
    // and no link is made for it. One that brought data before its close is
    // taken like an open one, so what it sent can be read.
    void connectionsEndedBeforeTakenAreClosedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("end"); // 0 open, 1 closed, 2 reset
        QTest::addColumn<bool>("taken");
        QTest::newRow("reset") << QByteArray() << 2 << false;
        QTest::newRow("closed, nothing sent") << QByteArray() << 1 << false;
        QTest::newRow("sent a command, then closed") << QByteArray("|-CK-|") << 1 << true;
        QTest::newRow("open") << QByteArray() << 0 << true;
    }
    void connectionsEndedBeforeTakenAreClosedAtOnce()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, end);
        QFETCH(bool, taken);
        hv::SocketElement listener(0);
        int asked = 0;
        listener.SetConnectionFilter([&asked](const QHostAddress&) {
            ++asked;
            return true;
        });
        listener.SetLocalPort(0);
        QVERIFY(listener.Listen(QStringLiteral("127.0.0.1")));
        QSignalSpy requests(&listener, &hv::SocketElement::ConnectionRequest);

        // The peer connects, sends and ends while the listener's loop does not
        // run: the system holds the connection in its queue meanwhile.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(listener.LocalPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        if (!sent.isEmpty())
            QCOMPARE(::send(fd, sent.constData(), size_t(sent.size()), 0), ssize_t(sent.size()));
        if (end == 2) {
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        if (end != 0)
            ::close(fd);
        const auto closeFd = qScopeGuard([&] {
            if (end == 0)
                ::close(fd);
        });

        QTest::qWait(300);
        QCOMPARE(asked, taken ? 1 : 0);
        QCOMPARE(requests.count(), taken ? 1 : 0);
        QTcpServer* server = listener.Server();
        QVERIFY(server);
        QCOMPARE(server->hasPendingConnections(), taken);
        if (taken && !sent.isEmpty()) {
            QTcpSocket* link = server->nextPendingConnection();
            QTRY_COMPARE(link->bytesAvailable(), qint64(sent.size()));
            QCOMPARE(link->readAll(), sent);
        }
    }

    void stateChangesAreSignalled()
    {
        const quint16 port = hvtest::ClosedPort();
        hv::SocketElement element(4);
        QSignalSpy states(&element, &hv::SocketElement::StateChanged);
        QVERIFY(element.Connect(QStringLiteral("127.0.0.1"), port));
        QTRY_COMPARE(element.State(), int(hv::WsError));
        element.Close();
        QList<int> seen;
        for (const auto& args : states)
            seen << args.at(1).toInt();
        QCOMPARE(seen, (QList<int>{hv::WsConnecting, hv::WsError, hv::WsClosed}));
    }

    // A link's address against the address a player's row holds.
    void sameHostAddress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "127.0.15.2" << "127.0.15.2" << true;
        QTest::newRow("row with blanks") << "127.0.15.2" << " 127.0.15.2 " << true;
        QTest::newRow("IPv4-mapped link") << "::ffff:127.0.15.2" << "127.0.15.2" << true;
        QTest::newRow("IPv4-mapped row") << "127.0.15.2" << "::ffff:127.0.15.2" << true;
        QTest::newRow("IPv6 spellings") << "2001:db8::1" << "2001:DB8:0:0:0:0:0:1" << true;
        QTest::newRow("neighbour on one machine") << "127.0.15.2" << "127.0.15.3" << false;
        QTest::newRow("loopback v4 and v6") << "127.0.0.1" << "::1" << false;
        QTest::newRow("empty row") << "127.0.15.2" << "" << false;
        QTest::newRow("empty link") << "" << "" << false;
        QTest::newRow("name in the row") << "127.0.15.2" << "chess.example.org" << false;
    }

    void sameHostAddress()
    {
        QFETCH(QString, link);
        QFETCH(QString, row);
        QFETCH(bool, same);
        QCOMPARE(hv::SameHostAddress(link, row), same);
        QCOMPARE(hv::SameHostAddress(row, link), same);
    }
};

HV_TEST_MAIN(TestSocketElement)
#include "test_socketelement.moc"
