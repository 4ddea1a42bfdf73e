// A relayed chat text from a player who is not a contact; built for both
// engines of the main server.
#include "ChatRelayFixture.h"
#include "Chat.h"
#include "GUID.h"
#include "UserProfiles.h"
#include "modFirewallFunctions.h"

#include <QRegularExpression>
#include <QTextDocument>

using hvtest::Boxes;

namespace {
const QString kAdded =
    QStringLiteral("%1 has been added to your contact list: they wrote to you through the main server.");
}

// One contact, Ann.
class TestChatRelaySenders : public QObject, protected hvtest::ChatRelayFixture {
    Q_OBJECT
private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { endCase(); }
    void init() { prepareTest({{QStringLiteral("Ann"), QStringLiteral("Online"), QStringLiteral("0")}}); }
    void cleanup() { endTest(); }

    // A known player's text is shown, and the player becomes a contact with a
    // line saying why, within the list's limits (not an own profile, not a
    // full list: the text is still shown). Any other row is taken off: nothing
    // is shown, played or flashed.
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
        const bool shown = sender.startsWith(QLatin1String("player"));
        const bool added = shown && !listFull;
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
        QCOMPARE(gContactList->Count(), before + (added ? 1 : 0));
        QCOMPARE(bool(gContactList->GetUserProfileFromUniqueID(id)), added);
        QCOMPARE(surface->windowFlashes >= 3, shown);
        QStringList said{QStringLiteral("Gus says: "), QStringLiteral("hello there")};
        if (added)
            said.prepend(kAdded.arg(QStringLiteral("Gus")));
        QCOMPARE(lines(), shown ? said : QStringList());
        if (!added)
            return;
        QCOMPARE(surface->dialogue.document()->find(QStringLiteral("Gus says: ")).charFormat().foreground().color(),
                 QColor(Qt::blue));
        QCOMPARE(surface->ListView1()->Count(), before + 1);
        ContactList reread; // and in the contact file
        reread.Load(gContactList->fileName(), surface->ListView1());
        QVERIFY(reread.GetUserProfileFromUniqueID(id));
    }

    // Anyone who holds the clients' database account can write rows in any
    // player's name: one pass of rows from 50 players shows every text but
    // adds one of them as a contact, and the passes of the next minute none.
    void manySendersAddOneContactAMinute()
    {
        // The dialogue box is emptied as it fills: the lines are taken as
        // each text is flashed (all lines here differ).
        QStringList shown;
        surface->onFlash = [&] {
            for (const QString& line : lines())
                if (!shown.contains(line))
                    shown << line;
        };
        const int before = gContactList->Count();
        QVector<hv::UserProfilePtr> players;
        for (int i = 0; i < 50; ++i) {
            players << seedContact(QStringLiteral("Stranger%1").arg(i), QStringLiteral("Online"), QStringLiteral("0"));
            QVERIFY(players.last());
            QVERIFY(FW_Send_Message(gMyProfile->UniqueID, players.last()->UniqueID, QStringLiteral("text %1").arg(i)));
        }
        tmrMessageListener_Timer();
        QCOMPARE(hvtest::RowCount(QStringLiteral("T_HVMESSAGES")), 0);
        QCOMPARE(gContactList->Count(), before + 1);
        QVERIFY(gContactList->GetUserProfileFromUniqueID(players.first()->UniqueID));
        QStringList texts;
        for (int i = 0; i < 50; ++i)
            texts << QStringLiteral("text %1").arg(i);
        QCOMPARE(shown.filter(QRegularExpression(QStringLiteral("^text \\d+$"))), texts);
        QCOMPARE(shown.filter(QStringLiteral("has been added")), QStringList{kAdded.arg(QStringLiteral("Stranger0"))});
        surface->onFlash = nullptr;

        // Within the minute: shown, not added.
        surface->dialogue.clear();
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, players.last()->UniqueID, QStringLiteral("still here")));
        tmrMessageListener_Timer();
        QCOMPARE(lines(), (QStringList{QStringLiteral("Stranger49 says: "), QStringLiteral("still here")}));
        QCOMPARE(gContactList->Count(), before + 1);

        // Once the minute is over, the next one is added.
        hv::ResetRelayContactAdds();
        QVERIFY(FW_Send_Message(gMyProfile->UniqueID, players.last()->UniqueID, QStringLiteral("again")));
        tmrMessageListener_Timer();
        QCOMPARE(gContactList->Count(), before + 2);
        QVERIFY(gContactList->GetUserProfileFromUniqueID(players.last()->UniqueID));
    }
};

HV_TEST_MAIN(TestChatRelaySenders)
#include "test_chat_relay_senders.moc"
