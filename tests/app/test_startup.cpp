// Start-up: the main window's load step on the embedded main server, the
// choice of the active profile, the log-on's failure, a first start with no
// profile, the consent gate, and a second client on another address.
#include "ContactList.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "ProfileActivation.h"
#include "ProfileManager.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "StartupFixture.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "Wait.h"
#include "frmEula.h"
#include "frmMain.h"
#include "frmSplash.h"
#include "frmUserProfiles.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "modChess.h"
#include "modLookups.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

using hv::BoxKind;

namespace {

// The exact welcome text that loadReady expects in the chat box, with one CRLF before and one
// after; its double spaces are part of that comparison.
const QString kWelcome = QStringLiteral(
    "Welcome to Halvoren! Prepare for battle... - Please ensure that you have correctly configured your 'Behind "
    "Firewall/Router' option in your Player Profile.  Thanks.");
// The exact text of the Information box shown when the log-on fails; logonFailure compares the
// last box against it as a whole.
const QString kLogonFailed = QStringLiteral("Halvoren could not log you on to the main server at this time.  Please "
                                            "ensure that you are connected to the internet and try again.");
// The unique ID of the single contact the load lists, the one shown as HVGameEngine; loadReady and
// noProfile check that contact 1 carries it.
const QString kEngineID = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");

// Answers the consent window once it is shown: records its text, then
// clicks Accept or Decline (or closes it by the window manager).
enum class EulaAnswer { Accept, Decline, Close };
// Form_Load shows the consent window and returns only after it is answered, so the responder polls
// the top-level widgets from a repeating timer whose ticks run inside that window's event loop.
struct EulaResponder {
    // The timer starts at construction, so the responder must exist before Form_Load is called;
    // one made afterwards would find no window left to answer.
    explicit EulaResponder(EulaAnswer answer)
    {
        timer.setInterval(5);
        // The lambda captures this; the timer is a member, so its connection ends together with
        // the responder.
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* eula = qobject_cast<frmEula*>(w);
                // A frmEula that exists but is hidden is skipped; only a visible one counts as
                // shown.
                if (!eula || !eula->isVisible())
                    continue;
                // The timer is stopped before answering and is never restarted, so shown can reach
                // at most 1 and any later consent window goes unanswered.
                timer.stop();
                ++shown;
                // The text is read before the click, while the window still holds it.
                text = eula->RichTextBox1()->toPlainText();
                if (answer == EulaAnswer::Accept)
                    eula->cmdAccept()->click();
                else if (answer == EulaAnswer::Decline)
                    eula->cmdDecline()->click();
                else
                    eula->close();
                // Returning after the first match leaves the remaining top-level widgets
                // unscanned.
                return;
            }
        });
        timer.start();
    }
    QTimer timer;
    // Stays 0 when no consent window appears, which consentNotAskedAgain relies on.
    int shown = 0;
    // The plain text of the agreement box, compared in consent against the agreement heading or
    // against frmEula::MissingAgreementText.
    QString text;
};

} // namespace

// Every test runs on the fixture's state: prepareCase once for the case, prepareTest before each
// test and endTest after it; the tests use its form, the alice and bob profiles, listenAddress,
// pauses and soundStatuses.
class TestStartup : public QObject, protected hvtest::StartupFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The embedded main server is started before prepareCase, which comes after it.
        HV_START_MAIN_SERVER();
        prepareCase();
    }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

    // --- load step

    void loadReady()
    {
        // With a single local profile, alice is the active one without any stored choice.
        writeProfiles({hvtest::LocalProfile(alice)});
        // The splash stays up through the load step (the log-on included)
        // and closes when it ends.
        frmSplash splash;
        splash.show();
        bool splashDuringLoad = false;
        // Replaces the real pause so the load does not sleep; each pause records its seconds and
        // checks the splash at that moment, with a profile already set, which shows that the
        // splash covers the log-on.
        hv::SetWaitFunction(hv::WaitKind::Pause, [&](int seconds) {
            pauses << seconds;
            splashDuringLoad = splash.isVisible() && gMyProfile;
        });
        QVERIFY(Form_Load(*form));
        QVERIFY(splashDuringLoad);
        // Form_Load itself closes the splash when it ends, since nothing in the test hides it.
        QVERIFY(!splash.isVisible());

        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - alice"));
        QCOMPARE(form->StatusText(), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
        // The server row carries the address this client listens on.
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(alice.id), listenAddress);
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), alice.id);
        QCOMPARE(form->RichTextBox1()->Text(), QStringLiteral("\r\n") + kWelcome + QStringLiteral("\r\n"));
        // The welcome text is purple; what is written next is black.
        QTextCursor inWelcome(form->RichTextBox1()->document());
        // Position 5 lies inside the welcome text, past the leading line break.
        inWelcome.setPosition(5);
        QCOMPARE(inWelcome.charFormat().foreground().color(), QColor(128, 0, 128));
        // The current format is the one the next write uses, so it must be back to black.
        QCOMPARE(form->RichTextBox1()->currentCharFormat().foreground().color(), QColor(0, 0, 0));

        for (QTreeView* view : {form->lsvMoveListView(), form->ListView1View()})
            QVERIFY(!view->isHeaderHidden());
        QCOMPARE(form->lsvMoveListView()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Move"));
        QCOMPARE(form->ListView1View()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Contacts"));
        QCOMPARE(form->ListView1View()->columnWidth(0), 147); // 2200 twips

        using T = hv::MainSurface::Timer;
        // The three listener timers run after the load with these intervals in milliseconds; the
        // game timer stays off.
        const QList<QPair<T, int>> timers = {
            {T::tmrRefreshContactList, 30000}, {T::tmrCommandListener, 5000}, {T::tmrMessageListener, 5000}};
        for (const auto& [which, interval] : timers) {
            QVERIFY(form->TimerEnabled(which));
            QCOMPARE(form->TimerControl(which)->interval(), interval);
        }
        QVERIFY(!form->TimerEnabled(T::tmrGame));

        QVERIFY(gContactList);
        QCOMPARE(gContactList->Count(), 1);
        QCOMPARE(gContactList->Contact(1)->UniqueID, kEngineID);
        QCOMPARE(form->ListView1()->Text(1), QStringLiteral("HVGameEngine"));
        // The board is in the starting position and locked; no indicator shows.
        QVERIFY(gGameBoard);
        QCOMPARE(gGameBoard->Squares().at(60)->Piece()->PieceType(), 6);
        // Square 52 is disabled although the board is set up, which is the lock the comment above
        // describes.
        QVERIFY(!form->SquareEnabled(52));
        for (auto which : {hv::MainSurface::Indicator::lblCheck, hv::MainSurface::Indicator::picCheckMate,
                           hv::MainSurface::Indicator::picStaleMate, hv::MainSurface::Indicator::imgConcede})
            QVERIFY(!form->IndicatorVisible(which));
        QVERIFY(form->MenuEntry(QStringLiteral("mSounds"))->isChecked());
        // The load paused 2 s; the welcome sound waits for the window to be
        // up and events to run, and plays once the row is online.
        QCOMPARE(pauses, QList<int>{2});
        // Before the window is shown no sound has played, because the welcome sound waits for
        // events to run.
        QVERIFY(soundStatuses.isEmpty());
        form->show();
        // QTRY_COMPARE spins the event loop until the sound's status arrives or its default
        // timeout passes.
        QTRY_COMPARE(soundStatuses, QStringList{QStringLiteral("Online")});
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // The rows cover a stored choice that names bob exactly, one that matches no written profile,
    // and bob's ID in lower case; the last two fall back to alice.
    void activeProfileChoice_data()
    {
        QTest::addColumn<QString>("lastActive");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named exactly") << "bob" << "bob";
        QTest::newRow("missing profile") << "{00000000-0000-0000-0000-000000000000}" << "alice";
        QTest::newRow("differs in case") << "bob-lower" << "alice";
    }
    void activeProfileChoice()
    {
        QFETCH(QString, lastActive);
        QFETCH(QString, expected);
        // The row names are mapped to real IDs here, because bob's ID is only known from the
        // fixture; the lower-case row shows that the stored ID is matched case-sensitively.
        QString stored = lastActive;
        if (lastActive == QLatin1String("bob"))
            stored = bob.id;
        else if (lastActive == QLatin1String("bob-lower"))
            stored = bob.id.toLower();
        writeProfiles({hvtest::LocalProfile(alice), hvtest::LocalProfile(bob)});
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, stored);
        // An engine contact already listed: nothing added.
        QVERIFY(Form_Load(*form));
        QCOMPARE(gMyProfile->UniqueUserName, expected);
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - ") + expected);
    }

    // The main server cannot be reached at log-on. (A server that answers
    // but lacks the profile: test_unknown_profile.)
    void logonFailure()
    {
        writeProfiles({hvtest::LocalProfile(alice)});
        // Switched back right after Form_Load and before any check can return early, so later
        // tests reach the engine server again.
        hvtest::MainServerFixture::UseUnreachableServer();
        const bool ready = Form_Load(*form);
        hvtest::MainServerFixture::UseEngine();
        QVERIFY(!ready);
        QCOMPARE(hvtest::Boxes::Last(), kLogonFailed);
        QCOMPARE(hvtest::LastOf(hvtest::Boxes::shown()).kind, BoxKind::Information);
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren"));
        QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrCommandListener));
        // No tray icon, no command timer, no welcome sound and nothing listening on the client's
        // address: a failed log-on stops the load before any of these is set up.
        QVERIFY(form->findChildren<QSystemTrayIcon*>().isEmpty());
        QVERIFY(soundStatuses.isEmpty());
        QVERIFY(!hvtest::Listening(listenAddress, 2500));
    }

    // With no local profile the profile manager opens in add mode first.
    void noProfile_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("profile saved") << true;
        QTest::newRow("closed without saving") << false;
    }
    void noProfile()
    {
        QFETCH(bool, save);
        int activatedAt = 0;
        // activatedAt stays 0 if the handler never runs; otherwise it becomes 1 or -1 depending on
        // whether the server row already reads Online, which tells whether activation came after
        // the log-on.
        hv::AddProfileActivatedHandler([&activatedAt] {
            activatedAt = GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID) == "Online" ? 1 : -1;
        });
        // A new profile is behind a firewall by default: its log-on asks the
        // echo service for its address.
        QTcpServer echo;
        // Port 0 lets the system pick a free port; the chosen host and port are then saved as the
        // echo settings.
        QVERIFY(echo.listen(QHostAddress(hvtest::RandomLoopbackAddress()), 0));
        connect(&echo, &QTcpServer::newConnection, &echo, [&echo] {
            while (QTcpSocket* s = echo.nextPendingConnection()) {
                // Every connection gets this fixed address and is then closed, so the new
                // profile's server row must read exactly this text.
                s->write("127.11.12.13");
                s->disconnectFromHost();
            }
        });
        hv::SaveSetting(hv::setting::MainServerEchoHost, echo.serverAddress().toString());
        hv::SaveSetting(hv::setting::MainServerEchoPort, echo.serverPort());
        bool addMode = false;
        // A dialog never opens under the splash.
        frmSplash splash;
        splash.show();
        bool splashOverDialog = true;
        // Once the dialog is gone, the splash is back while the load goes on.
        bool splashAfterDialog = false;
        // Records whether the splash is visible at each pause; the last pause decides the value.
        hv::SetWaitFunction(hv::WaitKind::Pause, [&](int seconds) {
            pauses << seconds;
            splashAfterDialog = splash.isVisible();
        });
        // A zero-delay shot runs when an event loop next turns, which happens inside Form_Load
        // while it waits on the profile manager; the test expects that dialog to be open in add
        // mode with the splash hidden.
        QTimer::singleShot(0, [&] {
            frmUserProfiles* dialog = hv::OpenProfileManager();
            QVERIFY(dialog);
            splashOverDialog = splash.isVisible();
            addMode = dialog->CurrentMode() == frmUserProfiles::Mode::Adding;
            if (save) {
                dialog->findChild<QLineEdit*>(QStringLiteral("txtUniqueUserName"))->setText(QStringLiteral("Neo"));
                dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("pw"));
                dialog->findChild<QLineEdit*>(QStringLiteral("txtEmail1"))->setText(QStringLiteral("n@example.org"));
                dialog->findChild<QAbstractButton*>(QStringLiteral("imgSave"))->click();
            }
            dialog->close();
        });
        const bool ready = Form_Load(*form);
        // The handler holds a reference to a local, so it is cleared before the test can return.
        hv::ClearProfileActivatedHandlers();
        QVERIFY(addMode);
        QVERIFY(!splashOverDialog);
        QVERIFY(!splash.isVisible());
        QCOMPARE(ready, save);
        // Without a save no pause runs, so splashAfterDialog keeps its false start.
        QCOMPARE(splashAfterDialog, save); // closed without saving, the load ends before any pause
        if (!save) {
            QCOMPARE(hvtest::Boxes::shown().size(), 1);
            QCOMPARE(hvtest::Boxes::Last(), hv::NoProfileSavedText());
            QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrRefreshContactList));
            QCOMPARE(activatedAt, 0);
            return;
        }
        QCOMPARE(form->windowTitle(), QStringLiteral("Halvoren - Neo"));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(gMyProfile->UniqueID),
                 QStringLiteral("127.11.12.13"));
        QCOMPARE(activatedAt, 1); // after the log-on
        QCOMPARE(gContactList->Contact(1)->UniqueID, kEngineID);
        // Removes Neo's server row so that later tests and later runs do not find it.
        QVERIFY(hvtest::DeleteRow(gMyProfile->UniqueID));
    }

    // --- consent gate

    void consent_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("eulaFile");
        QTest::newRow("accept") << int(EulaAnswer::Accept) << true;
        QTest::newRow("decline") << int(EulaAnswer::Decline) << true;
        QTest::newRow("closed without accepting") << int(EulaAnswer::Close) << true;
        QTest::newRow("decline with the agreement file missing") << int(EulaAnswer::Decline) << false;
    }
    void consent()
    {
        QFETCH(int, answer);
        QFETCH(bool, eulaFile);
        writeProfiles({hvtest::LocalProfile(alice)});
        // Clearing the stored consent makes the load ask for it.
        hv::SaveSetting(hv::setting::StartupEula, QString());
        const QByteArray assets = qgetenv("HALVOREN_ASSET_DIR");
        QTemporaryDir empty;
        // Pointing the asset directory at an empty folder hides the agreement file; the old value
        // is restored right after Form_Load, before any check can return early.
        if (!eulaFile)
            qputenv("HALVOREN_ASSET_DIR", empty.path().toUtf8());

        // Built before Form_Load so its timer fires inside the consent window's loop;
        // EulaAnswer(answer) turns the row's int back into the answer.
        EulaResponder responder{EulaAnswer(answer)};
        const bool ready = Form_Load(*form);
        qputenv("HALVOREN_ASSET_DIR", assets);

        QCOMPARE(responder.shown, 1);
        if (eulaFile)
            QVERIFY(responder.text.startsWith(QStringLiteral("HALVOREN END USER LICENSE AGREEMENT")));
        else
            QCOMPARE(responder.text, frmEula::MissingAgreementText());
        const bool accepted = answer == int(EulaAnswer::Accept);
        QCOMPARE(ready, accepted);
        // Only acceptance stores "Accepted"; declining or closing leaves the setting empty.
        QCOMPARE(hv::GetSettingText(hv::setting::StartupEula), accepted ? QStringLiteral("Accepted") : QString());
        if (accepted) {
            QCOMPARE(hvtest::Boxes::shown().size(), 0);
            QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
            return;
        }
        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("You must accept the license agreement in order to use Halvoren."));
        // Declined before anything reached the server or the network.
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Offline"));
        // Declining also leaves no active profile stored.
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile), QString());
        QVERIFY(!hvtest::Listening(listenAddress, 2500));
        QVERIFY(!form->TimerEnabled(hv::MainSurface::Timer::tmrCommandListener));
    }

    void consentNotAskedAgain()
    {
        writeProfiles({hvtest::LocalProfile(alice)});
        EulaResponder responder{EulaAnswer::Decline};
        QVERIFY(Form_Load(*form)); // "Eula" is "Accepted" (init)
        QCOMPARE(responder.shown, 0);
    }
    // --- two clients on one machine

    void secondInstance()
    {
        writeProfiles({hvtest::LocalProfile(alice), hvtest::LocalProfile(bob)});
        hv::SaveSetting(hv::setting::StartupLastActiveUserProfile, alice.id);
        QVERIFY(Form_Load(*form));

        // The second client reads its own ini through XDG_CONFIG_HOME, so it starts as bob on its
        // own loopback address, while its driver and database are copied from the first client's
        // settings.
        QTemporaryDir config;
        const QString secondAddress = hvtest::RandomLoopbackAddress();
        {
            QSettings s(config.path() + QStringLiteral("/Halvoren/Halvoren.ini"), QSettings::IniFormat);
            s.setValue(hv::SettingPath(hv::setting::StartupEula), QStringLiteral("Accepted"));
            s.setValue(hv::SettingPath(hv::setting::StartupLastActiveUserProfile), bob.id);
            s.setValue(hv::SettingPath(hv::setting::NetworkListenAddress), secondAddress);
            for (const hv::SettingKey& k : {hv::setting::MainServerDriver, hv::setting::MainServerDatabase})
                s.setValue(hv::SettingPath(k), hv::GetSettingText(k));
            s.setValue(hv::SettingPath(hv::setting::MainServerWebHost), QStringLiteral("http://127.0.0.1:9"));
        }
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        second.setProcessEnvironment(env);
        // The test expects the started program to print one READY line with its title and status
        // and then exit with code 0.
        second.start(QStringLiteral(HV_STARTUP_INSTANCE));
        QVERIFY(second.waitForStarted());
        // Allows up to 60 seconds for the second client to finish its own load and exit.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        const QString out = QString::fromUtf8(second.readAllStandardOutput());
        QCOMPARE(out, QStringLiteral("READY Halvoren - bob|Online\n"));
        QCOMPARE(second.exitCode(), 0);
        // bob's row now holds the second address, while alice's row still holds the first client's
        // address.
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(bob.id), secondAddress);
        // The first client is untouched.
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(alice.id), QStringLiteral("Online"));
        QCOMPARE(GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(alice.id), listenAddress);
    }

};

HV_TEST_MAIN(TestStartup)
#include "test_startup.moc"
