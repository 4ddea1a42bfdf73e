// Chat between two real clients: this process (dan, the real main window
// offscreen) and halvoren_testclient beside it (a new "bea" for each row),
// each on its own loopback address. A text goes over a chat link that dan's
// client opens; it is shown as said only once bea's client has it.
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
        return RunSQLNoRecords(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ?, BehindFirewall = ? "
                                              "WHERE UniqueID = ?"),
                               {address, behindFirewall ? QStringLiteral("-1") : QStringLiteral("0"),
                                dan->me->UniqueID})
               == 1;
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

    // "unread": dan's row holds another address than the one dan's links come
    // from (a profile behind a firewall holds the echo's), so bea's client
    // finds no player at the link's address and closes it unread; meanwhile
    // bea has gone behind a firewall, which dan's contact row does not show
    // yet. Otherwise bea's client keeps the link and reads the text.
    void lineReachesTheContact_data()
    {
        QTest::addColumn<bool>("unread");
        QTest::newRow("line on a link kept open is said once") << false;
        QTest::newRow("line closed unread is reported and sent through the relay") << true;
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
        QString otherAddress;
        do
            otherAddress = hvtest::RandomLoopbackAddress();
        while (otherAddress == danAddress);
        QVERIFY(setDanRow(unread ? otherAddress : danAddress, unread));
        if (unread) // bea's polls run every 200 ms
            QCOMPARE(bea.Ask(QStringLiteral("relay 200")), QStringLiteral("ok"));

        const QString text = QStringLiteral("are you there, %1?").arg(beaName);
        const QString said = QStringLiteral("dan Said: ");
        const QString notDelivered = QStringLiteral("Your message to ") + beaName +
                                     QStringLiteral(" was not delivered: ") + beaName +
                                     QStringLiteral("'s client closed the link without reading it.");
        const QString received = QStringLiteral("dan says:  | ") + text;
        const int saidBefore = danCount(said);
        QVERIFY(dan->Say(bea.Id(), text));
        // Nothing is claimed as said before bea's client has it.
        QCOMPARE(danCount(said), saidBefore);

        QString beaLines;
        QTRY_VERIFY2_WITH_TIMEOUT((beaLines = bea.Ask(QStringLiteral("lines"))).contains(received),
                                  qPrintable(beaLines), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(danCount(said), saidBefore + 1, 10000);
        const QStringList lines = dan->DialogueLines();
        QCOMPARE(lines.value(lines.lastIndexOf(said) + 1), text);
        QCOMPARE(lines.contains(notDelivered), unread);
        if (unread) {
            // Told first, then said once the main server stored it.
            QVERIFY2(lines.indexOf(notDelivered) < lines.lastIndexOf(said), qPrintable(danLines()));
            // The contact's row was read again: the next text goes through
            // the main server at once, without another link.
            QVERIFY(contact->BehindFirewall);
            const QString next = QStringLiteral("and now?");
            QVERIFY(dan->Say(bea.Id(), next));
            QCOMPARE(danCount(said), saidBefore + 2);
            QTRY_VERIFY2_WITH_TIMEOUT((beaLines = bea.Ask(QStringLiteral("lines")))
                                          .contains(QStringLiteral("dan says:  | ") + next),
                                      qPrintable(beaLines), 15000);
            QCOMPARE(danCount(notDelivered), 1);
        }
        // Shown once on bea's side, whichever way it went.
        QTest::qWait(1000);
        QCOMPARE(bea.Ask(QStringLiteral("lines")).count(received), 1);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
        bea.Stop();
        hv::CloseAllChatLinks();
    }
};

HV_TEST_MAIN(TestChat)
#include "test_chat.moc"
