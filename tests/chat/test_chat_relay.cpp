// Chat through the relay and the chat send's decisions; built for both
// engines of the main server.
#include "ChatRelayFixture.h"
#include "Chat.h"
#include "GUID.h"
#include "PeerSockets.h"
#include "RelayOutbox.h"
#include "ServerOutage.h"
#include "modFirewallFunctions.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <QTextDocument>

using hvtest::Boxes;

class TestChatRelay : public QObject, protected hvtest::ChatRelayFixture {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { endCase(); }
    void init() { prepareThreeContacts(); }
    void cleanup() { endTest(); }

    // Texts a contact stored for the user arrive in the order written (also
    // within one millisecond), byte for byte, each once; the table ends empty.
    void relayedTextsArriveInOrderAndExact()
    {
        const QStringList texts = {QStringLiteral("it's"), QStringLiteral("«quoted» \"both\" 'ways' \U0001F600"),
                                   QStringLiteral("third"), QStringLiteral("x' OR '1'='1")};
        for (const QString& t : texts)
            QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann()->UniqueID, t));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), texts.size());

        tmrMessageListener_Timer();

        QStringList expected;
        for (const QString& t : texts)
            expected << QStringLiteral("Ann says: ") << t;
        QCOMPARE(lines(), expected);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        QVERIFY(surface->windowFlashes >= 3);
        QCOMPARE(Boxes::shown().size(), 0);

        tmrMessageListener_Timer(); // nothing left: nothing shown again
        QCOMPARE(lines().size(), expected.size());
    }

    // A row longer than a chat text may be is claimed and shown cut, with a
    // red note after it; the dialogue box never reaches its limit. A row of
    // the limit (characters outside the BMP counted once) is shown whole.
    void overlongRowIsShownCut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("1000 characters") << QString(hv::kMaxChatTextLength, QLatin1Char('a')) << false;
        QTest::newRow("1001 characters") << QString(hv::kMaxChatTextLength + 1, QLatin1Char('a')) << true;
        QTest::newRow("2 MB") << QString(2 * 1024 * 1024, QLatin1Char('x')) << true;
        QTest::newRow("emoji beyond the limit")
            << QStringLiteral("\U0001F600").repeated(hv::kMaxChatTextLength) << true;
    }
    void overlongRowIsShownCut()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann()->UniqueID, text));
        tmrMessageListener_Timer();
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        QVERIFY(surface->dialogue.TextLength() < surface->dialogue.MaxLength());
        const QStringList shown = lines();
        const QString note =
            QStringLiteral("The message from Ann was longer than 1000 characters: only its start is shown.");
        if (!cut) {
            // The text fills the box alone: the writer keeps what the box holds.
            QVERIFY(!shown.contains(note));
            QVERIFY(!shown.isEmpty() && text.startsWith(shown.last()));
            return;
        }
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0), QStringLiteral("Ann says: "));
        QVERIFY(shown.at(1).size() > 800);
        QVERIFY(text.startsWith(shown.at(1)));
        QVERIFY(!shown.at(1).back().isHighSurrogate());
        QCOMPARE(shown.at(2), note);
        QCOMPARE(surface->dialogue.document()->find(note).charFormat().foreground().color(), QColor(Qt::red));
    }

    // A text from a player who is not a contact is taken off the table and
    // nothing is shown, played or flashed.
    void textFromStrangerVanishesSilently()
    {
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, CreateGUID(), QStringLiteral("hello")));
        tmrMessageListener_Timer();
        QCOMPARE(lines(), QStringList());
        QCOMPARE(surface->windowFlashes, 0);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
    }

    // A row that another copy of the program claims between this tick's read
    // and its own delete is not shown here.
    void rowClaimedElsewhereIsNotShown()
    {
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann()->UniqueID, QStringLiteral("first")));
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, ann()->UniqueID, QStringLiteral("second")));
        // While the first text is being shown, the other copy takes the second.
        surface->onFlash = [] { hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVMESSAGES")); };
        tmrMessageListener_Timer();
        QCOMPARE(lines(), (QStringList{QStringLiteral("Ann says: "), QStringLiteral("first")}));
    }

    // The send's decisions, by the selected contact and the message box.
    void chatSendDecisions_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<int>("storedRows");
        QTest::addColumn<QString>("boxAfter");
        QTest::newRow("behind a firewall: a relay row, blanks trimmed")
            << 2 << QStringLiteral("  hi there  ")
            << QStringList{QStringLiteral("Me Said: "), QStringLiteral("hi there")} << 1 << QString();
        QTest::newRow("offline contact: red line, box kept")
            << 3 << QStringLiteral("hi")
            << QStringList{QStringLiteral("The Contact Oli is Offline.")} << 0 << QStringLiteral("hi");
        QTest::newRow("blank text: nothing sent, nothing shown")
            << 2 << QStringLiteral("   ") << QStringList{} << 0 << QStringLiteral("   ");
        QTest::newRow("no link can be had: the relay takes it")
            << 1 << QStringLiteral("via the table")
            << QStringList{QStringLiteral("Me Said: "), QStringLiteral("via the table")} << 1 << QString();
    }
    void chatSendDecisions()
    {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QStringList, expectedLines);
        QFETCH(int, storedRows);
        QFETCH(QString, boxAfter);
        surface->contacts.Select(row);
        surface->messageBox = typed;

        cmdSendTo_Click();

        QCOMPARE(lines(), expectedLines);
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), storedRows);
        QCOMPARE(surface->messageBox, boxAfter);
    }

    // The main server found away by the periodic reads: a text sent to a
    // contact behind a firewall waits with the outbox, and one plain line
    // says so. The contact's status, read first, is not asked for, and no
    // box of that read tells the same in technical words.
    void chatSendDuringAKnownOutageSaysSoInOneLine()
    {
        const auto restore = qScopeGuard([] {
            hvtest::MainServerFixture::UseEngine();
            hv::ResetServerOutage();
            hv::ClearRelayWrites();
        });
        hvtest::MainServerFixture::UseUnreachableServer();
        tmrMessageListener_Timer();
        tmrMessageListener_Timer();
        QVERIFY(hv::MainServerFailing());
        const int boxes = Boxes::Count(hv::BoxKind::Critical);
        surface->contacts.Select(2);
        surface->messageBox = QStringLiteral("are you there?");
        QElapsedTimer clock;
        clock.start();
        cmdSendTo_Click();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(lines(), (QStringList{QStringLiteral("The main server cannot be reached: your message will be stored "
                                                      "when it answers again."),
                                       QStringLiteral("Me Said: "), QStringLiteral("are you there?")}));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), boxes);
        QVERIFY(hv::RelayWritesWaiting());
    }

    void chatToEngineAccountIsRefused()
    {
        hvtest::SeedPlayer row;
        row.id = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");
        row.name = QStringLiteral("HVGameEngine");
        QVERIFY(hvtest::SeedRow(row));
        auto engine = std::make_shared<UserProfile>();
        engine->UniqueID = row.id;
        engine->UniqueUserName = row.name;
        QVERIFY(gContactList->AddContact(engine, true));
        surface->contacts.Select(gContactList->Count());
        surface->messageBox = QStringLiteral("hello machine");
        imgSendTo_Click();
        QCOMPARE(lines(), QStringList{QStringLiteral("The Contact HVGameEngine is not a real person.  Do you really "
                                                     "want to talk with a machine?")});
        QCOMPARE(surface->messageBox, QStringLiteral("hello machine"));
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
    }

    void emptyContactListOpensSearch()
    {
        gContactList = std::make_shared<ContactList>();
        surface->messageBox = QStringLiteral("anyone?");
        cmdSendTo_Click();
        QCOMPARE(surface->searchShown, 1);
        QCOMPARE(lines(), QStringList());
    }

    // A text that could not be stored is not claimed as said; the box keeps it.
    void unstoredTextIsNotClaimedAsSaid()
    {
        surface->contacts.Select(2);
        surface->messageBox = QStringLiteral("lost?");
        // The status lookup still answers; the insert then meets a missing table.
        QVERIFY(hvtest::ExecDirect(QStringLiteral("DROP TABLE T_HVMESSAGES")));
        cmdSendTo_Click();
        QString error;
        QVERIFY2(
            hv::ApplySchemaScript(GetOpenConnection(), hv::SchemaScriptPath(GetOpenConnection().driverName()), &error),
            qPrintable(error));
        QCOMPARE(lines(), QStringList{QStringLiteral("Your message to Fay could not be stored on the main server.")});
        QCOMPARE(surface->messageBox, QStringLiteral("lost?"));
        QVERIFY(Boxes::Count(hv::BoxKind::Critical) >= 1);
    }
};

HV_TEST_MAIN(TestChatRelay)
#include "test_chat_relay.moc"
