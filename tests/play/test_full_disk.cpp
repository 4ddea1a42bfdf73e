// Every file the program rewrites whole, on a file system that is really full:
// the write is reported as failed and the old file stays byte for byte.
// Needs root to mount a small tmpfs; skipped with the reason otherwise.
#include "ContactFileName.h"
#include "ContactList.h"
#include "FakeWebHost.h"
#include "Folders.h"
#include "GUID.h"
#include "GameStrategies.h"
#include "HintPage.h"
#include "MainServerFixture.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "WholeFile.h"
#include "SeedPlayers.h"
#include "modLookups.h"
#include "modPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using hvtest::Boxes;

namespace {
// Returns an empty array when the file cannot be opened, so each test first checks that its
// baseline is not empty before comparing against it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encodes an 8 by 8 single-colour image as PNG in memory; pictureFile compares a downloaded file
// with a fresh encoding, so two calls with one colour must give equal bytes.
QByteArray picture(Qt::GlobalColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// Each test writes its file while the tmpfs still has room, fills the tmpfs, tries the same
// rewrite again, and then checks three things: the call reports failure, the old bytes remain, and
// the expected box appears.
class TestFullDisk : public QObject {
    Q_OBJECT
private:
    // The mount point is made inside this temporary directory.
    QTemporaryDir m_root;
    QString m_mount;
    // Set only once the mount has succeeded, so cleanupTestCase never unmounts a path it did not
    // mount.
    bool m_mounted = false;

    // The filler lies on the tmpfs itself, so its size is taken from the very space the program's
    // files need.
    QString fillerPath() const { return m_mount + QStringLiteral("/filler"); }

    // Takes every free byte of the file system.
    bool fill()
    {
        QFile filler(fillerPath());
        // Unbuffered, so each write reaches the file system at once and a short write shows up in
        // the loop that makes it; false only when the filler cannot be created.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        // Whole 4096-byte blocks fill most of the space quickly; the loop ends at the first short
        // or failed write.
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        // Single bytes then take whatever remains of a partial block, so afterwards even a
        // one-byte write fails.
        while (filler.write("x", 1) == 1) {
        }
        return true;
    }
    // Runs after every test, also after a failed one, so each test starts with free space again.
    void unfill() { QFile::remove(fillerPath()); }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("a full file system is made by mounting a small tmpfs, which needs root");
        m_mount = m_root.filePath(QStringLiteral("full"));
        QVERIFY(QDir().mkpath(m_mount));
        // A 2 MiB tmpfs keeps the fill short; execute returns the exit code, or a negative value
        // when mount cannot run, so any nonzero result skips the whole case.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         QStringLiteral("size=2m,mode=0700"), QStringLiteral("tmpfs"), m_mount})
            != 0)
            QSKIP("mounting a tmpfs failed: this machine or container does not allow it");
        m_mounted = true;
        // The data folder, with the embedded main server, lives on it.
        qputenv("XDG_DATA_HOME", m_mount.toUtf8());
        // The data folder must resolve under the mount, or the writes would go to a disk with room
        // and prove nothing.
        QVERIFY(hv::DataDir().startsWith(m_mount));
        // Started only after XDG_DATA_HOME points at the mount.
        HV_START_MAIN_SERVER();
    }

    void cleanupTestCase()
    {
        // State is reset and the server stopped before umount, so no file on the tmpfs is held
        // open; a busy mount refuses to unmount.
        hvtest::ResetProgramState();
        hvtest::MainServerFixture::Stop();
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_mount});
    }

    void init() { hvtest::ResetProgramState(); }
    void cleanup() { unfill(); }

    // The helper itself: nothing written, the reason given.
    void wholeFileHelper()
    {
        const QString path = hv::DataFile(QStringLiteral("helper.txt"));
        QCOMPARE(hv::WriteWholeFile(path, "old content\r\n"), hv::WholeFileResult::Written);
        QVERIFY(fill());
        QString error;
        // With every byte taken, the write must fail and give a reason through the error argument.
        QCOMPARE(hv::WriteWholeFile(path, QByteArray(10000, 'n'), &error), hv::WholeFileResult::WriteFailed);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(path), QByteArray("old content\r\n"));
        // The filter matches any name containing "helper", and Hidden includes dot-files, so a
        // temporary sibling left by the failed write would appear here.
        QCOMPARE(QDir(hv::DataDir()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("helper")),
                 QStringList{QStringLiteral("helper.txt")}); // no temporary file left behind
    }

    void localProfiles()
    {
        auto profiles = std::make_shared<UserProfiles>();
        gUserProfiles = profiles;
        // Loaded and added while space is free, giving the file a known content to compare against
        // later.
        profiles->Load(UserProfiles::ProfilesFilePath());
        auto me = std::make_shared<UserProfile>();
        me->UniqueID = CreateGUID();
        me->UniqueUserName = QStringLiteral("Disk Owner");
        me->SetPassword(QStringLiteral("pw"));
        QVERIFY(profiles->AddNew(me));
        const QByteArray before = readAll(UserProfiles::ProfilesFilePath());
        QVERIFY(!before.isEmpty()); // profile lines are stored scrambled

        QVERIFY(fill());
        // The changed field makes the rewritten file differ from the stored one, so the write
        // needs new bytes.
        me->AdditionalInfo = QStringLiteral("a longer line than before");
        QVERIFY(!profiles->Update(me));
        QCOMPARE(readAll(UserProfiles::ProfilesFilePath()), before);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY2(Boxes::Last().contains(QStringLiteral("UserProfiles - Update")), qPrintable(Boxes::Last()));
    }

    void contactFile()
    {
        const QString path = hv::ContactFilePath(QStringLiteral("Disk Owner"));
        gMyProfile = std::make_shared<UserProfile>();
        gMyProfile->UniqueID = CreateGUID();
        gMyProfile->UniqueUserName = QStringLiteral("Disk Owner");
        auto list = std::make_shared<ContactList>();
        gContactList = list;
        list->Load(path, nullptr);
        hvtest::SeedPlayer seed; // a contact the refresh after the addition keeps
        seed.name = QStringLiteral("Ann");
        QVERIFY(hvtest::SeedRow(seed));
        const hv::UserProfilePtr ann = GetUserProfileFromMainServerFromUniqueID(seed.id);
        QVERIFY(ann);
        QVERIFY(list->AddContact(ann, true));
        const QByteArray before = readAll(path);
        QVERIFY(!before.isEmpty());

        // From here the addition of Ben must fail, the file stays as it was with Ann, and exactly
        // one critical box names AddContact.
        QVERIFY(fill());
        auto ben = std::make_shared<UserProfile>();
        ben->UniqueID = CreateGUID();
        ben->UniqueUserName = QStringLiteral("Ben");
        QVERIFY(!list->AddContact(ben, true));
        QCOMPARE(readAll(path), before);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY2(Boxes::Last().contains(QStringLiteral("AddContact")), qPrintable(Boxes::Last()));
    }

    void pictureFile()
    {
        FakeWebHost host;
        // Downloads go to the fake host, which answers each picture path with the bytes set for
        // it.
        hv::SaveSetting(hv::setting::MainServerWebHost, host.baseUrl());
        const QString id = CreateGUID();
        host.setAnswer(QStringLiteral("/pictures/") + id, 200, picture(Qt::red));
        QVERIFY(DownloadPicture(id));
        const QByteArray before = readAll(hv::DataFile(id));
        QCOMPARE(before, picture(Qt::red));

        QVERIFY(fill());
        // A different colour means an unchanged file proves that the old copy was kept, not
        // rewritten with equal bytes.
        host.setAnswer(QStringLiteral("/pictures/") + id, 200, picture(Qt::blue));
        QVERIFY(!DownloadPicture(id));
        QCOMPARE(readAll(hv::DataFile(id)), before);
    }

    void hintPage()
    {
        DisplayNoGameStrategiesInBrowser(GameStrategies());
        const QByteArray before = readAll(hv::HintPagePath());
        QVERIFY(before.contains("None avaliable."));

        QVERIFY(fill());
        // The same page is written a second time on the full disk; the old page must survive and
        // one critical box must name the writing routine.
        DisplayNoGameStrategiesInBrowser(GameStrategies());
        QCOMPARE(readAll(hv::HintPagePath()), before);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY2(Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - DisplayNoGameStrategiesInBrowser: ")),
                 qPrintable(Boxes::Last()));
    }
};

HV_TEST_MAIN(TestFullDisk)
#include "test_full_disk.moc"
