// A relayed chat text from a player who is not a contact; built for both
// engines of the main server.
#include "ChatRelayFixture.h"
#include "Chat.h"
#include "GUID.h"
#include "UserProfiles.h"
#include "modFirewallFunctions.h"

#include <QTextDocument>

using hvtest::Boxes;

// One contact, Ann.
class TestChatRelaySenders : public QObject, protected hvtest::ChatRelayFixture {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { endCase(); }
    void init() { prepareTest({{QStringLiteral("Ann"), QStringLiteral("Online"), QStringLiteral("0")}}); }
    void cleanup() { endTest(); }

    // A known player who is not a contact becomes one and the text is shown, as
    // with a chat link, within the list's limits (not an own profile, not a full
    // list). Any other row is taken off: nothing is shown, played or flashed.
    void textFromNonContact_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::newRow("known player") << "player";
        QTest::newRow("known player, list full") << "player, list full";
        QTest::newRow("own other profile") << "own profile";
        QTest::newRow("unknown identifier") << "unknown";
        QTest::newRow("not an identifier") << "Gus";
    }
    void textFromNonContact()
    {
        QFETCH(QString, sender);
        const bool listFull = sender.endsWith(QLatin1String("list full"));
        const bool shown = sender == QLatin1String("player");
        auto other = std::make_shared<UserProfile>();
        other->UniqueID = CreateGUID();
        other->UniqueUserName = QStringLiteral("MeToo");
        if (sender.startsWith(QLatin1String("player")))
            other = seedContact(QStringLiteral("Gus"), QStringLiteral("Online"), QStringLiteral("0"));
        else if (sender == QLatin1String("own profile"))
            QVERIFY(gUserProfiles->AddNew(other)); // with its row on the server
        const QString id = sender == QLatin1String("Gus") ? sender : other->UniqueID;
        if (listFull) { // 51 contacts: the list takes no more
            QFile file(gContactList->fileName());
            QVERIFY(file.open(QIODevice::Append));
            for (int i = gContactList->Count(); i <= ContactList::kMaxContacts; ++i) {
                UserProfile extra;
                extra.UniqueID = CreateGUID();
                extra.UniqueUserName = QStringLiteral("Extra%1").arg(i);
                file.write(extra.SerializeToStr().toUtf8() + "\r\n");
            }
            file.close();
            gContactList = std::make_shared<ContactList>();
            gContactList->Load(file.fileName(), surface->ListView1());
            QCOMPARE(gContactList->Count(), ContactList::kMaxContacts + 1);
        }
        const int before = gContactList->Count();
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, id, QStringLiteral("hello there")));
        surface->dialogue.clear();
        tmrMessageListener_Timer();
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        QCOMPARE(Boxes::shown().size(), 0);
        QCOMPARE(gContactList->Count(), before + (shown ? 1 : 0));
        QCOMPARE(bool(gContactList->GetUserProfileFromUniqueID(id)), shown);
        QCOMPARE(surface->windowFlashes >= 3, shown);
        const QStringList said{QStringLiteral("Gus says: "), QStringLiteral("hello there")};
        QCOMPARE(lines(), shown ? said : QStringList());
        if (!shown)
            return;
        QCOMPARE(surface->dialogue.document()->find(QStringLiteral("Gus says: ")).charFormat().foreground().color(),
                 QColor(Qt::blue));
        QCOMPARE(surface->ListView1()->Count(), before + 1);
        ContactList reread; // and in the contact file
        reread.Load(gContactList->fileName(), surface->ListView1());
        QVERIFY(reread.GetUserProfileFromUniqueID(id));
    }
};

HV_TEST_MAIN(TestChatRelaySenders)
#include "test_chat_relay_senders.moc"
