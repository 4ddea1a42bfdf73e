/*
 * Tests the local profile list against a live main server. Load reads the profiles file and
 * fetches statistics for profiles that have a row, while AddNew, Update and Delete change both the
 * file and the server's row. init starts each test with an emptied server, reset program state and
 * a fresh temporary folder whose profiles.txt every list here uses. makeList swaps in a new global
 * list over that file. Each test checks three places: the names in memory, the names or exact
 * bytes in the file, and whether the server row exists, plus the message boxes that were shown.
 */
#include "ContactFileName.h"
#include "Folders.h"
#include "LockedFolder.h"
#include "MainServerFixture.h"
#include "SeedPlayers.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "modLookups.h"

#include <QFile>
#include <QTemporaryDir>

using hvtest::Boxes;

namespace {
const auto readAll = hvtest::ReadFileBytes;
const auto names = hvtest::UserNames;
const auto namesInFile = hvtest::UserNamesInFile;

// Builds a profile that is neither in the file nor on the server until AddNew or
// AddNew_ToMainServer. It gets a fresh GUID and the password "pw-" plus the name. DateCreated is
// fixed, so serialized text differs only by name and ID.
hv::UserProfilePtr newProfile(const QString& name)
{
    auto p = std::make_shared<UserProfile>();
    p->UniqueID = CreateGUID();
    p->UniqueUserName = name;
    p->FirstName = QStringLiteral("First ") + name;
    p->DateCreated = QStringLiteral("2026-04-01T09:00:00Z");
    p->SetPassword(QStringLiteral("pw-") + name);
    return p;
}

// A row counts as present unless the status lookup answers "Deleted", which the lookup gives for
// an identifier with no row.
bool rowExists(const QString& id) { return GetUserProfileStatusFromMainServerFromUniqueID(id) != QLatin1String("Deleted"); }
} // namespace

class TestLocalProfiles : public QObject {
    Q_OBJECT
private:
    // Held by unique_ptr so init can replace it each test. Replacing it destroys the old
    // QTemporaryDir, which by default removes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;

    // Loads a fresh list from the test's file after adding the named profiles.
    void makeList(const QStringList& profileNames)
    {
        // AddNew, Update and Delete are called through the global gUserProfiles. Load runs first,
        // so this list reads and writes m_file and not the default data-folder file.
        gUserProfiles = std::make_shared<UserProfiles>();
        gUserProfiles->Load(m_file);
        for (const QString& n : profileNames)
            QVERIFY(gUserProfiles->AddNew(newProfile(n)));
    }

private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { hvtest::MainServerFixture::Stop(); }
    void init()
    {
        // Points the code at the live server before clearing its rows. loadWithUnreachableServer
        // switches away from it and back within its own body.
        hvtest::MainServerFixture::UseEngine();
        hvtest::ClearMainServer();
        hvtest::ResetProgramState();
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = m_dir->filePath(QStringLiteral("profiles.txt"));
    }

    void defaultFileIsInTheDataFolder()
    {
        QCOMPARE(UserProfiles::ProfilesFilePath(), hv::DataFile(QStringLiteral("profiles.txt")));
    }

    void loadCreatesMissingFile()
    {
        UserProfiles list;
        list.Load(m_file);
        QVERIFY(QFile::exists(m_file));
        // A missing file is created empty, and its absence is not reported with a box.
        QCOMPARE(readAll(m_file), QByteArray());
        QVERIFY(list.Profiles().isEmpty());
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // Blank lines are skipped; each profile reads its statistics, which only
    // the one with a row gets.
    void loadSkipsBlankLinesAndReadsStatistics()
    {
        auto withRow = newProfile(QStringLiteral("Hana"));
        QVERIFY(withRow->AddNew_ToMainServer());
        auto withoutRow = newProfile(QStringLiteral("Ivo"));
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file holds a leading blank line, a line of spaces and doubled CRLFs around the two
        // profiles, all of which Load must skip. Only Hana has a server row, so only index 0 gets
        // statistics.
        f.write("\r\n" + withRow->SerializeToStr().toUtf8() + "\r\n   \r\n\r\n" + withoutRow->SerializeToStr().toUtf8()
                + "\r\n\r\n");
        f.close();

        UserProfiles list;
        list.Load(m_file);
        QCOMPARE(names(list.Profiles()), (QStringList{"Hana", "Ivo"}));
        QVERIFY(list.Profiles()[0]->HaveRankAndStatsLoaded);
        QVERIFY(!list.Profiles()[1]->HaveRankAndStatsLoaded);
        // The password set in newProfile survives the write to the file and the read back.
        QVERIFY(list.Profiles()[0]->PasswordMatches(QStringLiteral("pw-Hana")));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    void loadWithUnreachableServer()
    {
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(newProfile(QStringLiteral("Jan"))->SerializeToStr().toUtf8() + "\r\n");
        f.close();
        // With the server out of reach, Load still keeps the profile, just without statistics. The
        // live server is restored right after Load.
        hvtest::MainServerFixture::UseUnreachableServer();
        UserProfiles list;
        list.Load(m_file);
        hvtest::MainServerFixture::UseEngine();
        QCOMPARE(list.Profiles().size(), 1);
        QVERIFY(!list.Profiles()[0]->HaveRankAndStatsLoaded);
    }

    void addNewUpToFive_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << 0 << true;
        QTest::newRow("four") << 4 << true;
        // Five profiles is the limit: with five present, a sixth is refused.
        QTest::newRow("five") << 5 << false;
    }
    void addNewUpToFive()
    {
        QFETCH(int, present);
        QFETCH(bool, accepted);
        QStringList existing;
        for (int i = 1; i <= present; ++i)
            existing << QStringLiteral("P%1").arg(i);
        makeList(existing);
        const QByteArray before = readAll(m_file);
        auto extra = newProfile(QStringLiteral("Extra"));
        QCOMPARE(gUserProfiles->AddNew(extra), accepted);
        // Acceptance and the server row go together, so a refused profile never reaches the
        // server. On refusal the file keeps its exact bytes.
        QCOMPARE(rowExists(extra->UniqueID), accepted);
        if (accepted) {
            QCOMPARE(names(gUserProfiles->Profiles()), existing + QStringList{"Extra"});
            QCOMPARE(namesInFile(m_file), existing + QStringList{"Extra"});
        } else {
            QCOMPARE(names(gUserProfiles->Profiles()), existing);
            QCOMPARE(readAll(m_file), before);
        }
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // A profile whose row cannot be inserted (its user name is taken) is not
    // kept on this machine: it could never log on.
    void failedInsertIsRolledBack()
    {
        makeList({QStringLiteral("Kim")});
        const QByteArray before = readAll(m_file);
        // "KIM" differs from the listed "Kim" only in case, yet the server insert is refused.
        // AddNew must then leave both the list and the file as they were.
        auto clash = newProfile(QStringLiteral("KIM"));
        QVERIFY(!gUserProfiles->AddNew(clash));
        QCOMPARE(names(gUserProfiles->Profiles()), QStringList{"Kim"});
        QCOMPARE(readAll(m_file), before);
        QVERIFY(!rowExists(clash->UniqueID));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1); // the statement runner's report
    }

    // A file that cannot be written: the old file stays, the list stays, and
    // no row is left behind.
    void failedWriteKeepsOldFile()
    {
        makeList({QStringLiteral("Lea"), QStringLiteral("Max")});
        const QByteArray before = readAll(m_file);
        auto extra = newProfile(QStringLiteral("Ned"));
        const auto lea = gUserProfiles->Profiles()[0];
        {
            // The three calls run while lock holds the folder. If Locked reports false, the file
            // system ignores the lock and the test is skipped instead of giving a false pass.
            hvtest::LockedFolder lock(m_dir->path());
            if (!lock.Locked())
                QSKIP("this file system lets every write through");
            QVERIFY(!gUserProfiles->AddNew(extra));
            QVERIFY(!gUserProfiles->Delete(lea));
            // FirstName is changed in memory before Update, so the check on the server row below
            // can show that the old value was kept.
            lea->FirstName = QStringLiteral("Changed");
            QVERIFY(!gUserProfiles->Update(lea));
        }
        QCOMPARE(readAll(m_file), before);
        QCOMPARE(names(gUserProfiles->Profiles()), (QStringList{"Lea", "Max"}));
        QVERIFY(!rowExists(extra->UniqueID));
        QVERIFY(rowExists(lea->UniqueID));
        // The failed rewrite sent nothing: the row still holds the old value.
        QCOMPARE(GetUserProfileFromMainServerFromUniqueID(lea->UniqueID)->FirstName, QStringLiteral("First Lea"));
        // Each of the three failed calls shows one critical box, in call order, and each box names
        // the method that failed.
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 3);
        QVERIFY(hvtest::FirstOf(Boxes::shown())
                    .text.startsWith(QStringLiteral("There was an error in UserProfiles - AddNew: 75")));
        QVERIFY(Boxes::shown().at(1).text.startsWith(QStringLiteral("There was an error in UserProfiles - Delete: 75")));
        QVERIFY(Boxes::shown().at(2).text.startsWith(QStringLiteral("There was an error in UserProfiles - Update: 75")));
    }

    void updateWithoutProfilesEmptiesFile()
    {
        makeList({});
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("stale\r\n");
        f.close();
        // With no profile to send, Update returns false. The file is still rewritten from the
        // empty list, which drops the stale line.
        QVERIFY(!gUserProfiles->Update(nullptr));
        QCOMPARE(readAll(m_file), QByteArray());
    }

    // Only the profile given is sent: the others keep their rows as the main
    // server holds them (the second has none, as after a move to another
    // main server), yet all three are in the rewritten file with their new values.
    void updateSendsOnlyTheProfileGiven()
    {
        makeList({QStringLiteral("Ola"), QStringLiteral("Pia"), QStringLiteral("Quin")});
        const auto profiles = gUserProfiles->Profiles();
        // Removing Pia's row lets the test show that Update fails for a listed profile with no
        // row.
        QVERIFY(hvtest::DeleteRow(profiles[1]->UniqueID));
        for (const auto& p : profiles)
            p->City = QStringLiteral("Newtown");
        QVERIFY(gUserProfiles->Update(profiles[2]));
        QCOMPARE(GetUserProfileFromMainServerFromUniqueID(profiles[2]->UniqueID)->City, QStringLiteral("Newtown"));
        // Ola's City changed only in memory; her row is untouched because only the profile passed
        // to Update is sent.
        QCOMPARE(GetUserProfileFromMainServerFromUniqueID(profiles[0]->UniqueID)->City, QString());
        // Fails because Pia has no row. The reread below shows that the file, written from the
        // whole list, holds every changed City.
        QVERIFY(!gUserProfiles->Update(profiles[1]));
        UserProfiles reread;
        reread.Load(m_file);
        QCOMPARE(reread.Profiles().size(), 3);
        for (const auto& p : reread.Profiles())
            QCOMPARE(p->City, QStringLiteral("Newtown"));
    }

    void deleteRemovesProfileAndContactFile()
    {
        makeList({QStringLiteral("Rai"), QStringLiteral("Sol")});
        const auto rai = gUserProfiles->Profiles()[0];
        // An empty contact file at the path derived from the user name gives Delete a file to
        // remove.
        const QString contacts = hv::ContactFilePath(QStringLiteral("Rai"));
        QFile f(contacts);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(gUserProfiles->Delete(rai));
        QCOMPARE(names(gUserProfiles->Profiles()), QStringList{"Sol"});
        QCOMPARE(namesInFile(m_file), QStringList{"Sol"});
        QVERIFY(!QFile::exists(contacts));
        QVERIFY(!rowExists(rai->UniqueID));
        // Its contact file is gone already: deleting again shows nothing.
        QVERIFY(!gUserProfiles->Delete(rai));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // Not in the list: nothing local changes, the row is still deleted.
    void deleteOfUnlistedProfile()
    {
        makeList({QStringLiteral("Tom")});
        const QByteArray before = readAll(m_file);
        auto stranger = newProfile(QStringLiteral("Uma"));
        QVERIFY(stranger->AddNew_ToMainServer());
        // Delete succeeds on the server row alone, even though the profile is not in the list.
        QVERIFY(gUserProfiles->Delete(stranger));
        QCOMPARE(names(gUserProfiles->Profiles()), QStringList{"Tom"});
        QCOMPARE(readAll(m_file), before);
        QVERIFY(!rowExists(stranger->UniqueID));
    }

    // A profile named like one of the program's files, or like a path, only
    // ever touches its own contact file inside the data folder.
    void hostileNamesStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("victim"); // a file that must survive
        // Each name matches a program data file, climbs out of the data folder, or is an absolute
        // path. The victim is the file such a name could reach.
        QTest::newRow("log") << "log" << hv::DataFile(QStringLiteral("log.txt"));
        QTest::newRow("history") << "History" << hv::DataFile(QStringLiteral("History.txt"));
        QTest::newRow("parent folder") << "../victim" << hv::DataDir() + QStringLiteral("/../victim.txt");
        // Its own name: the SQLite and PostgreSQL runs of this test run at once.
        const QString absolute = QDir::tempPath() + QStringLiteral("/hv-victim-%1").arg(QCoreApplication::applicationPid());
        QTest::newRow("absolute") << absolute << absolute + QStringLiteral(".txt");
    }
    void hostileNamesStayInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, victim);
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        makeList({name});
        const QString own = hv::ContactFilePath(name);
        // ContactFilePath must not map the name onto the victim; otherwise the checks after Delete
        // would prove nothing.
        QVERIFY(own != QFileInfo(victim).absoluteFilePath());
        QFile f(own);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // Delete removes the contact file at the derived path. The victim's bytes must be
        // unchanged afterwards.
        QVERIFY(gUserProfiles->Delete(gUserProfiles->Profiles()[0]));
        QVERIFY(!QFile::exists(own));
        QCOMPARE(readAll(victim), QByteArray("keep me"));
        // Removed by hand because the parent-folder and absolute victims lie outside the temporary
        // folder.
        QFile::remove(victim);
    }
};

// The moc output included below is needed because this .cpp declares a Q_OBJECT class.
HV_TEST_MAIN(TestLocalProfiles)
#include "test_local_profiles.moc"
