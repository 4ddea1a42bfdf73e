// The listeners and the connection slots on loopback: fallback ports, the
// first free element, refusals, freeing, the time-out of unclaimed links, and
// received game data handed on as whole commands in arrival order.
#include "FakeSurface.h"
#include "LoopbackAddress.h"
#include "GameCommandQueue.h"
#include "PeerLink.h"
#include "PeerSockets.h"
#include "RichTextBox.h"
#include "Settings.h"
#include "SocketElement.h"
#include "Sound.h"
#include "MatchReset.h"
#include "TestSupport.h"
#include "modFileStuff.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Link = std::unique_ptr<QTcpSocket>;

// A raw peer connection from one loopback address.
Link connectFrom(const QString& from, const QString& to, quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from));
    s->connectToHost(to, port);
    return s;
}

// The accepted element that carries the peer's link; nullptr when none.
hv::SocketElement* acceptedFor(const QTcpSocket& peer)
{
    for (int i = 1; i <= hv::kSocketElements; ++i) {
        hv::SocketElement* e = sckServer(i);
        if (e->State() == hv::WsConnected && e->RemoteHostIP() == peer.localAddress().toString() &&
            e->RemotePort() == peer.localPort())
            return e;
    }
    return nullptr;
}

int inUse(hv::SocketElement* (*array)(int))
{
    int n = 0;
    for (int i = 1; i <= hv::kSocketElements; ++i)
        n += array(i)->State() != hv::WsClosed;
    return n;
}

void closeLinks()
{
    for (int i = 1; i <= hv::kSocketElements; ++i)
        for (auto array : {sckServer, sckConnect, sckChatServer, sckChatConnect})
            array(i)->Close();
}

QString describe(const hv::ReceivedGameCommand& c)
{
    static const char* names[] = {"NG", "MP", "EG", "CK", "CM", "CL", "SM"};
    const QString name = QLatin1String(names[c.type]);
    return c.payload.isEmpty() ? name : name + QLatin1Char(' ') + c.payload;
}

} // namespace

class TestPeerSockets : public QObject {
    Q_OBJECT

    QString m_address; // where this client listens
    std::unique_ptr<hvtest::PortBlocker> m_blocker;
    FakeSurface m_surface;
    QVector<hv::ReceivedGameCommand> m_received;
    QVector<hv::SocketElement*> m_closed;
    hv::SocketElement* m_matchLink = nullptr; // the link the stand-in match plays on

    QString dialogue() const { return m_surface.dialogue.toPlainText(); }

private slots:
    void initTestCase()
    {
        gSoundsOn = false;
        hv::mainSurface = &m_surface;
        m_address = hvtest::RandomLoopbackAddress();
        hv::SaveSetting(hv::setting::NetworkListenAddress, m_address);
        // Another program holds the first game port.
        m_blocker = std::make_unique<hvtest::PortBlocker>(m_address, 2500);
        QVERIFY(m_blocker->bound());
        hv::AddLinkClosedHandler([this](hv::SocketElement* e) { m_closed << e; });

        QVERIFY(sckServer(0));
        QVERIFY(!sckServer(1)); // not before the set-up
        ListenerSetUp();
        QCOMPARE(sckServer(0)->State(), int(hv::WsListening));
        QCOMPARE(sckServer(0)->LocalPort(), 2100);
        QCOMPARE(sckServer(0)->LocalIP(), m_address);
        QCOMPARE(sckChatServer(0)->State(), int(hv::WsListening));
        QCOMPARE(sckChatServer(0)->LocalPort(), 3500);
        for (auto array : {sckServer, sckConnect, sckChatServer, sckChatConnect}) {
            QVERIFY(array(1) && array(50));
            QCOMPARE(array(50)->Index(), 50);
            QVERIFY(!array(51));
            QVERIFY(!array(-1));
        }
        QCOMPARE(dialogue(), QString());
    }

    void init()
    {
        m_received.clear();
        m_closed.clear();
        m_surface.dialogue.clear();
        hvtest::ResetMatchProgramState(&m_surface);
        hv::SetGameCommandHandler([this](const hv::ReceivedGameCommand& c) { m_received << c; });
        hv::SetMatchLinkQuery([this] { return m_matchLink; });
    }

    void cleanup()
    {
        closeLinks();
        m_matchLink = nullptr;
    }

    void cleanupTestCase() { hv::CloseAllSockets(); }

    // A peer that tries the first port and then the second reaches the
    // listener on its second try; the commands it sends arrive whole and in
    // order whatever the pieces.
    void peerReachesTheFallbackPort()
    {
        const QString from = hvtest::RandomLoopbackAddress();
        Link first = connectFrom(from, m_address, 2500);
        QVERIFY(!first->waitForConnected(2000));
        QCOMPARE(first->error(), QAbstractSocket::ConnectionRefusedError);

        Link peer = connectFrom(from, m_address, 2100);
        QVERIFY(peer->waitForConnected(2000));
        QTRY_VERIFY(acceptedFor(*peer));
        hv::SocketElement* element = acceptedFor(*peer);
        QCOMPARE(element->Socket()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
        m_matchLink = element;

        for (const char* piece : {"junk|-MP-|52,3", "6|-MP-||-C", "K-||-MP-|12,28|-MP-|"}) {
            peer->write(piece);
            peer->flush();
            QTest::qWait(30);
        }
        QTRY_COMPARE(m_received.size(), 3);
        QCOMPARE(describe(m_received[0]), QStringLiteral("MP 52,36"));
        QCOMPARE(describe(m_received[1]), QStringLiteral("CK"));
        QCOMPARE(describe(m_received[2]), QStringLiteral("MP 12,28"));
        for (const auto& c : m_received) {
            QVERIFY(c.source == hv::CommandSource::AcceptedLink);
            QCOMPARE(c.element, element);
            QCOMPARE(c.elementIndex, element->Index());
            QVERIFY(c.senderID.isEmpty());
        }
        QCOMPARE(m_received[0].text, QStringLiteral("|-MP-|52,36|-MP-|"));
    }

    // A handler that waits lets events run; what arrives meanwhile on the
    // same link is handled after it, in order, without more data coming, and
    // so is a command that the peer sends just before closing.
    void nothingIsStrandedWhileAHandlerWaits()
    {
        Link peer = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*peer));
        m_matchLink = acceptedFor(*peer);
        bool waited = false;
        hv::SetGameCommandHandler([&](const hv::ReceivedGameCommand& c) {
            m_received << c;
            if (!waited) {
                waited = true;
                peer->write("|-CK-|");
                peer->flush();
                QTest::qWait(300);
            }
        });
        peer->write("|-MP-|52,36|-MP-|");
        QTRY_COMPARE(m_received.size(), 2);
        QCOMPARE(describe(m_received[1]), QStringLiteral("CK"));

        peer->write("|-MP-|12,28|-MP-||-CM-|");
        peer->disconnectFromHost();
        QTRY_COMPARE(m_received.size(), 4);
        QCOMPARE(describe(m_received[3]), QStringLiteral("CM"));
        hv::SetGameCommandHandler([this](const hv::ReceivedGameCommand& c) { m_received << c; });
    }

    // Our own outgoing link: a refused port fails quickly and leaves nothing
    // in use; the second port gives an element, connected, that speaks from
    // the listening address; data coming back on it is handed on too.
    void connectGameSocketTriesAndJudges()
    {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ConnectGameSocket(m_address, 2500), -1);
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(inUse(sckConnect), 0);

        const int index = ConnectGameSocket(m_address, 2100);
        QVERIFY(index >= 1);
        hv::SocketElement* out = sckConnect(index);
        QCOMPARE(out->State(), int(hv::WsConnected));
        QCOMPARE(out->LocalIP(), m_address);
        QTRY_COMPARE(inUse(sckServer), 1);
        hv::SocketElement* in = nullptr;
        for (int i = 1; i <= hv::kSocketElements && !in; ++i)
            if (sckServer(i)->State() == hv::WsConnected)
                in = sckServer(i);
        QCOMPARE(in->RemoteHostIP(), m_address);

        m_matchLink = out;
        QVERIFY(in->SendData(QStringLiteral("|-SM-|")));
        QTRY_COMPARE(m_received.size(), 1);
        QVERIFY(m_received[0].source == hv::CommandSource::OutgoingLink);
        QCOMPARE(m_received[0].element, out);

        // A new challenge closes the earlier link that belongs to no match.
        m_matchLink = nullptr;
        const int again = ConnectGameSocket(m_address, 2100);
        QVERIFY(again >= 1);
        QCOMPARE(inUse(sckConnect), 1);
        QTRY_COMPARE(inUse(sckServer), 1);
        QTRY_VERIFY(m_closed.contains(in));
    }

    void connectWhereNothingListensFails()
    {
        const QString nowhere = hvtest::RandomLoopbackAddress();
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(ConnectGameSocket(nowhere, 2500), -1);
        QCOMPARE(ConnectChatSocket(nowhere, 3500), -1);
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(inUse(sckConnect), 0);
        QCOMPARE(inUse(sckChatConnect), 0);
    }

    // Only a new game claims a link: any other command on a link that is not
    // the match's closes it at once, with one red line for all such links of
    // one network, and nothing of it is handed on.
    void strangerCommandsCloseTheLink_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("check flood") << QByteArray("|-CK-|").repeated(10000);
        QTest::newRow("move") << QByteArray("|-MP-|52,36|-MP-|");
        QTest::newRow("concession") << QByteArray("|-EG-|");
    }
    void strangerCommandsCloseTheLink()
    {
        QFETCH(QByteArray, data);
        const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        std::vector<Link> links;
        for (int i = 0; i < 3; ++i) {
            links.push_back(connectFrom(net + QString::number(20 + i), m_address, 2100));
            QTRY_VERIFY(acceptedFor(*links.back()));
        }
        for (const Link& l : links)
            l->write(data);
        for (const Link& l : links)
            QTRY_COMPARE_WITH_TIMEOUT(l->state(), QAbstractSocket::UnconnectedState, 3000);
        QTest::qWait(100);
        QVERIFY(m_received.isEmpty());
        QCOMPARE(dialogue().count(QStringLiteral("belongs to no match")), 1);
        QCOMPARE(inUse(sckServer), 0);
    }

    // A new game claims the link: what follows it in the same read is the
    // match's and is handed on in order.
    void newGameClaimsItsLink()
    {
        hv::SetGameCommandHandler([this](const hv::ReceivedGameCommand& c) {
            m_received << c;
            if (c.type == gcNewGame)
                m_matchLink = c.element; // as the match set-up binds it
        });
        Link challenger = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*challenger));
        challenger->write("|-NG-|{12345678-ABCD-ABCD-ABCD-123456789ABC}|-NG-||-MP-|52,36|-MP-||-CK-|");
        QTRY_COMPARE(m_received.size(), 3);
        QCOMPARE(describe(m_received[1]), QStringLiteral("MP 52,36"));
        QCOMPARE(describe(m_received[2]), QStringLiteral("CK"));
        QCOMPARE(challenger->state(), QAbstractSocket::ConnectedState);
    }

    // What one link may have waiting in the command queue is bounded: while
    // a handler waits, a flood on the match link stays in its socket, and
    // every command comes once the queue moves again, in order.
    void linkQueueIsBounded()
    {
        Link opponent = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*opponent));
        m_matchLink = acceptedFor(*opponent);
        const int count = 20000;
        int most = 0;
        {
            const hv::GameCommandQueue::Busy waiting; // a handler that waits
            opponent->write(QByteArray("|-CK-|").repeated(count));
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 500) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                most = std::max(most, hv::GameCommandQueue::PendingCount());
            }
            QVERIFY(most > 0);
            QVERIFY2(most <= 64, qPrintable(QString::number(most)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), count, 10000);
        QCOMPARE(opponent->state(), QAbstractSocket::ConnectedState);
    }

    // However fast links come, the listener takes every one the system
    // queued in the next turn of the event loop, and the slot rules judge
    // them: none waits in the system's queue, where an honest challenger's
    // connection would be dropped with a flood's once it is full.
    void everyQueuedLinkIsTakenAtOnce()
    {
        constexpr int kLinks = 40;
        const QString from = hvtest::RandomLoopbackAddress();
        std::vector<Link> peers;
        for (int i = 0; i < kLinks; ++i) {
            peers.push_back(connectFrom(from, m_address, 2100));
            // Connected in the system; this process's events have not run.
            QVERIFY(peers.back()->waitForConnected(2000));
        }
        int most = 0;
        int turns = 0;
        for (int taken = inUse(sckServer); taken < kLinks && turns < 1000; ++turns) {
            QCoreApplication::processEvents();
            const int now = inUse(sckServer);
            most = std::max(most, now - taken);
            taken = now;
        }
        QCOMPARE(inUse(sckServer), kLinks);
        QVERIFY2(most > 16, qPrintable(QStringLiteral("at most %1 links taken in one turn").arg(most)));
    }

    // While elements are free, one network may take as many as it likes.
    void oneNetworkMayUseFreeElements()
    {
        const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        std::vector<Link> peers;
        for (int i = 0; i < hv::kMaxLinksPerAddress + 2; ++i)
            peers.push_back(connectFrom(net + QString::number(10 + i), m_address, 2100));
        QTRY_COMPARE(inUse(sckServer), hv::kMaxLinksPerAddress + 2);
    }

    // With every element taken, a newcomer gets the element of a link of the
    // network that holds the most, not the oldest link of all; a newcomer
    // whose network holds its share takes one of its own network's.
    void scarceElementsComeFromTheFullestNetwork()
    {
        const QString heavy = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        std::vector<Link> peers;
        peers.push_back(connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100)); // the oldest of all
        QTRY_COMPARE(inUse(sckServer), 1);
        for (int i = 0; i < 10; ++i) {
            peers.push_back(connectFrom(heavy + QString::number(10 + i), m_address, 2100));
            QTRY_COMPARE(inUse(sckServer), i + 2); // in this order
        }
        while (peers.size() < size_t(hv::kSocketElements))
            peers.push_back(connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100));
        QTRY_COMPARE(inUse(sckServer), hv::kSocketElements);
        auto heavyClosed = [&] {
            int n = 0;
            for (size_t i = 1; i <= 10; ++i)
                n += peers[i]->state() == QAbstractSocket::UnconnectedState;
            return n;
        };
        auto othersUp = [&] {
            for (size_t i = 0; i < peers.size(); ++i)
                if ((i == 0 || i > 10) && peers[i]->state() != QAbstractSocket::ConnectedState)
                    return false;
            return true;
        };

        Link newcomer = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*newcomer));
        QTRY_COMPARE_WITH_TIMEOUT(heavyClosed(), 1, 3000);
        QVERIFY(othersUp());

        QTest::qWait(1100); // one new link a second for a network while elements are scarce
        Link neighbour = connectFrom(heavy + QStringLiteral("200"), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*neighbour));
        QTRY_COMPARE_WITH_TIMEOUT(heavyClosed(), 2, 3000);
        QVERIFY(othersUp());
        QCOMPARE(inUse(sckServer), hv::kSocketElements);
    }

    // Every element is taken by young links. A challenger whose links all
    // brought new games comes back at once: it is not held to one link a
    // second, and its finished match's link gives way. A network whose link
    // was closed unused may take the place of none of the young links, so
    // the challenger keeps its link until its new game; once that match is
    // over, its link may go for that network's next one.
    void challengerComesBackWhileElementsAreScarce()
    {
        const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        QString waster;
        do
            waster = hvtest::RandomLoopbackAddress();
        while (waster.startsWith(net));
        QElapsedTimer sinceWasted;
        {
            Link wasted = connectFrom(waster, m_address, 2100);
            QTRY_VERIFY(acceptedFor(*wasted));
            sinceWasted.start();
            wasted->disconnectFromHost();
            QTRY_COMPARE(inUse(sckServer), 0);
        }
        std::vector<Link> others;
        // Each of its own network: two young links of one network would
        // outnumber the challenger's, and one of them would give way instead.
        QSet<QString> networks{net, waster.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.')};
        while (others.size() < size_t(hv::kSocketElements - 1)) {
            const QString from = hvtest::RandomLoopbackAddress();
            const QString network = from.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
            if (networks.contains(network))
                continue;
            networks.insert(network);
            others.push_back(connectFrom(from, m_address, 2100));
        }
        QTRY_COMPARE(inUse(sckServer), hv::kSocketElements - 1);
        const QByteArray newGame = "|-NG-|{12345678-ABCD-ABCD-ABCD-123456789ABC}|-NG-|";
        Link first = connectFrom(net + QStringLiteral("10"), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*first));
        first->write(newGame);
        QTRY_COMPARE(m_received.size(), 1);

        Link again = connectFrom(net + QStringLiteral("11"), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*again));
        QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
        QTest::qWait(std::max<qint64>(0, 1100 - sinceWasted.elapsed())); // its one link a second is due
        Link refused = connectFrom(waster, m_address, 2100);
        QTRY_COMPARE(refused->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(again->state(), QAbstractSocket::ConnectedState);
        again->write(newGame);
        QTRY_COMPARE(m_received.size(), 2);
        QCOMPARE(m_received.last().element, acceptedFor(*again));

        QTest::qWait(1100);
        Link taker = connectFrom(waster, m_address, 2100);
        QTRY_VERIFY(acceptedFor(*taker));
        QTRY_COMPARE(again->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(inUse(sckServer), hv::kSocketElements);
    }

    // A link of an address ended of no use a moment ago, and every element
    // is taken by young links. That address is held to one new link a second
    // for its network and to links past their grace time, so its next link
    // is refused; another address of its network, which wasted nothing, is
    // let in at once and a link of a fuller network gives way. A link whose
    // new game was refused was of no use; one refused before its network's
    // turn to have its player looked up came counts against the network
    // alone.
    void wastedLinksCountForTheirAddress_data()
    {
        QTest::addColumn<QString>("wasted");
        QTest::addColumn<bool>("sameAddress");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("closed unused; a neighbour") << "closed" << false << true;
        QTest::newRow("closed unused; the same address") << "closed" << true << false;
        QTest::newRow("new game refused; the same address") << "refused" << true << false;
        QTest::newRow("new game refused unread; the same address") << "unread" << true << true;
    }
    void wastedLinksCountForTheirAddress()
    {
        QFETCH(QString, wasted);
        QFETCH(bool, sameAddress);
        QFETCH(bool, accepted);
        hv::SetGameCommandHandler([wasted](const hv::ReceivedGameCommand& c) {
            if (c.type == gcNewGame)
                hv::CloseRefusedLink(c.element, wasted == QLatin1String("unread"));
        });
        const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        const QString first = net + QStringLiteral("10");
        {
            Link link = connectFrom(first, m_address, 2100);
            QTRY_VERIFY(acceptedFor(*link));
            if (wasted == QLatin1String("closed"))
                link->disconnectFromHost();
            else
                link->write("|-NG-|{12345678-ABCD-ABCD-ABCD-123456789ABC}|-NG-|");
            QTRY_COMPARE(inUse(sckServer), 0);
        }
        std::vector<Link> others;
        while (others.size() < size_t(hv::kSocketElements)) {
            const QString from = hvtest::RandomLoopbackAddress();
            if (!from.startsWith(net))
                others.push_back(connectFrom(from, m_address, 2100));
        }
        QTRY_COMPARE(inUse(sckServer), hv::kSocketElements);

        Link newcomer = connectFrom(sameAddress ? first : net + QStringLiteral("11"), m_address, 2100);
        if (accepted) {
            QTRY_VERIFY(acceptedFor(*newcomer));
            QTest::qWait(200);
            QCOMPARE(newcomer->state(), QAbstractSocket::ConnectedState);
        } else {
            QTRY_COMPARE(newcomer->state(), QAbstractSocket::UnconnectedState);
        }
        QCOMPARE(inUse(sckServer), hv::kSocketElements);
    }

    // Ten networks keep opening silent links while every element is taken;
    // a challenger that comes meanwhile and takes its time before its new
    // game is never the one cut off.
    void slowChallengerSurvivesChurn()
    {
        QStringList nets;
        while (nets.size() < 10) {
            const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
            if (!nets.contains(net))
                nets << net;
        }
        std::vector<Link> churn;
        int next = 10;
        for (int k = 0; k < hv::kMaxLinksPerAddress; ++k)
            for (const QString& net : nets)
                churn.push_back(connectFrom(net + QString::number(next++), m_address, 2100));
        while (churn.size() < size_t(hv::kSocketElements))
            churn.push_back(connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100));
        QTRY_COMPARE(inUse(sckServer), hv::kSocketElements);

        Link challenger = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*challenger));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000) {
            for (const QString& net : nets)
                churn.push_back(connectFrom(net + QString::number(next++ % 240 + 10), m_address, 2100));
            QTest::qWait(100);
            QCOMPARE(challenger->state(), QAbstractSocket::ConnectedState);
        }
        challenger->write("|-NG-|{12345678-ABCD-ABCD-ABCD-123456789ABC}|-NG-|");
        QTRY_VERIFY(!m_received.isEmpty());
        QCOMPARE(m_received.last().element, acceptedFor(*challenger));
    }

    // Links from more addresses than the history of wasted links keeps, one
    // after another: first links each closed unused, then links that each
    // brought a new game (which wastes nothing). Keeping the history reads a
    // few entries a link however many addresses came, and holds no address
    // whose links were all of use; once every element is taken, the last
    // address that wasted a link is still held back (and the first, when no
    // more came than the history holds: a flood that churns through that many
    // addresses finds each of them known), and the last one that wasted
    // nothing is let in.
    void addressHistoryCostIsBounded_data()
    {
        QTest::addColumn<int>("wasted");
        QTest::addColumn<int>("useful");
        QTest::newRow("16,380 closed unused, then 2,000 of use") << 16380 << 2000;
        QTest::newRow("18,000 closed unused") << 18000 << 0;
    }
    void addressHistoryCostIsBounded()
    {
        QFETCH(int, wasted);
        QFETCH(int, useful);
        QString base;
        do
            base = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 1) + QLatin1Char('.');
        while (m_address.startsWith(base));
        auto address = [&](int i) { return base + QStringLiteral("%1.%2").arg(i / 250).arg(1 + i % 250); };
        auto waitUntil = [](const std::function<bool()>& done) {
            QDeadlineTimer deadline(10000);
            while (!done() && !deadline.hasExpired())
                QTest::qWait(1);
            return done();
        };
        const QByteArray newGame = "|-NG-|{12345678-ABCD-ABCD-ABCD-123456789ABC}|-NG-|";
        constexpr int kBatch = 45;
        const int links = wasted + useful;
        for (int first = 0; first < links; first += kBatch) {
            const int end = std::min(first + kBatch, first < wasted ? wasted : links);
            std::vector<Link> batch;
            for (int i = first; i < end; ++i)
                batch.push_back(connectFrom(address(i), m_address, 2100));
            QVERIFY(waitUntil([&] { return inUse(sckServer) == int(batch.size()); }));
            if (first >= wasted) {
                for (const Link& l : batch)
                    l->write(newGame);
                QVERIFY(waitUntil([&] { return m_received.size() == end - wasted; }));
            }
            for (const Link& l : batch)
                l->abort();
            QVERIFY(waitUntil([&] { return inUse(sckServer) == 0; }));
            first = end - kBatch;
        }
        const hv::LinkHistoryCost cost = hv::LinkHistoryCostSoFar();
        QVERIFY2(cost.entriesRead <= 4 * links,
                 qPrintable(QStringLiteral("%1 entries read for %2 links").arg(cost.entriesRead).arg(links)));
        QVERIFY2(cost.addressesKept > 0 && cost.addressesKept <= std::min(wasted, hv::kMostAddressesKept),
                 qPrintable(QStringLiteral("%1 addresses kept").arg(cost.addressesKept)));

        std::vector<Link> others;
        while (others.size() < size_t(hv::kSocketElements)) {
            const QString from = hvtest::RandomLoopbackAddress();
            if (!from.startsWith(base))
                others.push_back(connectFrom(from, m_address, 2100));
        }
        QTRY_COMPARE(inUse(sckServer), hv::kSocketElements);
        Link waster = connectFrom(address(wasted - 1), m_address, 2100);
        QTRY_COMPARE(waster->state(), QAbstractSocket::UnconnectedState);
        if (wasted <= hv::kMostAddressesKept) {
            // As many addresses as the history holds: the first is still known.
            Link first = connectFrom(address(0), m_address, 2100);
            QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
        }
        if (useful > 0) {
            Link challenger = connectFrom(address(links - 1), m_address, 2100);
            QTRY_VERIFY(acceptedFor(*challenger));
            QTest::qWait(200);
            QCOMPARE(challenger->state(), QAbstractSocket::ConnectedState);
        }
    }

    // The network a link counts in, and the address it counts by inside it.
    void networksOfAddresses_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::addColumn<bool>("sameAddress");
        QTest::newRow("IPv4, one address") << "198.51.100.7" << "198.51.100.7" << true << true;
        QTest::newRow("IPv4, one /24") << "198.51.100.7" << "198.51.100.250" << true << false;
        QTest::newRow("IPv4, next /24") << "198.51.100.7" << "198.51.101.7" << false << false;
        QTest::newRow("IPv4 mapped into IPv6") << "::ffff:198.51.100.7" << "198.51.100.9" << true << false;
        QTest::newRow("IPv4 mapped, one address") << "::ffff:198.51.100.7" << "198.51.100.7" << true << true;
        QTest::newRow("IPv6, one /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true << true;
        QTest::newRow("IPv6, one /56") << "2001:db8:1:2::1" << "2001:db8:1:ff::1" << true << false;
        QTest::newRow("IPv6, next /56") << "2001:db8:1:2::1" << "2001:db8:1:102::1" << false << false;
        QTest::newRow("IPv6 against IPv4") << "::c633:6407" << "198.51.100.7" << false << false;
    }
    void networksOfAddresses()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QFETCH(bool, sameAddress);
        QCOMPARE(hv::LinkNetwork(QHostAddress(a)) == hv::LinkNetwork(QHostAddress(b)), same);
        QCOMPARE(hv::LinkAddress(QHostAddress(a)) == hv::LinkAddress(QHostAddress(b)), sameAddress);
    }

    // An accepted link that brings no new game is closed after the silent
    // time-out, even when it sent part of one. A link whose match is over
    // goes after the unclaimed time-out; the current match's link is kept.
    void unclaimedLinksTimeOut()
    {
        hv::SetSilentLinkTimeout(300);
        hv::SetUnclaimedLinkTimeout(300);
        Link silent = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        Link partial = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        Link playing = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*silent) && acceptedFor(*partial) && acceptedFor(*playing));
        hv::SocketElement* silentElement = acceptedFor(*silent);
        hv::SocketElement* matchElement = acceptedFor(*playing);
        partial->write("|-MP-|52,");
        m_matchLink = matchElement;

        QTRY_COMPARE_WITH_TIMEOUT(silent->state(), QAbstractSocket::UnconnectedState, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(partial->state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(silentElement->State(), int(hv::WsClosed));
        QTRY_VERIFY(m_closed.contains(silentElement));
        QTest::qWait(600);
        QCOMPARE(matchElement->State(), int(hv::WsConnected));
        QCOMPARE(playing->state(), QAbstractSocket::ConnectedState);

        // After the match the link is closed in its turn.
        m_matchLink = nullptr;
        QTRY_COMPARE_WITH_TIMEOUT(playing->state(), QAbstractSocket::UnconnectedState, 3000);
    }

    // The match's own element is not given to a new link while the match
    // holds it, even after its link has ended.
    void matchElementIsNotReused()
    {
        Link playing = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*playing));
        hv::SocketElement* matchElement = acceptedFor(*playing);
        m_matchLink = matchElement;
        playing->disconnectFromHost();
        QTRY_COMPARE(matchElement->State(), int(hv::WsClosed));
        std::vector<Link> others;
        for (int i = 0; i < 3; ++i)
            others.push_back(connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100));
        QTRY_COMPARE(inUse(sckServer), 3);
        QCOMPARE(matchElement->State(), int(hv::WsClosed));
    }

    // Data that forms no command: on a link that is no match's, the link is
    // closed with one red line; malformed commands give at most one red line
    // and log record a second, and the link stays.
    void badDataIsReportedOnce()
    {
        Link flood = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*flood));
        flood->write(QByteArray(5000, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(flood->state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(dialogue().count(QStringLiteral("holds no game command")), 1);

        QTest::qWait(1100); // the second of the line above is over
        QFile::remove(hv::LogPath());
        m_surface.dialogue.clear();
        Link sender = connectFrom(hvtest::RandomLoopbackAddress(), m_address, 2100);
        QTRY_VERIFY(acceptedFor(*sender));
        sender->write("|-MP-|64,1|-MP-||-MP-|5,6,7|-MP-||-NG-|{'; DROP TABLE x}|-NG-|");
        QTRY_VERIFY(dialogue().contains(QStringLiteral("malformed")));
        QTest::qWait(100);
        QCOMPARE(dialogue().count(QStringLiteral("malformed")), 1);
        QFile log(hv::LogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("malformed")), 1);
        QVERIFY(m_received.isEmpty());
        QCOMPARE(sender->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Relay rows go through the same checks; the sender is kept.
    void relayTextIsSplitAndChecked()
    {
        hv::SubmitRelayCommandText(QStringLiteral("  |-MP-|52,36|-MP-||-CK-|  "), QStringLiteral("{SENDER}"));
        hv::SubmitRelayCommandText(QStringLiteral("|-MP-|52,3"), QStringLiteral("{SENDER}"));
        QCOMPARE(m_received.size(), 2);
        QCOMPARE(describe(m_received[0]), QStringLiteral("MP 52,36"));
        QCOMPARE(describe(m_received[1]), QStringLiteral("CK"));
        QVERIFY(m_received[0].source == hv::CommandSource::Relay);
        QCOMPARE(m_received[0].senderID, QStringLiteral("{SENDER}"));
        QVERIFY(!m_received[0].element);
        QCOMPARE(dialogue().count(QStringLiteral("malformed relayed")), 1);
    }
};

HV_TEST_MAIN(TestPeerSockets)
#include "test_peersockets.moc"
