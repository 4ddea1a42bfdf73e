// Chat over real loopback links, both ways, and the relay fallback when the
// contact's chat ports are closed.
#include "Chat.h"
#include "ChatDelivery.h"
#include "ChatSurface.h"
#include "ContactList.h"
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
#include "Wait.h"
#include "modFunctions.h"
#include "modLookups.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

    bool m_profilesHidden = false;

    QStringList lines() const { return m_surface->lines(); }

    // Every read of a player's row fails while the table is hidden; the
    // relay tables stay.
    bool hideProfiles()
    {
        bool ok = false;
        RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVUSERPROFILES RENAME TO T_HVUSERPROFILES_HIDDEN"), {}, &ok);
        m_profilesHidden = ok;
        return ok;
    }
    bool showProfiles()
    {
        bool ok = false;
        RunSQLNoRecords(QStringLiteral("ALTER TABLE T_HVUSERPROFILES_HIDDEN RENAME TO T_HVUSERPROFILES"), {}, &ok);
        m_profilesHidden = !ok;
        return ok;
    }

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
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVMESSAGES"));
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
        if (m_profilesHidden)
            showProfiles();
        hv::CloseAllChatLinks();
        gContactList.reset();
    }

    // A change to a row made on a connection of the test's own, not through
    // the program's runner.
    static bool ownRowUpdate(const QString& sql, const QVariantList& values)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("chat-links-own"));
            db.setDatabaseName(GetOpenConnection().databaseName());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(sql);
                for (const QVariant& v : values)
                    q.addBindValue(v);
                ok = q.exec() && q.numRowsAffected() == 1;
                if (!ok)
                    qWarning() << q.lastError().text();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("chat-links-own"));
        return ok;
    }

    // The user's row (stored with the profile) gets that address.
    static bool setMyAddress(const QString& ip)
    {
        return hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ? WHERE UniqueID = ?"),
                               {ip, gMyProfile->UniqueID}) == 1;
    }

    // The user writes to Ann, whose client listens on its chat port: the link
    // opens, the bytes arrive exactly, and Ann's answer on the same link is
    // shown under her name. Then Ben, connecting in, is shown under his.
    void chatBothWaysOverLinks()
    {
        QVERIFY(setMyAddress(m_address));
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
    // from (the user's row holds another address, or none) and drop the text unread:
    // the link is closed before anything goes on it, and the text goes
    // through the relay, said once.
    void linkTheContactCannotReadIsNotUsed_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("row at another address") << true;
        QTest::newRow("row without an address") << false;
    }
    void linkTheContactCannotReadIsNotUsed()
    {
        QFETCH(bool, elsewhere);
        QVERIFY(setMyAddress(elsewhere ? hvtest::RandomLoopbackAddress() : QString()));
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

    // The main server gives no answer to whom Ann's client will put the
    // user's new link, so the first text is tried on it; Ann's client reads
    // nothing on that link until the server names the user, and a chat text
    // has no end mark: a second text on the link would be read with the first
    // as one. It goes through the relay instead, and the link takes texts
    // again once Ann has been heard on it.
    void secondTextOnAnUnreadLinkGoesThroughTheRelay()
    {
        QVERIFY(setMyAddress(m_address));
        QTcpServer annListener;
        QVERIFY(annListener.listen(QHostAddress(m_ann->CurrentIPAddress), 3500));
        QVERIFY(hideProfiles());
        const hv::UserProfilePtr me = gMyProfile;

        QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("match stop one")), hv::ChatSend::Said);
        QCOMPARE(m_ann->SocketName, QStringLiteral("Connect"));
        QTRY_VERIFY(annListener.hasPendingConnections());
        std::unique_ptr<QTcpSocket> annSide(annListener.nextPendingConnection());
        QTRY_COMPARE(annSide->bytesAvailable(), qint64(14));

        QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("match after notice")), hv::ChatSend::Said);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
        QVERIFY(showProfiles());
        QTest::qWait(200);
        QCOMPARE(annSide->readAll(), QByteArray("match stop one"));
        QCOMPARE(lines(), (QStringList{QStringLiteral("Me Said: "), QStringLiteral("match stop one"),
                                       QStringLiteral("Me Said: "), QStringLiteral("match after notice")}));

        // Ann answers on the link: she reads it, and the next text goes on it.
        annSide->write("got them");
        QTRY_COMPARE(lines().size(), 6);
        QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("third")), hv::ChatSend::Said);
        QByteArray got;
        QTRY_VERIFY((got += annSide->readAll()).size() >= 5);
        QCOMPARE(got, QByteArray("third"));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
    }

    // The address the contact's client sees a link come from: the link's
    // own, unless it leaves a private network for a public address; then the
    // router's, which only a public address in the user's row can name.
    void seenLinkAddress_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("seen");
        QTest::newRow("loopback") << "127.0.0.2" << "127.0.0.3" << "203.0.113.7" << "127.0.0.2";
        QTest::newRow("inside one private network") << "192.168.1.5" << "192.168.1.9" << "203.0.113.7"
                                                    << "192.168.1.5";
        QTest::newRow("public to public") << "198.51.100.4" << "203.0.113.9" << "203.0.113.7" << "198.51.100.4";
        QTest::newRow("private to public, row public") << "10.1.2.3" << "203.0.113.9" << "198.51.100.4"
                                                       << "198.51.100.4";
        QTest::newRow("private to public, row private") << "192.168.1.5" << "203.0.113.9" << "192.168.1.5" << "";
        QTest::newRow("shared address space to public, row empty") << "100.64.0.7" << "203.0.113.9" << "" << "";
        QTest::newRow("unique local IPv6 to public") << "fd00::5" << "2001:db8::9" << "2001:db8::7" << "2001:db8::7";
        QTest::newRow("IPv4 written as IPv6") << "::ffff:127.0.0.2" << "::ffff:127.0.0.3" << "" << "127.0.0.2";
    }
    void seenLinkAddress()
    {
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QFETCH(QString, row);
        QFETCH(QString, seen);
        QCOMPARE(hv::SeenLinkAddress(local, remote, row), seen);
    }

    // Ann's row changed under an open link (someone else may hold her old
    // address now): the next text is checked against the row first, goes to
    // the address it holds now or through the relay, and the old link carries
    // nothing and is closed. A contact who unticks "behind a firewall" is
    // reached directly again with the next text.
    void openLinkToAnOldAddressIsNotUsed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another address") << "moved";
        QTest::newRow("behind a firewall") << "firewall";
        QTest::newRow("unticks behind a firewall") << "unticked";
    }
    void openLinkToAnOldAddressIsNotUsed()
    {
        QFETCH(QString, change);
        QVERIFY(setMyAddress(m_address));
        const hv::UserProfilePtr me = gMyProfile;
        const QString oldAddress = m_ann->CurrentIPAddress;
        QString newAddress;
        do
            newAddress = hvtest::RandomLoopbackAddress();
        while (newAddress == oldAddress || newAddress == m_address);
        QTcpServer oldListener;
        QVERIFY(oldListener.listen(QHostAddress(oldAddress), 3500));
        QTcpServer newListener;
        QVERIFY(newListener.listen(QHostAddress(newAddress), 3500));
        std::unique_ptr<QTcpSocket> oldSide;

        if (change == QLatin1String("unticked")) {
            QVERIFY(ownRowUpdate(QStringLiteral("UPDATE T_HVUSERPROFILES SET BehindFirewall = '1' WHERE UniqueID = ?"),
                                 {m_ann->UniqueID}));
            m_ann->BehindFirewall = true;
            QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("on the relay")), hv::ChatSend::Said);
            QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
            QVERIFY(ownRowUpdate(QStringLiteral("UPDATE T_HVUSERPROFILES SET BehindFirewall = '0' WHERE UniqueID = ?"),
                                 {m_ann->UniqueID}));
            QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("direct again")), hv::ChatSend::Said);
            QTRY_VERIFY(oldListener.hasPendingConnections());
            oldSide.reset(oldListener.nextPendingConnection());
            QByteArray got;
            QTRY_VERIFY((got += oldSide->readAll()).size() >= 12);
            QCOMPARE(got, QByteArray("direct again"));
            QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
            return;
        }

        // The first text opens a link to the address the row holds.
        QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("first")), hv::ChatSend::Said);
        QTRY_VERIFY(oldListener.hasPendingConnections());
        oldSide.reset(oldListener.nextPendingConnection());
        QByteArray got;
        QTRY_VERIFY((got += oldSide->readAll()).size() >= 5);
        QCOMPARE(got, QByteArray("first"));

        // Ann's row now holds another address, and maybe says she is behind
        // a firewall; the contact list still points at the open link.
        const bool firewall = change == QLatin1String("firewall");
        QVERIFY(ownRowUpdate(
            QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ?, BehindFirewall = ? WHERE UniqueID = ?"),
            {newAddress, firewall ? QStringLiteral("1") : QStringLiteral("0"), m_ann->UniqueID}));
        QCOMPARE(m_ann->SocketName, QStringLiteral("Connect"));

        QCOMPARE(hv::SendChatText(m_ann, me, QStringLiteral("second")), hv::ChatSend::Said);
        if (firewall) {
            QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 1);
            QTest::qWait(300);
            QVERIFY(!newListener.hasPendingConnections());
        } else {
            QTRY_VERIFY(newListener.hasPendingConnections());
            std::unique_ptr<QTcpSocket> newSide(newListener.nextPendingConnection());
            QByteArray atNew;
            QTRY_VERIFY((atNew += newSide->readAll()).size() >= 6);
            QCOMPARE(atNew, QByteArray("second"));
            QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        }
        // The old link is closed, with nothing more on it.
        QTRY_COMPARE(oldSide->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(oldSide->readAll(), QByteArray());
        QCOMPARE(lines().count(QStringLiteral("Me Said: ")), 2);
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
