// Start-up with a local profile that the main server does not hold (made on
// another main server, such as the embedded one of a first start): the user is
// told so and makes a profile on this server in the profile manager, which
// then logs on; a server that cannot be reached is not taken for one that
// lacks the profile.
#include "MainServerFixture.h"
#include "ProfileManager.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "StartupFixture.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "frmMain.h"
#include "frmUserProfiles.h"
#include "modLookups.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

namespace {

const QString kLogonFailed = QStringLiteral("Halvoren could not log you on to the main server at this time.  Please "
                                            "ensure that you are connected to the internet and try again.");

QString notOnServer(const QString& name)
{
    return QStringLiteral("Your player profile \"") + name
        + QStringLiteral("\" is not on this main server: it was made on another main server, or it has been deleted "
                         "from this one.  Create a profile on this main server in the window that opens now.");
}

// Answers the profile manager once it is on screen: records its mode, saves
// a new profile (no firewall: its log-on needs no echo service) or not, and
// closes it.
struct ManagerResponder {
    explicit ManagerResponder(bool save)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, save] {
            frmUserProfiles* dialog = hv::OpenProfileManager();
            if (!dialog || !dialog->isVisible())
                return;
            timer.stop();
            ++shown;
            addMode = dialog->CurrentMode() == frmUserProfiles::Mode::Adding;
            if (save) {
                dialog->findChild<QLineEdit*>(QStringLiteral("txtUniqueUserName"))->setText(QStringLiteral("Neo"));
                dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("pw"));
                dialog->findChild<QLineEdit*>(QStringLiteral("txtEmail1"))->setText(QStringLiteral("n@example.org"));
                dialog->findChild<QCheckBox*>(QStringLiteral("chkBehindFirewall"))->setChecked(false);
                dialog->findChild<QAbstractButton*>(QStringLiteral("imgSave"))->click();
            }
            dialog->close();
        });
        timer.start();
    }
    QTimer timer;
    int shown = 0;
    bool addMode = false;
};

} // namespace

class TestUnknownProfile : public QObject, protected hvtest::StartupFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        prepareCase();
    }
    void init() { prepareTest(); }
    void cleanup()
    {
        endTest();
        hvtest::MainServerFixture::UseEngine();
    }

    void logonOfAProfileTheServerLacks_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("save");
        QTest::newRow("a new profile saved") << true << true;
        QTest::newRow("closed without saving") << true << false;
        QTest::newRow("server unreachable") << false << false;
    }
    void logonOfAProfileTheServerLacks()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, save);
        hvtest::SeedPlayer ghost;
        ghost.name = QStringLiteral("ghost"); // no row on this main server
        writeProfiles({hvtest::LocalProfile(ghost)});
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, ghost.id);
        if (!reachable)
            hvtest::MainServerFixture::UseUnreachableServer();
        ManagerResponder manager(save);

        const bool ready = Form_Load(*form);

        QCOMPARE(ready, save);
        if (!reachable) {
            // Away is not "not there": the usual box, and no profile manager.
            QCOMPARE(manager.shown, 0);
            QCOMPARE(hvtest::Boxes::Last(), kLogonFailed);
            QCOMPARE(hvtest::LastOf(hvtest::Boxes::shown()).kind, hv::BoxKind::Information);
            return;
        }
        QCOMPARE(manager.shown, 1);
        QVERIFY(manager.addMode);
        QVERIFY(hvtest::Boxes::shown().size() >= 1);
        QCOMPARE(hvtest::Boxes::shown().first().text, notOnServer(ghost.name));
        QCOMPARE(hvtest::Boxes::shown().first().kind, hv::BoxKind::Information);
        // The profile of the other server stays on this machine.
        QVERIFY(gUserProfiles);
        QCOMPARE(hvtest::FirstOf(gUserProfiles->Profiles())->UniqueID, ghost.id);
        if (!save) {
            QCOMPARE(hvtest::Boxes::shown().size(), 2);
            QCOMPARE(hvtest::Boxes::Last(), hv::NoProfileSavedText());
            QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList));
            QCOMPARE(gUserProfiles->Profiles().size(), 1);
            return;
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QVERIFY(gMyProfile);
        const QString neo = gMyProfile->UniqueID;
        QCOMPARE(gMyProfile->UniqueUserName, QStringLiteral("Neo"));
        QCOMPARE(gUserProfiles->Profiles().size(), 2);
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - Neo"));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(neo), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(neo), listenAddress);
        // The next start chooses the new profile.
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), neo);
        QVERIFY(form->TimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList));
        QVERIFY(hvtest::DeleteRow(neo));
    }
};

HV_TEST_MAIN(TestUnknownProfile)
#include "test_unknown_profile.moc"
