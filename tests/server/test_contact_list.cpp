#include "ContactFileName.h"
#include "ContactList.h"
#include "FakeChatLinks.h"
#include "FakeSurface.h"
#include "LockedFolder.h"
#include "MainServerFixture.h"
#include "MessageService.h"
#include "SeedPlayers.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "modLookups.h"
#include "Wait.h"

#include <QFile>
#include <QTemporaryDir>

using hvtest::Boxes;
using hvtest::SeedPlayer;
using Timer = hv::MainSurface::Timer;

namespace {
const auto readAll = hvtest::ReadFileBytes;
const auto profilesInFile = hvtest::ProfilesInFile;
const auto names = hvtest::UserNames;
const auto namesInFile = hvtest::UserNamesInFile;

// A seeded player, as a profile that a lookup would give.
hv::UserProfilePtr seed(const QString& name, const QString& status = QStringLiteral("Online"), const QString& ip = {})
{
    SeedPlayer s;
    s.name = name;
    s.status = status;
    s.ip = ip.isEmpty() ? QStringLiteral("10.1.0.%1").arg(qHash(name) % 250) : ip;
    s.mac = QStringLiteral("00 11 22 33 44 55");
    hv::UserProfilePtr profile = hvtest::SeedRow(s) ? GetUserProfileFromMainServerFromUniqueID(s.id) : nullptr;
    if (!profile) {
        // A profile with no row: the checks of the test fail, and none of
        // them takes a player that is not there.
        qWarning("the player %s could not be seeded", qPrintable(name));
        profile = std::make_shared<UserProfile>();
        profile->UniqueUserName = name;
    }
    return profile;
}

void writeContactFile(const QString& path, const QVector<hv::UserProfilePtr>& contacts)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const auto& c : contacts)
        f.write(c->SerializeToStr().toUtf8() + "\r\n");
}
} // namespace

class TestContactList : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeSurface> m_surface;
    hvtest::FakeChatLinks m_links;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    int m_soundWaits = 0;

    // A loaded list for the test's contact file holding these contacts.
    std::shared_ptr<ContactList> loadList(const QVector<hv::UserProfilePtr>& contacts)
    {
        writeContactFile(m_file, contacts);
        auto list = std::make_shared<ContactList>();
        gContactList = list;
        list->Load(m_file, m_surface->ListView1());
        return list;
    }

    // The pane shows the list, row k being contact k, and the file holds it.
    void verifyInStep(const ContactList& list)
    {
        QCOMPARE(m_surface->contacts.Lines(), names(list.Contacts()));
        QCOMPARE(namesInFile(m_file), names(list.Contacts()));
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
    }
    void cleanupTestCase()
    {
        hvtest::ResetProgramState();
        hvtest::MainServerFixture::Stop();
    }
    void init()
    {
        hvtest::MainServerFixture::UseEngine();
        hvtest::ClearMainServer();
        m_surface = std::make_unique<FakeSurface>();
        hvtest::ResetProgramState(m_surface.get());
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [this](int) { ++m_soundWaits; });
        m_links = hvtest::FakeChatLinks();
        hv::SetChatLinks(&m_links);
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->filePath(QStringLiteral("Me.txt"));
        m_soundWaits = 0;
        // The user: an active profile and a second local profile.
        QVERIFY(hvtest::MakeActiveLocalProfile(*m_dir));
        auto second = std::make_shared<UserProfile>();
        second->UniqueID = CreateGUID();
        second->UniqueUserName = QStringLiteral("MySecond");
        QVERIFY(gUserProfiles->AddNew(second));
        QVERIFY(hvtest::SetStatusRow(gMyProfile->UniqueID, QStringLiteral("Online")));
    }
    void cleanup() { gContactList.reset(); }

    void loadCreatesMissingFile()
    {
        auto list = std::make_shared<ContactList>();
        list->Load(m_file, m_surface->ListView1());
        QVERIFY(QFile::exists(m_file));
        QCOMPARE(list->Count(), 0);
        QCOMPARE(m_surface->contacts.Count(), 0);
        list->Refresh();
        QCOMPARE(m_surface->CurrentContact(), QStringLiteral("None"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // Status and addresses come from the server; a contact without a row is
    // "Deleted" with no icon until the first refresh removes it.
    void loadReadsPresenceAndAddresses()
    {
        auto ann = seed("Ann", "Online", "10.0.0.5");
        auto ben = seed("Ben", "Offline");
        auto gone = seed("Gone");
        auto cid = seed("Cid", "Playing In A Match");
        ann->Password = QStringLiteral("pbkdf2$leaked"); // an old file with a password in a contact line
        QVERIFY(hvtest::DeleteRow(gone->UniqueID));
        auto list = loadList({ann, ben, gone, cid});
        QCOMPARE(names(list->Contacts()), (QStringList{"Ann", "Ben", "Gone", "Cid"}));
        QCOMPARE(list->Contact(1)->OnOffLineStatus, QStringLiteral("Online"));
        QCOMPARE(list->Contact(1)->CurrentIPAddress, QStringLiteral("10.0.0.5"));
        QCOMPARE(list->Contact(1)->CurrentMACAddress, QStringLiteral("00 11 22 33 44 55"));
        QVERIFY(list->Contact(1)->Password.isEmpty());
        QCOMPARE(list->Contact(3)->OnOffLineStatus, QStringLiteral("Deleted"));
        QCOMPARE(list->Contact(3)->CurrentIPAddress, QString());
        QCOMPARE(m_surface->contacts.Lines(), (QStringList{"Ann", "Ben", "Gone", "Cid"}));
        QCOMPARE(m_surface->contacts.SmallIcon(1), 2);
        QCOMPARE(m_surface->contacts.SmallIcon(2), 1);
        QCOMPARE(m_surface->contacts.SmallIcon(3), 0);
        QCOMPARE(m_surface->contacts.SmallIcon(4), 24);
        list->Refresh();
        QCOMPARE(names(list->Contacts()), (QStringList{"Ann", "Ben", "Cid"}));
        verifyInStep(*list);
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // The waiting player is appended, unless already a contact or one of the
    // user's own profiles; the active profile never comes back.
    void waitingPlayerAppended_data()
    {
        QTest::addColumn<QString>("waiting"); // "contact", "stranger", "second", "me"
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a stranger") << "stranger" << QStringList{"Dan", "Eve"};
        QTest::newRow("already a contact") << "contact" << QStringList{"Dan"};
        QTest::newRow("my second profile") << "second" << QStringList{"Dan"};
        QTest::newRow("only me") << "me" << QStringList{"Dan"};
    }
    void waitingPlayerAppended()
    {
        QFETCH(QString, waiting);
        QFETCH(QStringList, expected);
        auto dan = seed("Dan");
        if (waiting == QLatin1String("stranger"))
            QVERIFY(seed("Eve", "Awaiting A Challenge"));
        else if (waiting == QLatin1String("contact"))
            QVERIFY(hvtest::SetStatusRow(dan->UniqueID, QStringLiteral("Awaiting A Challenge")));
        else if (waiting == QLatin1String("second"))
            QVERIFY(hvtest::SetStatusRow(gUserProfiles->Profiles()[1]->UniqueID, QStringLiteral("Awaiting A Challenge")));
        else
            QVERIFY(hvtest::SetStatusRow(gMyProfile->UniqueID, QStringLiteral("Awaiting A Challenge")));
        auto list = loadList({dan});
        QCOMPARE(names(list->Contacts()), expected);
        QCOMPARE(m_surface->contacts.Lines(), expected);
        QCOMPARE(namesInFile(m_file), QStringList{"Dan"}); // Load writes nothing
    }

    // More than 50 contacts refuse every addition.
    void addContactLimit_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("50") << 50 << true;
        QTest::newRow("51") << 51 << false;
    }
    void addContactLimit()
    {
        QFETCH(int, present);
        QFETCH(bool, accepted);
        QVector<hv::UserProfilePtr> many;
        for (int i = 1; i <= present; ++i)
            many << seed(QStringLiteral("C%1").arg(i), "Offline", QStringLiteral("10.2.%1.1").arg(i));
        auto list = loadList(many);
        QCOMPARE(list->Count(), present);
        const QByteArray before = readAll(m_file);
        QCOMPARE(list->AddContact(seed("Late"), false), accepted);
        QCOMPARE(list->Count(), accepted ? present + 1 : present);
        if (accepted)
            verifyInStep(*list);
        else
            QCOMPARE(readAll(m_file), before);
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // Refused: a contact already listed, one of the user's own profiles, no
    // profile at all. Nothing changes.
    void addContactRefused_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("boxes");
        QTest::newRow("already a contact") << "contact" << 0;
        QTest::newRow("active profile") << "me" << 0;
        QTest::newRow("other own profile") << "second" << 0;
        QTest::newRow("no profile") << "none" << 1;
    }
    void addContactRefused()
    {
        QFETCH(QString, who);
        QFETCH(int, boxes);
        auto fay = seed("Fay");
        auto list = loadList({fay});
        const QByteArray before = readAll(m_file);
        hv::UserProfilePtr candidate;
        if (who == QLatin1String("contact")) {
            candidate = std::make_shared<UserProfile>(*fay); // another object, same player
        } else if (who == QLatin1String("me")) {
            candidate = gMyProfile;
        } else if (who == QLatin1String("second")) {
            candidate = gUserProfiles->Profiles()[1];
        }
        QVERIFY(!list->AddContact(candidate, true));
        QCOMPARE(names(list->Contacts()), QStringList{"Fay"});
        QCOMPARE(m_surface->contacts.Lines(), QStringList{"Fay"});
        QCOMPARE(readAll(m_file), before);
        QCOMPARE(Boxes::shown().size(), boxes);
        if (boxes)
            QVERIFY(Boxes::Last().startsWith(QStringLiteral("There was an error in ContactList - AddContact: 91")));
    }

    // The file is rewritten whatever bAddToFile says; the very object is kept;
    // the line never carries a password; the addition refreshes.
    void addContactWritesFileAndRefreshes()
    {
        auto list = loadList({});
        auto gil = seed("Gil", "Awaiting A Challenge");
        gil->Password = QStringLiteral("pbkdf2$someone-elses");
        QVERIFY(hvtest::SetStatusRow(gil->UniqueID, QStringLiteral("Online")));
        QVERIFY(list->AddContact(gil, false));
        QCOMPARE(list->Contact(1), gil);
        verifyInStep(*list);
        QCOMPARE(gil->OnOffLineStatus, QStringLiteral("Online")); // refreshed after the addition
        QCOMPARE(m_surface->contacts.SmallIcon(1), 2);
        const auto lines = profilesInFile(m_file);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].Password.isEmpty());
        QVERIFY(!readAll(m_file).isEmpty());
    }

    void deleteContact()
    {
        auto hal = seed("Hal");
        auto ida = seed("Ida");
        auto list = loadList({hal, ida});
        list->Contact(1)->SocketName = QStringLiteral("Server");
        list->Contact(1)->SocketIndex = 3;
        m_surface->currentContact = QStringLiteral("Hal");
        list->DeleteContact(hal);
        QCOMPARE(names(list->Contacts()), QStringList{"Ida"});
        verifyInStep(*list);
        QCOMPARE(m_links.closed, QStringList{"Server:3"});
        QCOMPARE(m_surface->CurrentContact(), QString());
    }

    // Not a contact: nothing removed, the label stays, the file is rewritten.
    void deleteNonContactRewritesFile()
    {
        auto jo = seed("Jo");
        auto list = loadList({jo});
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::Append));
        f.write("stale line\r\n");
        f.close();
        m_surface->currentContact = QStringLiteral("Jo");
        list->DeleteContact(seed("Stranger"));
        QCOMPARE(names(list->Contacts()), QStringList{"Jo"});
        QCOMPARE(m_surface->CurrentContact(), QStringLiteral("Jo"));
        QCOMPARE(readAll(m_file), list->Contact(1)->SerializeToStr().toUtf8() + "\r\n");
    }

    // A contact file that cannot be written: the old file stays and the box
    // names the operation. An added contact stays listed for this run.
    void unwritableContactFile()
    {
        auto una = seed("Una");
        auto vic = seed("Vic");
        auto list = loadList({una});
        const QByteArray before = readAll(m_file);
        {
            hvtest::LockedFolder lock(m_dir->path());
            if (!lock.Locked())
                QSKIP("this file system lets every write through");
            QVERIFY(!list->AddContact(vic, false));
            list->DeleteContact(una);
        }
        QCOMPARE(readAll(m_file), before);
        QCOMPARE(names(list->Contacts()), QStringList{"Vic"});
        QCOMPARE(m_surface->contacts.Lines(), QStringList{"Vic"});
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 2);
        QVERIFY2(hvtest::FirstOf(Boxes::shown())
                     .text.startsWith(QStringLiteral("There was an error in ContactList - AddContact: 75")),
                 qPrintable(hvtest::FirstOf(Boxes::shown()).text));
        QVERIFY2(Boxes::shown().at(1).text.startsWith(QStringLiteral("There was an error in ContactList - DeleteContact: 75")),
                 qPrintable(Boxes::shown().at(1).text));
    }

    // Several vanished contacts, next to each other too, go in one refresh,
    // with the refresh timer off around each removal and back in its earlier
    // state after it (a caller such as AddContact has switched it off).
    void refreshRemovesVanishedContacts_data()
    {
        QTest::addColumn<bool>("timerOn");
        QTest::newRow("timer on") << true;
        QTest::newRow("timer switched off by the caller") << false;
    }
    void refreshRemovesVanishedContacts()
    {
        QFETCH(bool, timerOn);
        QVector<hv::UserProfilePtr> all;
        for (const char* n : {"K1", "K2", "K3", "K4", "K5"})
            all << seed(QString::fromLatin1(n));
        auto list = loadList(all);
        for (int i : {1, 2, 4})
            QVERIFY(hvtest::DeleteRow(all[i]->UniqueID));
        m_surface->SetTimerEnabled(Timer::tmrRefreshContactList, timerOn);
        m_surface->timerChanges.clear();
        list->Refresh();
        QCOMPARE(names(list->Contacts()), (QStringList{"K1", "K4"}));
        verifyInStep(*list);
        QCOMPARE(m_surface->timerChanges.size(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(m_surface->timerChanges[i].second, timerOn && i % 2 == 1);
        QCOMPARE(m_surface->TimerEnabled(Timer::tmrRefreshContactList), timerOn);
    }

    void onlineSound_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("soundsOn");
        QTest::addColumn<int>("plays");
        QTest::newRow("offline to online") << "Offline" << "Online" << true << 1;
        QTest::newRow("playing to online") << "Playing In A Match" << "Online" << true << 1;
        QTest::newRow("awaiting to online") << "Awaiting A Challenge" << "Online" << true << 1;
        QTest::newRow("staying online") << "Online" << "Online" << true << 0;
        QTest::newRow("online to offline") << "Online" << "Offline" << true << 0;
        QTest::newRow("sounds off") << "Offline" << "Online" << false << 0;
    }
    void onlineSound()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, soundsOn);
        QFETCH(int, plays);
        auto kai = seed("Kai", before);
        auto list = loadList({kai});
        QVERIFY(hvtest::SetStatusRow(kai->UniqueID, after));
        gSoundsOn = soundsOn;
        m_soundWaits = 0;
        list->Refresh();
        gSoundsOn = false;
        QCOMPARE(m_soundWaits, plays);
        if (plays)
            QCOMPARE(gSound().LastStarted(), -1); // no device here: started nothing, waited all the same
        QCOMPARE(m_surface->contacts.SmallIcon(1), ContactList::StatusIcon(after));
    }

    // A failed status lookup gives the empty text: the icon and the contact
    // stay, and the next "Online" plays the sound again.
    void failedStatusLookup()
    {
        auto lou = seed("Lou", "Online");
        auto list = loadList({lou});
        QCOMPARE(m_surface->contacts.SmallIcon(1), 2);
        hvtest::MainServerFixture::UseUnreachableServer();
        list->Refresh();
        hvtest::MainServerFixture::UseEngine();
        QVERIFY(Boxes::Count(hv::BoxKind::Critical) >= 1);
        QCOMPARE(list->Contact(1)->OnOffLineStatus, QString());
        QCOMPARE(list->Count(), 1);
        QCOMPARE(m_surface->contacts.SmallIcon(1), 2);
        gSoundsOn = true;
        m_soundWaits = 0;
        list->Refresh();
        gSoundsOn = false;
        QCOMPARE(m_soundWaits, 1);
    }

    // With the server out, a pass over the contacts costs one statement's
    // attempts and its report, not one per contact; the rows after it keep
    // what they had (the stored line when loading, the last status when
    // refreshing).
    void outageCostsOneReport_data()
    {
        QTest::addColumn<bool>("load");
        QTest::newRow("load") << true;
        QTest::newRow("refresh") << false;
    }
    void outageCostsOneReport()
    {
        QFETCH(bool, load);
        auto ann = seed("Ann", "Online");
        auto ben = seed("Ben", "Awaiting A Challenge");
        auto cid = seed("Cid", "Playing In A Match");
        std::shared_ptr<ContactList> list;
        if (!load)
            list = loadList({ann, ben, cid});
        hvtest::MainServerFixture::UseUnreachableServer();
        hvtest::MainServerFixture::ClearWaits();
        Boxes::Clear();
        if (load)
            list = loadList({ann, ben, cid});
        else
            list->Refresh();
        const QVector<int> waits = hvtest::MainServerFixture::Waits();
        hvtest::MainServerFixture::UseEngine();

        // The first lookup's two rounds of three attempts and its one box
        // (the lookup adds none for the same failure); nothing for Ben and Cid.
        QCOMPARE(waits, QVector<int>({2, 2, 2, 2, 2, 2}));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QCOMPARE(names(list->Contacts()), (QStringList{"Ann", "Ben", "Cid"}));
        QCOMPARE(list->Contact(1)->OnOffLineStatus, QString());
        // What the stored line gives, or the status of the last pass.
        UserProfile stored;
        stored.InitializeFromStr(cid->SerializeToStr());
        const QString cidStatus = load ? stored.OnOffLineStatus : QStringLiteral("Playing In A Match");
        QCOMPARE(list->Contact(3)->OnOffLineStatus, cidStatus);
        QCOMPARE(m_surface->contacts.SmallIcon(3), ContactList::StatusIcon(cidStatus));

        // The next pass, with the server back, reads every contact again.
        Boxes::Clear();
        list->Refresh();
        QCOMPARE(list->Contact(1)->OnOffLineStatus, QStringLiteral("Online"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    void chatRepair_data()
    {
        QTest::addColumn<QString>("socket");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("meBehind");
        QTest::addColumn<bool>("contactBehind");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("Server closed") << "Server" << 0 << false << false << true << true;
        QTest::newRow("Server closing") << "Server" << 8 << false << false << true << true;
        QTest::newRow("Server error") << "Server" << 9 << false << false << true << true;
        QTest::newRow("Server error, contact behind") << "Server" << 9 << false << true << true << true;
        QTest::newRow("Server error, me behind") << "Server" << 9 << true << false << true << false;
        QTest::newRow("Connect closed") << "Connect" << 0 << false << false << true << true;
        QTest::newRow("Connect error, me behind") << "Connect" << 9 << true << false << true << true;
        QTest::newRow("Connect error, contact behind") << "Connect" << 9 << false << true << true << false;
        QTest::newRow("Server connected") << "Server" << 7 << false << false << false << false;
        QTest::newRow("Connect connecting") << "Connect" << 6 << false << false << false << false;
        QTest::newRow("no link") << "" << 0 << false << false << false << false;
    }
    void chatRepair()
    {
        QFETCH(QString, socket);
        QFETCH(int, state);
        QFETCH(bool, meBehind);
        QFETCH(bool, contactBehind);
        QFETCH(bool, closed);
        QFETCH(bool, reopened);
        auto mia = seed("Mia");
        auto list = loadList({mia});
        const auto contact = list->Contact(1);
        contact->BehindFirewall = contactBehind;
        gMyProfile->BehindFirewall = meBehind;
        contact->SocketName = socket;
        contact->SocketIndex = socket.isEmpty() ? 0 : 4;
        contact->SocketPort = socket.isEmpty() ? 0 : 3500;
        m_links.states[socket + ":4"] = state;
        m_links.onSend = [&](const QString& id, const QString&) {
            auto c = list->GetUserProfileFromUniqueID(id);
            c->SocketName = QStringLiteral("Connect");
            c->SocketIndex = 7;
            c->SocketPort = 3500;
            return true;
        };
        list->Refresh();
        gMyProfile->BehindFirewall = false;
        QCOMPARE(m_links.closed, closed ? QStringList{socket + ":4"} : QStringList{});
        QCOMPARE(m_links.sent.size(), reopened ? 1 : 0);
        if (reopened) {
            QCOMPARE(m_links.sent[0], qMakePair(contact->UniqueID, QString()));
            QCOMPARE(contact->SocketName, QStringLiteral("Connect"));
            QCOMPARE(contact->SocketIndex, 7);
        } else if (closed) {
            QCOMPARE(contact->SocketName, QString());
            QCOMPARE(contact->SocketIndex, 0);
            QCOMPARE(contact->SocketPort, 0);
        } else {
            QCOMPARE(contact->SocketName, socket);
        }
    }

    // Which row is selected after a refresh, and what the label shows.
    void selectionAfterRefresh_data()
    {
        QTest::addColumn<int>("selected"); // 0: none
        QTest::addColumn<QList<int>>("vanish"); // rows whose player is gone
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing removed") << 3 << QList<int>{} << "S3";
        QTest::newRow("nothing selected") << 0 << QList<int>{} << "S1";
        QTest::newRow("a row above removed") << 3 << QList<int>{1} << "S3";
        QTest::newRow("the selected one removed") << 2 << QList<int>{2} << "S3";
        QTest::newRow("the last, selected, removed") << 4 << QList<int>{4} << "S3";
        QTest::newRow("beyond the shorter list") << 4 << QList<int>{2, 3, 4} << "S1";
        QTest::newRow("every row removed") << 2 << QList<int>{1, 2, 3, 4} << "None";
    }
    void selectionAfterRefresh()
    {
        QFETCH(int, selected);
        QFETCH(QList<int>, vanish);
        QFETCH(QString, label);
        QVector<hv::UserProfilePtr> all;
        for (const char* n : {"S1", "S2", "S3", "S4"})
            all << seed(QString::fromLatin1(n));
        auto list = loadList(all);
        m_surface->contacts.Select(selected);
        for (int row : vanish)
            QVERIFY(hvtest::DeleteRow(all[row - 1]->UniqueID));
        list->Refresh();
        QCOMPARE(m_surface->CurrentContact(), label);
        if (label != QLatin1String("None")) {
            const int row = m_surface->contacts.SelectedIndex();
            QVERIFY(row >= 1);
            QCOMPARE(m_surface->contacts.Text(row), label);
            QCOMPARE(list->Contact(row)->UniqueUserName, label);
        }
    }

    void finders()
    {
        auto ned = seed("Ned", "Online", "10.3.0.1");
        auto ola = seed("Ola", "Online", "10.3.0.2");
        auto list = loadList({ned, ola});
        list->Contact(2)->SocketName = QStringLiteral("Connect");
        list->Contact(2)->SocketIndex = 2;
        QCOMPARE(list->GetUserProfileFromSocketIndexAndName(QStringLiteral("Connect"), 2), list->Contact(2));
        QVERIFY(!list->GetUserProfileFromSocketIndexAndName(QStringLiteral("Server"), 2));
        QCOMPARE(list->GetUserProfileFromCurrentIPAddress(QStringLiteral("10.3.0.1")), list->Contact(1));
        QVERIFY(!list->GetUserProfileFromCurrentIPAddress(QStringLiteral("10.3.0.9")));
        QCOMPARE(list->GetUserProfileFromUniqueID(ola->UniqueID), list->Contact(2));
        QVERIFY(!list->GetUserProfileFromUniqueID(ola->UniqueID.toLower()));
    }

    // Handlers that run while the refresh waits add and remove contacts; the
    // pane, the list and the file stay in step and nothing is looked at twice
    // or past the end.
    void contactsChangeDuringRefresh()
    {
        QVector<hv::UserProfilePtr> all;
        for (const char* n : {"R1", "R2", "R3", "R4", "R5"})
            all << seed(QString::fromLatin1(n));
        auto list = loadList(all);
        // R2's chat link died: the refresh reopens it through SendMessage,
        // during which other handlers act.
        list->Contact(2)->SocketName = QStringLiteral("Connect");
        list->Contact(2)->SocketIndex = 1;
        m_links.states[QStringLiteral("Connect:1")] = 9;
        QVERIFY(hvtest::DeleteRow(all[3]->UniqueID)); // R4 vanished on the server
        auto newcomer = seed("New");
        for (int i : {0, 1, 2, 4}) // everyone else is waiting now: each status must be read afresh
            QVERIFY(hvtest::SetStatusRow(all[i]->UniqueID, QStringLiteral("Awaiting A Challenge")));
        int sends = 0;
        bool added = false;
        m_links.onSend = [&](const QString&, const QString&) {
            ++sends;
            list->DeleteContact(all[0]);              // R1, above the current row
            list->DeleteContact(all[4]);              // R5, not yet looked at
            added = list->AddContact(newcomer, false); // its own refresh returns at once
            return false;
        };
        m_surface->contacts.Select(3);
        list->Refresh();
        QCOMPARE(sends, 1);
        QVERIFY(added);
        QCOMPARE(names(list->Contacts()), (QStringList{"R2", "R3", "New"}));
        verifyInStep(*list);
        QCOMPARE(m_surface->CurrentContact(), QStringLiteral("R3"));
        QCOMPARE(m_surface->contacts.Text(m_surface->contacts.SelectedIndex()), QStringLiteral("R3"));
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(list->Contact(row)->OnOffLineStatus, QStringLiteral("Awaiting A Challenge"));
            QCOMPARE(m_surface->contacts.SmallIcon(row), 12);
        }
        // The next tick looks at everyone again, the newcomer included.
        QVERIFY(hvtest::DeleteRow(newcomer->UniqueID));
        list->Refresh();
        QCOMPARE(names(list->Contacts()), (QStringList{"R2", "R3"}));
        verifyInStep(*list);
    }

    // Another profile becomes active while the refresh waits: the old list
    // stops at once and leaves the pane to the new one.
    void listReplacedDuringRefresh()
    {
        auto pat = seed("Pat");
        auto quinn = seed("Quinn");
        auto old = loadList({pat, quinn});
        old->Contact(1)->SocketName = QStringLiteral("Server");
        old->Contact(1)->SocketIndex = 2;
        m_links.states[QStringLiteral("Server:2")] = 0;
        QVERIFY(hvtest::DeleteRow(quinn->UniqueID));
        const QString otherFile = m_dir->filePath(QStringLiteral("Other.txt"));
        auto rex = seed("Rex");
        writeContactFile(otherFile, {rex});
        m_links.onSend = [&](const QString&, const QString&) {
            auto fresh = std::make_shared<ContactList>();
            fresh->Load(otherFile, m_surface->ListView1());
            gContactList = fresh; // the old list's last owner is its refresh
            return false;
        };
        std::weak_ptr<ContactList> oldWeak = old;
        old.reset();
        oldWeak.lock()->Refresh();
        QVERIFY(oldWeak.expired());
        QCOMPARE(m_surface->contacts.Lines(), QStringList{"Rex"});
        QCOMPARE(names(gContactList->Contacts()), QStringList{"Rex"});
        QCOMPARE(namesInFile(m_file), (QStringList{"Pat", "Quinn"})); // the old file untouched
    }

    // Handlers that run while the list loads (here: during the box about a
    // damaged line) must not rewrite the file from the contacts read so far,
    // which would drop the lines still unread: a refresh tick returns at once,
    // an addition is written when the load ends.
    void changesWhileLoading()
    {
        auto gone = seed("Gone");
        auto tia = seed("Tia");
        auto newcomer = seed("New");
        QVERIFY(hvtest::DeleteRow(gone->UniqueID));
        {
            QFile f(m_file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(gone->SerializeToStr().toUtf8() + "\r\ndamaged\r\n" + tia->SerializeToStr().toUtf8() + "\r\n");
        }
        auto list = std::make_shared<ContactList>();
        gContactList = list;
        int ticks = 0;
        bool added = false;
        hv::MessageService::setResponder([&](const hv::BoxRequest& r) {
            Boxes::shown().push_back(r);
            ++ticks;
            list->Refresh();
            added = list->AddContact(newcomer, false);
            return hv::BoxAnswer::Ok;
        });
        list->Load(m_file, m_surface->ListView1());
        Boxes::Install();
        QCOMPARE(ticks, 1);
        QVERIFY(added);
        QCOMPARE(list->Count(), 4);
        QVERIFY(names(list->Contacts()).contains(QStringLiteral("Gone")));
        QCOMPARE(list->Contact(2)->UniqueUserName, QStringLiteral("New"));
        QCOMPARE(list->Contact(4)->UniqueUserName, QStringLiteral("Tia"));
        verifyInStep(*list);
        // The next tick, after the load, does its work.
        list->Refresh();
        QCOMPARE(names(list->Contacts()), (QStringList{"New", "Tia"}));
        verifyInStep(*list);
    }

    // A refresh started while one runs returns at once.
    void nestedRefreshReturns()
    {
        auto sam = seed("Sam");
        auto list = loadList({sam});
        list->Contact(1)->SocketName = QStringLiteral("Connect");
        list->Contact(1)->SocketIndex = 1;
        m_links.states[QStringLiteral("Connect:1")] = 0;
        int nested = 0;
        m_links.onSend = [&](const QString&, const QString&) {
            ++nested;
            list->Contact(1)->SocketName = QStringLiteral("Connect");
            list->Contact(1)->SocketIndex = 1; // still dead: a nested pass would send again
            list->Refresh();
            return false;
        };
        list->Refresh();
        QCOMPARE(nested, 1);
    }
};

HV_TEST_MAIN(TestContactList)
#include "test_contact_list.moc"
