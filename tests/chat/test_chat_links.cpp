// Chat over real loopback links, both ways, and the relay fallback when the
// contact's chat ports are closed.
#include "Chat.h"
#include "ChatDelivery.h"
#include "ContactList.h"
#include "ChatSurface.h"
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
#include "Wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

namespace {

hv::UserProfilePtr seed(const QString& name, const QString& ip)
{
    hvtest::SeedPlayer s;
    s.name = name;
    s.ip = ip;
    return hvtest::SeedRow(s) ? GetUserProfileFromMainServerFromUniqueID(s.id) : nullptr;
}

} // namespace

class TestChatLinks : public QObject {
    Q_OBJECT
    QString m_address;
    std::unique_ptr<hvtest::ChatSurface> m_surface;
    std::unique_ptr<QTemporaryDir> m_dir;
    hv::UserProfilePtr m_ann, m_ben;

    QStringList lines() const { return m_surface->lines(); }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        m_address = hvtest::RandomLoopbackAddress();
        hv::SaveSetting(hv::setting::NetworkListenAddress, m_address);
        hv::InstallChatReceiver();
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
        RunSQLNoRecords(QStringLiteral("DELETE FROM T_HVMESSAGES"));
        m_surface = std::make_unique<hvtest::ChatSurface>();
        hvtest::ResetProgramState(m_surface.get());
        hv::ResetChatDelivery();
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
        hv::InstallChatLinks();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(hvtest::MakeActiveLocalProfile(*m_dir));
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
        m_surface->dialogue.clear();
    }
    void cleanup()
    {
        hv::CloseAllChatLinks();
        gContactList.reset();
    }

    // The user's row, at the address the user's links come from.
    bool seedMe(const QString& ip)
    {
        hvtest::SeedPlayer me;
        me.id = gMyProfile->UniqueID;
        me.name = gMyProfile->UniqueUserName;
        me.ip = ip;
        return hvtest::SeedRow(me);
    }

    // The user writes to Ann, whose client listens on its chat port: the link
    // opens, the bytes arrive exactly, and Ann's answer on the same link is
    // shown under her name. Then Ben, connecting in, is shown under his.
    void chatBothWaysOverLinks()
    {
        QVERIFY(seedMe(m_address));
        QTcpServer annListener;
        QVERIFY(annListener.listen(QHostAddress(m_ann->CurrentIPAddress), 3500));
        const QString text = QStringLiteral("it's «fine» \"quoted\" \U0001F600");
        m_surface->contacts.Select(1);
        m_surface->messageBox = QStringLiteral(" ") + text + QStringLiteral(" ");

        cmdSendTo_Click();

        QCOMPARE(lines(), (QStringList{QStringLiteral("Me Said: "), text}));
        QCOMPARE(m_surface->messageBox, QString());
        QCOMPARE(m_ann->SocketName, QStringLiteral("Connect"));
        QCOMPARE(m_ann->SocketPort, 3500);
        QTRY_VERIFY(annListener.hasPendingConnections());
        std::unique_ptr<QTcpSocket> annSide(annListener.nextPendingConnection());
        QByteArray got;
        QTRY_VERIFY((got += annSide->readAll()).size() >= text.toUtf8().size());
        QCOMPARE(got, text.toUtf8());
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);

        annSide->write(QStringLiteral("right back «à toi»").toUtf8());
        QTRY_COMPARE(lines().size(), 4);
        QCOMPARE(lines().mid(2), (QStringList{QStringLiteral("Ann says: "), QStringLiteral("right back «à toi»")}));

        QTcpSocket benSide;
        QVERIFY(benSide.bind(QHostAddress(m_ben->CurrentIPAddress)));
        benSide.connectToHost(m_address, 3500);
        QVERIFY(benSide.waitForConnected(3000));
        QTRY_COMPARE(m_ben->SocketName, QStringLiteral("Server"));
        benSide.write("hi from Ben");
        QTRY_COMPARE(lines().size(), 6);
        QCOMPARE(lines().mid(4), (QStringList{QStringLiteral("Ben says: "), QStringLiteral("hi from Ben")}));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Ann's client would find no player at the address the user's link comes
    // from (the user's row holds another, or none) and drop the text unread:
    // the link is closed before anything goes on it, and the text goes
    // through the relay, said once.
    void linkTheContactCannotReadIsNotUsed_data()
    {
        QTest::addColumn<bool>("row");
        QTest::newRow("row at another address") << true;
        QTest::newRow("no row") << false;
    }
    void linkTheContactCannotReadIsNotUsed()
    {
        QFETCH(bool, row);
        if (row)
            QVERIFY(seedMe(hvtest::RandomLoopbackAddress()));
        QTcpServer annListener;
        QVERIFY(annListener.listen(QHostAddress(m_ann->CurrentIPAddress), 3500));
        m_surface->contacts.Select(1);
        m_surface->messageBox = QStringLiteral("are you there?");
        cmdSendTo_Click();
        QCOMPARE(lines(), (QStringList{QStringLiteral("Me Said: "), QStringLiteral("are you there?")}));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
        QTRY_VERIFY(annListener.hasPendingConnections());
        std::unique_ptr<QTcpSocket> annSide(annListener.nextPendingConnection());
        QTRY_COMPARE(annSide->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(annSide->readAll(), QByteArray());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // With both of Ann's chat ports closed, the text goes through the relay and
    // is still shown as said.
    void closedPortsFallBackToTheRelay()
    {
        m_surface->contacts.Select(1);
        m_surface->messageBox = QStringLiteral("are you there?");
        cmdSendTo_Click();
        QCOMPARE(lines(), (QStringList{QStringLiteral("Me Said: "), QStringLiteral("are you there?")}));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
        QCOMPARE(m_ann->SocketIndex, 0);
    }
};

HV_TEST_MAIN(TestChatLinks)
#include "test_chat_links.moc"
