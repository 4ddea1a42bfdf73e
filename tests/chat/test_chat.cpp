// Chat between two real clients: this process (dan, the real main window
// offscreen) and halvoren_testclient beside it (a new "bea" for each row),
// each on its own loopback address. A text goes over a chat link that dan's
// client opens when bea's client will read it, else through the main server;
// it is shown as said at once, and reaches bea once.
#include "Chat.h"
#include "ClientProcess.h"
#include "ContactList.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "ServerRows.h"
#include "TestClient.h"
#include "TestSupport.h"
#include "Wait.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTcpSocket>

using hvtest::ClientProcess;
using hvtest::TestClient;

class TestChat : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClient> dan; // this process
    QString danAddress;
    QString database; // as the test client takes it
    int rows = 0;

    QString danLines() const { return dan->DialogueLines().join(QStringLiteral(" | ")); }
    int danCount(const QString& line) const { return int(dan->DialogueLines().count(line)); }

    bool setDanRow(const QString& address, bool behindFirewall)
    {
        return hvtest::OwnExec(
                   QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ?, BehindFirewall = ? "
                                  "WHERE UniqueID = ?"),
                   {address, behindFirewall ? QStringLiteral("-1") : QStringLiteral("0"), dan->me->UniqueID}) == 1;
    }

    QString notDelivered(const QString& beaName) const
    {
        return QStringLiteral("Your message to ") + beaName + QStringLiteral(" was not delivered: ") + beaName +
               QStringLiteral("'s client closed the link without reading it.");
    }

    // Relay rows written to the player.
    static int relayRowsTo(const QString& id)
    {
        const auto count =
            hvtest::OwnValue(QStringLiteral("SELECT COUNT(*) FROM T_HVMESSAGES WHERE RecipientUniqueID = ?"), {id});
        return count ? count->toInt() : -1;
    }

    // Dan says `text` to bea: said as soon as it is sent (one more "Said"
    // line, then the text), and bea shows it.
    void sayAndSeeItArrive(ClientProcess& bea, const QString& text)
    {
        const QString said = QStringLiteral("dan Said: ");
        const int saidBefore = danCount(said);
        QVERIFY(dan->Say(bea.Id(), text));
        QCOMPARE(danCount(said), saidBefore + 1);
        QCOMPARE(hvtest::LastOf(dan->DialogueLines()), text);
        QString beaLines;
        QTRY_VERIFY2_WITH_TIMEOUT((beaLines = bea.Ask(QStringLiteral("lines")))
                                      .contains(QStringLiteral("dan says:  | ") + text),
                                  qPrintable(beaLines), 15000);
    }

    QString otherThanDan() const
    {
        QString address;
        do
            address = hvtest::RandomLoopbackAddress();
        while (address == danAddress);
        return address;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        database = hvtest::ClientDatabase(GetOpenConnection());
        hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
        danAddress = hvtest::RandomLoopbackAddress();
        dan = std::make_unique<TestClient>();
        QVERIFY(dan->Start(danAddress, QStringLiteral("dan")));
    }

    void cleanupTestCase() { dan.reset(); }

    void init() { QVERIFY(setDanRow(danAddress, false)); }

    // "unread": dan's row holds another address than the one dan's links
    // come from (as a profile behind a firewall holds the echo's), so bea's
    // client would find no player at the link's address and drop the text
    // unread: dan's client sees that on the main server and sends the text
    // through it instead. Otherwise bea's client keeps the link and reads it.
    void lineReachesTheContact_data()
    {
        QTest::addColumn<bool>("unread");
        QTest::newRow("line on a link kept open is said once") << false;
        QTest::newRow("line the contact could not read on a link goes through the relay") << true;
    }
    void lineReachesTheContact()
    {
        QFETCH(bool, unread);
        const QString beaName = QStringLiteral("bea%1").arg(++rows);
        ClientProcess bea;
        QVERIFY(bea.Start(QStringLiteral(HALVOREN_TESTCLIENT), hvtest::RandomLoopbackAddress(), beaName, database));
        QVERIFY(dan->AddContact(bea.Id()));
        const hv::UserProfilePtr contact = gContactList->GetUserProfileFromUniqueID(bea.Id());
        QVERIFY(contact);
        QVERIFY(!contact->BehindFirewall);
        QVERIFY(setDanRow(unread ? otherThanDan() : danAddress, unread));
        if (unread) {
            // bea's polls run every 200 ms; her row still takes links.
            QCOMPARE(bea.Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));
            QCOMPARE(
                hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET BehindFirewall = '0' WHERE UniqueID = ?"),
                                {bea.Id()}),
                1);
        }

        const QString text = QStringLiteral("are you there, %1?").arg(beaName);
        const QString said = QStringLiteral("dan Said: ");
        const QString received = QStringLiteral("dan says:  | ") + text;
        const int saidBefore = danCount(said);
        sayAndSeeItArrive(bea, text);
        if (QTest::currentTestFailed())
            return;
        QString beaLines;
        if (!unread)
            QCOMPARE(relayRowsTo(bea.Id()), 0);
        if (unread) {
            // The next text goes the same way.
            const QString next = QStringLiteral("and now?");
            QVERIFY(dan->Say(bea.Id(), next));
            QCOMPARE(danCount(said), saidBefore + 2);
            QTRY_VERIFY2_WITH_TIMEOUT((beaLines = bea.Ask(QStringLiteral("lines")))
                                          .contains(QStringLiteral("dan says:  | ") + next),
                                      qPrintable(beaLines), 15000);
        }
        // Shown once on bea's side, whichever way it went; nothing else said on dan's.
        QTest::qWait(2500);
        QCOMPARE(bea.Ask(QStringLiteral("lines")).count(received), 1);
        QVERIFY2(!dan->DialogueLines().contains(notDelivered(beaName)), qPrintable(danLines()));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        bea.Stop();
        hv::CloseAllChatLinks();
    }

    // A text on a new link reaches bea once and is said once, however the
    // link ends: bea's program quits or is killed right after reading it;
    // dan's client closes the link itself when bea connects to dan (a
    // contact's older link is closed); or dan's contact list holds an older
    // address of bea's, where a stranger keeps every link open: the new
    // address is used from the first text.
    void lineReadThenContactQuitsIsSaidOnce_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("contact quits after reading") << QStringLiteral("quit");
        QTest::newRow("contact is killed after reading") << QStringLiteral("kill");
        QTest::newRow("our own close of an older link") << QStringLiteral("ourclose");
        QTest::newRow("contact whose row moved") << QStringLiteral("moved");
    }
    void lineReadThenContactQuitsIsSaidOnce()
    {
        QFETCH(QString, end);
        const QString beaName = QStringLiteral("bea%1").arg(++rows);
        const QString beaAddress = hvtest::RandomLoopbackAddress();
        ClientProcess bea;
        QVERIFY(bea.Start(QStringLiteral(HALVOREN_TESTCLIENT), beaAddress, beaName, database));
        QVERIFY(dan->AddContact(bea.Id()));
        const hv::UserProfilePtr contact = gContactList->GetUserProfileFromUniqueID(bea.Id());
        QVERIFY(contact);
        QCOMPARE(contact->SocketIndex, 0);

        // A stranger at bea's older address takes every link and keeps it.
        QTcpServer stranger;
        QList<QTcpSocket*> strangersLinks;
        QByteArray strangerGot;
        if (end == QLatin1String("moved")) {
            const QString oldAddress = otherThanDan();
            QVERIFY(stranger.listen(QHostAddress(oldAddress), 3500));
            QObject::connect(&stranger, &QTcpServer::newConnection, &stranger, [&] {
                while (QTcpSocket* s = stranger.nextPendingConnection()) {
                    strangersLinks << s;
                    QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] { strangerGot += s->readAll(); });
                }
            });
            contact->CurrentIPAddress = oldAddress;
        }

        const QString text = QStringLiteral("bye for now, %1").arg(beaName);
        const QString said = QStringLiteral("dan Said: ");
        const QString received = QStringLiteral("dan says:  | ") + text;
        const int saidBefore = danCount(said);
        sayAndSeeItArrive(bea, text);
        if (QTest::currentTestFailed())
            return;
        QTcpSocket fromBea;
        if (end == QLatin1String("quit")) {
            bea.Post(QStringLiteral("menuquit"));
            QVERIFY(bea.WaitForExit(5000));
        } else if (end == QLatin1String("kill")) {
            QVERIFY(bea.Kill());
        } else if (end == QLatin1String("ourclose")) {
            // bea's address connects to dan's chat listener: dan's client binds
            // the new link to bea and closes the one it opened.
            QVERIFY(fromBea.bind(QHostAddress(beaAddress)));
            fromBea.connectToHost(QHostAddress(danAddress), 3500);
            QVERIFY(fromBea.waitForConnected(5000));
            QTRY_COMPARE_WITH_TIMEOUT(contact->SocketName, QStringLiteral("Server"), 5000);
        }
        // Longer than any wait for a link to count as read, and than the
        // main server's way to bea would take.
        QTest::qWait(3000);
        QCOMPARE(danCount(said), saidBefore + 1);
        QVERIFY2(!dan->DialogueLines().contains(notDelivered(beaName)), qPrintable(danLines()));
        QCOMPARE(relayRowsTo(bea.Id()), 0);
        if (end == QLatin1String("ourclose") || end == QLatin1String("moved"))
            QCOMPARE(bea.Ask(QStringLiteral("lines")).count(received), 1);
        if (end == QLatin1String("moved")) {
            QVERIFY2(strangerGot.isEmpty(), strangerGot.constData());
            QCOMPARE(strangersLinks.size(), 0);
            QCOMPARE(contact->CurrentIPAddress, beaAddress);
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        bea.Stop();
        hv::CloseAllChatLinks();
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVMESSAGES"));
    }
};

HV_TEST_MAIN(TestChat)
#include "test_chat.moc"
