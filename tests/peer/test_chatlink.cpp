// Accepted chat links and their contacts (on both engines of the main
// server): a link is kept only for exactly one known player who is not one of
// the user's own profiles, bound to that contact; bindings never outlive
// their link, so a text cannot reach the wrong contact.
#include "ContactList.h"
#include "FakeSurface.h"
#include "GUID.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "PeerSockets.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "SocketElement.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "modLookups.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using Link = std::unique_ptr<QTcpSocket>;
using Timer = hv::MainSurface::Timer;

namespace {

Link connectFrom(const QString& from, const QString& to, quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from));
    s->connectToHost(to, port);
    return s;
}

hv::UserProfilePtr seed(const QString& name, const QString& ip)
{
    hvtest::SeedPlayer s;
    s.name = name;
    s.ip = ip;
    return hvtest::SeedRow(s) ? GetUserProfileFromMainServerFromUniqueID(s.id) : nullptr;
}

int chatLinksInUse()
{
    int n = 0;
    for (int i = 1; i <= hv::kSocketElements; ++i)
        n += sckChatServer(i)->State() != hv::WsClosed;
    return n;
}

} // namespace

class TestChatLink : public QObject {
    Q_OBJECT

    QString m_address;
    std::unique_ptr<FakeSurface> m_surface;
    std::unique_ptr<QTemporaryDir> m_dir;
    hv::UserProfilePtr m_ann, m_ben;
    QStringList m_texts; // "Server:3:text"

    // Ann and Ben are contacts, each with an address of their own.
    void loadContacts()
    {
        m_ann = seed(QStringLiteral("Ann"), hvtest::RandomLoopbackAddress());
        m_ben = seed(QStringLiteral("Ben"), hvtest::RandomLoopbackAddress());
        QVERIFY(m_ann && m_ben);
        auto list = std::make_shared<ContactList>();
        gContactList = list;
        list->Load(m_dir->filePath(QStringLiteral("Me.txt")), m_surface->ListView1());
        QVERIFY(list->AddContact(m_ann, true));
        QVERIFY(list->AddContact(m_ben, true));
        m_ann = list->GetUserProfileFromUniqueID(m_ann->UniqueID);
        m_ben = list->GetUserProfileFromUniqueID(m_ben->UniqueID);
        m_surface->timerChanges.clear();
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        m_address = hvtest::RandomLoopbackAddress();
        hv::SaveSetting(hv::setting::NetworkListenAddress, m_address);
        hv::SetChatTextHandler([this](const QString& name, int index, const QString& text) {
            m_texts << name + QLatin1Char(':') + QString::number(index) + QLatin1Char(':') + text;
        });
        ListenerSetUp();
        QCOMPARE(sckChatServer(0)->LocalPort(), 3500);
    }
    void cleanupTestCase()
    {
        hv::CloseAllSockets();
        hvtest::ResetProgramState();
        hvtest::MainServerFixture::Stop();
    }
    void init()
    {
        hvtest::MainServerFixture::UseEngine();
        hvtest::ClearMainServer();
        m_texts.clear();
        m_surface = std::make_unique<FakeSurface>();
        hvtest::ResetProgramState(m_surface.get());
        Sound::SetDeviceCheck([] { return false; });
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(hvtest::MakeActiveLocalProfile(*m_dir));
        loadContacts();
    }
    void cleanup()
    {
        for (int i = 1; i <= hv::kSocketElements; ++i) {
            sckChatServer(i)->Close();
            sckChatConnect(i)->Close();
        }
        gContactList.reset();
    }

    void contactsLinkIsBound()
    {
        Link link = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QTRY_COMPARE(m_ann->SocketName, QStringLiteral("Server"));
        hv::SocketElement* e = sckChatServer(m_ann->SocketIndex);
        QVERIFY(e);
        QCOMPARE(e->State(), int(hv::WsConnected));
        QCOMPARE(e->RemoteHostIP(), m_ann->CurrentIPAddress);
        QCOMPARE(m_ann->SocketPort, 3500);
        QCOMPARE(m_ben->SocketIndex, 0);

        link->write("Hello there");
        const QString expected = QStringLiteral("Server:%1:Hello there").arg(m_ann->SocketIndex);
        QTRY_COMPARE(m_texts, QStringList{expected});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void strangersAreClosed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("no player has the address") << 0;
        QTest::newRow("two players share the address") << 1;
        QTest::newRow("one of the user's own profiles") << 2;
    }
    void strangersAreClosed()
    {
        QFETCH(int, kind);
        const QString from = hvtest::RandomLoopbackAddress();
        if (kind == 1) {
            QVERIFY(seed(QStringLiteral("Twin1"), from));
            QVERIFY(seed(QStringLiteral("Twin2"), from));
        } else if (kind == 2) {
            QVERIFY(
                hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ? WHERE UniqueID = ?"),
                                {from, gMyProfile->UniqueID}) == 1);
        }
        const int contactsBefore = gContactList->Count();
        Link link = connectFrom(from, m_address, 3500);
        QVERIFY(link->waitForConnected(2000));
        link->write("Who am I?");
        QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(chatLinksInUse(), 0);
        QCOMPARE(gContactList->Count(), contactsBefore);
        for (const auto& c : gContactList->Contacts())
            QCOMPARE(c->SocketIndex, 0);
        QVERIFY(m_texts.isEmpty());
    }

    // A known player who is no contact becomes one, with the refresh timer
    // off meanwhile and back as it was after.
    void playerBecomesContact()
    {
        m_surface->SetTimerEnabled(Timer::tmrRefreshContactList, true);
        m_surface->timerChanges.clear();
        const hv::UserProfilePtr cat = seed(QStringLiteral("Cat"), hvtest::RandomLoopbackAddress());
        Link link = connectFrom(cat->CurrentIPAddress, m_address, 3500);
        QTRY_VERIFY(gContactList->GetUserProfileFromUniqueID(cat->UniqueID));
        const hv::UserProfilePtr contact = gContactList->GetUserProfileFromUniqueID(cat->UniqueID);
        QTRY_COMPARE(contact->SocketName, QStringLiteral("Server"));
        QCOMPARE(sckChatServer(contact->SocketIndex)->RemoteHostIP(), cat->CurrentIPAddress);
        const QList<QPair<Timer, bool>> expected = {{Timer::tmrRefreshContactList, false},
                                                    {Timer::tmrRefreshContactList, true}};
        QCOMPARE(m_surface->timerChanges, expected);
    }

    // A second link from the same contact takes over: the older link is
    // closed, and nothing else stays bound to the new element.
    void rebindingClosesTheOlderLink()
    {
        Link first = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QTRY_COMPARE(m_ann->SocketName, QStringLiteral("Server"));
        const int oldIndex = m_ann->SocketIndex;
        Link second = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QTRY_VERIFY(m_ann->SocketIndex != oldIndex);
        QTRY_COMPARE_WITH_TIMEOUT(first->state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(sckChatServer(oldIndex)->State(), int(hv::WsClosed));
        QCOMPARE(second->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(chatLinksInUse(), 1);
        QCOMPARE(gContactList->GetUserProfileFromSocketIndexAndName(QStringLiteral("Server"), m_ann->SocketIndex),
                 m_ann);
    }

    // One read is one text, at most what the dialogue box holds: a text of
    // that length is handed on whole; anything longer at once closes the
    // link with its data, whatever its size.
    void textLengthIsBounded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("handed");
        const QByteArray euro = QStringLiteral("\u20ac").toUtf8(); // three bytes, one character
        QTest::newRow("1000 characters") << QByteArray(hv::kMaxChatTextLength, 'a') << true;
        QTest::newRow("1000 three-byte characters") << euro.repeated(hv::kMaxChatTextLength) << true;
        QTest::newRow("1001 characters") << QByteArray(hv::kMaxChatTextLength + 1, 'a') << false;
        QTest::newRow("5 MB") << QByteArray(5 * 1024 * 1024, 'x') << false;
    }
    void textLengthIsBounded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, handed);
        Link link = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QTRY_COMPARE(m_ann->SocketName, QStringLiteral("Server"));
        const int index = m_ann->SocketIndex;
        link->write(bytes);
        if (handed) {
            QTRY_COMPARE(m_texts.size(), 1);
            QCOMPARE(m_texts.first(), QStringLiteral("Server:%1:").arg(index) + QString::fromUtf8(bytes));
            QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(m_texts.isEmpty());
        QCOMPARE(sckChatServer(index)->State(), int(hv::WsClosed));
        QCOMPARE(m_ann->SocketIndex, 0);
    }

    // A look-up that fails (the main server does not answer it) is no
    // verdict: the link is kept and its peer looked up again, and the text
    // that waited is delivered once the contact is bound.
    void failedLookUpKeepsTheLink()
    {
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVUSERPROFILES RENAME TO T_HVAWAY")) >= 0);
        auto restore =
            qScopeGuard([] { hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVAWAY RENAME TO T_HVUSERPROFILES")); });
        Link link = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QVERIFY(link->waitForConnected(2000));
        link->write("Still there?");
        QTest::qWait(500);
        QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(m_ann->SocketIndex, 0);
        restore.dismiss();
        hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVAWAY RENAME TO T_HVUSERPROFILES"));
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->SocketName, QStringLiteral("Server"), 5000);
        QTRY_COMPARE(m_texts, QStringList{QStringLiteral("Server:%1:Still there?").arg(m_ann->SocketIndex)});
        QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
    }

    // A main server that answers but cannot read the profiles gives no
    // verdict either, yet it does not hold the link up: the link is closed
    // once the silent time-out has passed from its opening, its text unread.
    // (Only a server that gives no answer keeps a link waiting for it.)
    void refusedLookUpsEndWithTheSilentTime()
    {
        hv::SetSilentLinkTimeout(1500);
        const auto timeoutBack = qScopeGuard([] { hv::SetSilentLinkTimeout(0); });
        QVERIFY(RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVUSERPROFILES RENAME TO T_HVAWAY")) >= 0);
        const auto restore =
            qScopeGuard([] { RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVAWAY RENAME TO T_HVUSERPROFILES")); });
        Link link = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QVERIFY(link->waitForConnected(2000));
        QElapsedTimer since;
        since.start();
        link->write("Anyone there?");
        QTRY_COMPARE_WITH_TIMEOUT(link->state(), QAbstractSocket::UnconnectedState, 15000);
        QVERIFY2(since.elapsed() >= 1000, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(chatLinksInUse(), 0);
        QCOMPARE(m_ann->SocketIndex, 0);
        QVERIFY(m_texts.isEmpty());
    }

    // Each network has its chat peers looked up on the main server at most
    // once a second: three players of one /24 connecting at once are bound
    // one after the other, and all of them are.
    void lookUpsOfOneNetworkWaitTheirTurn()
    {
        const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        QList<hv::UserProfilePtr> players;
        for (int i = 0; i < 3; ++i)
            players << seed(QStringLiteral("Near%1").arg(i), net + QString::number(11 + i));
        std::vector<Link> links;
        for (const auto& p : players)
            links.push_back(connectFrom(p->CurrentIPAddress, m_address, 3500));
        auto bound = [&] {
            int n = 0;
            for (const auto& p : players)
                if (const auto c = gContactList->GetUserProfileFromUniqueID(p->UniqueID))
                    n += c->SocketName == QLatin1String("Server");
            return n;
        };
        QTRY_VERIFY(bound() >= 1);
        QCOMPARE(bound(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(bound(), 3, 6000);
        for (const Link& l : links)
            QCOMPARE(l->state(), QAbstractSocket::ConnectedState);
    }

    // All elements are held by strangers whose look-ups fail; Ann's link
    // takes the element of the stranger's link that gives way for it. The
    // closed-link handlers (the chat layer forgets the bindings of the
    // element they hear of) never hear of the stranger's end once the
    // element carries Ann's link: she is bound, and her text arrives.
    void newcomerOnAFreedElementKeepsItsBinding()
    {
        auto listening = std::make_shared<bool>(true);
        auto heardOfLiveLink = std::make_shared<int>(0);
        hv::AddLinkClosedHandler([listening, heardOfLiveLink](hv::SocketElement* element) {
            if (!*listening)
                return;
            *heardOfLiveLink += element->State() == hv::WsConnected;
            for (const hv::UserProfilePtr& c : gContactList->Contacts())
                if (c->SocketName == QLatin1String("Server") && sckChatServer(c->SocketIndex) == element)
                    c->SocketName.clear(), c->SocketIndex = 0;
        });
        auto stopListening = qScopeGuard([listening] { *listening = false; });
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVUSERPROFILES RENAME TO T_HVAWAY")) >= 0);
        auto restore =
            qScopeGuard([] { hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVAWAY RENAME TO T_HVUSERPROFILES")); });
        QString net;
        do
            net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        while (m_ann->CurrentIPAddress.startsWith(net));
        std::vector<Link> strangers;
        for (int i = 0; i < hv::kSocketElements; ++i)
            strangers.push_back(connectFrom(net + QString::number(30 + i), m_address, 3500));
        QTRY_COMPARE_WITH_TIMEOUT(chatLinksInUse(), hv::kSocketElements, 5000);

        Link link = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
        QVERIFY(link->waitForConnected(2000));
        link->write("Through the crowd");
        QTRY_COMPARE_WITH_TIMEOUT(std::count_if(strangers.begin(), strangers.end(),
                                                [](const Link& l) {
                                                    return l->state() == QAbstractSocket::UnconnectedState;
                                                }),
                                  1, 3000);
        QTest::qWait(200);
        restore.dismiss();
        QVERIFY(hvtest::OwnExec(QStringLiteral("ALTER TABLE T_HVAWAY RENAME TO T_HVUSERPROFILES")) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_ann->SocketName, QStringLiteral("Server"), 5000);
        QTRY_COMPARE(m_texts, QStringList{QStringLiteral("Server:%1:Through the crowd").arg(m_ann->SocketIndex)});
        QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(*heardOfLiveLink, 0);
    }

    // Links of one network cut at the same moment write one red line, and
    // the others one folded line when the second is over; a cut a second
    // after that writes its own again.
    void cutLinksWriteOneLineASecond()
    {
        const QString net = hvtest::RandomLoopbackAddress().section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
        QList<hv::UserProfilePtr> players;
        for (int i = 0; i < 3; ++i)
            players << seed(QStringLiteral("Cut%1").arg(i), net + QString::number(21 + i));
        auto boundLink = [&](const hv::UserProfilePtr& p) {
            Link link = connectFrom(p->CurrentIPAddress, m_address, 3500);
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(gContactList->GetUserProfileFromUniqueID(p->UniqueID) &&
                                             gContactList->GetUserProfileFromUniqueID(p->UniqueID)->SocketName ==
                                                 QLatin1String("Server"),
                                         5000);
            }();
            return link;
        };
        std::vector<Link> links;
        for (const auto& p : players)
            links.push_back(boundLink(p));
        QTest::qWait(1100); // past any line an earlier case wrote
        const QString line = QStringLiteral("Closed the chat link from ");
        for (const Link& l : links)
            l->write(QByteArray(64 * 1024, 'x'));
        for (const Link& l : links)
            QTRY_COMPARE_WITH_TIMEOUT(l->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(m_surface->dialogue.Text().count(line), 1);
        // The other two are told in one line once the second is over.
        QTRY_VERIFY_WITH_TIMEOUT(m_surface->dialogue.Text().contains(
                                     QStringLiteral("2 links or commands from 1 networks were closed or ignored")),
                                 3000);
        QTest::qWait(1100);
        Link again = boundLink(players[0]);
        again->write(QByteArray(64 * 1024, 'x'));
        QTRY_COMPARE_WITH_TIMEOUT(again->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(m_surface->dialogue.Text().count(line), 2);
    }

    // A text on a link that no contact is bound to closes the link, on either
    // array; nothing is handed on.
    void textOnAnUnboundLinkClosesIt_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("opened link") << false;
        QTest::newRow("accepted link") << true;
    }
    void textOnAnUnboundLinkClosesIt()
    {
        QFETCH(bool, accepted);
        Link peer;
        QTcpServer annPeer;
        hv::SocketElement* element = nullptr;
        if (accepted) {
            peer = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
            QTRY_COMPARE(m_ann->SocketName, QStringLiteral("Server"));
            element = sckChatServer(m_ann->SocketIndex);
            // The contact is bound elsewhere now (as after a removal).
            m_ann->SocketName.clear();
            m_ann->SocketIndex = 0;
        } else {
            QVERIFY(annPeer.listen(QHostAddress(m_ann->CurrentIPAddress), 3500));
            const int index = ConnectChatSocket(m_ann->CurrentIPAddress, 3500);
            QVERIFY(index > 0);
            element = sckChatConnect(index);
            QTRY_VERIFY(annPeer.hasPendingConnections());
            peer.reset(annPeer.nextPendingConnection());
            peer->setParent(nullptr);
        }
        QCOMPARE(element->State(), int(hv::WsConnected));
        peer->write("Anybody there?");
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(element->State(), int(hv::WsClosed));
        QVERIFY(m_texts.isEmpty());
    }

    // Ann's link dies; a link for Ben takes the freed element; Ann's old
    // binding is gone, so whatever is sent to Ann never reaches Ben.
    void noMisdelivery_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("opened link") << false;
        QTest::newRow("accepted link") << true;
    }
    void noMisdelivery()
    {
        QFETCH(bool, accepted);
        QTcpServer annPeer, benPeer;
        QVERIFY(annPeer.listen(QHostAddress(m_ann->CurrentIPAddress), 3500));
        QVERIFY(benPeer.listen(QHostAddress(m_ben->CurrentIPAddress), 3500));

        QString name;
        int index = 0;
        Link annAccepted;
        if (accepted) {
            annAccepted = connectFrom(m_ann->CurrentIPAddress, m_address, 3500);
            QTRY_COMPARE(m_ann->SocketName, QStringLiteral("Server"));
            name = m_ann->SocketName;
            index = m_ann->SocketIndex;
            annAccepted->disconnectFromHost();
        } else {
            index = ConnectChatSocket(m_ann->CurrentIPAddress, 3500);
            QVERIFY(index > 0);
            name = QStringLiteral("Connect");
            m_ann->SocketName = name; // as the chat sender binds it
            m_ann->SocketIndex = index;
            QTRY_VERIFY(annPeer.hasPendingConnections());
            annPeer.nextPendingConnection()->disconnectFromHost();
        }
        QTRY_COMPARE(m_ann->SocketIndex, 0);
        QCOMPARE(m_ann->SocketName, QString());

        // Ben's link now takes the same element.
        int benIndex = 0;
        Link benAccepted;
        if (accepted) {
            benAccepted = connectFrom(m_ben->CurrentIPAddress, m_address, 3500);
            QTRY_COMPARE(m_ben->SocketName, QStringLiteral("Server"));
            benIndex = m_ben->SocketIndex;
        } else {
            benIndex = ConnectChatSocket(m_ben->CurrentIPAddress, 3500);
            m_ben->SocketName = name;
            m_ben->SocketIndex = benIndex;
        }
        QCOMPARE(benIndex, index);
        QCOMPARE(gContactList->GetUserProfileFromSocketIndexAndName(name, index), m_ben);
        QCOMPARE(m_ann->SocketIndex, 0);
    }
};

HV_TEST_MAIN(TestChatLink)
#include "test_chatlink.moc"
