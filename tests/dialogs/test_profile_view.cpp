/*
 * Qt Test cases for the player profile window. Each case seeds a player row on the main server
 * fixture and reads it back as a shared profile object. It then opens that object through
 * hv::ShowProfileView and inspects the single window that hv::OpenProfileView returns. The server
 * starts once per run; init resets profile state before each case and cleanup deletes any window
 * still open, so every case begins without one. Checks find widgets by object name, so renaming a
 * child of frmUserProfile breaks them here.
 */
#include "DialogFixture.h"
#include "ProfileManager.h"
#include "frmUserProfile.h"
#include "modLookups.h"

#include <QPointer>

using hvtest::Boxes;
using hvtest::Box;
using hvtest::Child;
using hvtest::Click;
using hvtest::LabelText;

namespace {
// A player on the main server, read back the way the contact pane gets it.
hv::UserProfilePtr seededPlayer(const QString& name, const QString& status = QStringLiteral("Online"))
{
    // Seeding firewall as "-1" is what showsThePlayer expects to tick chkBehindFirewall; the IP
    // and "First " prefix are checked there too.
    hvtest::SeedPlayer p;
    p.name = name;
    p.firstName = QStringLiteral("First ") + name;
    p.status = status;
    p.ip = QStringLiteral("10.0.0.7");
    p.firewall = QStringLiteral("-1");
    // A failed seed gives nullptr, and every caller QVERIFYs the pointer before using it.
    if (!hvtest::SeedRow(p))
        return nullptr;
    // The profile is fetched by p.id only after SeedRow has run, and comes back with
    // HaveRankAndStatsLoaded false, as showsThePlayer checks.
    return GetUserProfileFromMainServerFromUniqueID(p.id);
}

// Changes the server row behind a profile already held, so a refresh has newer numbers than the
// object. It is true only when exactly one row matched the id.
bool setRanking(const QString& id, int ranking, int played)
{
    return hvtest::OwnExec(
               QStringLiteral(
                   "UPDATE T_HVUSERPROFILES SET CurrentWorldRanking = ?, MatchesPlayed = ? WHERE UniqueID = ?"),
               {ranking, played, id}) == 1;
}
} // namespace

class TestProfileView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { hvtest::MainServerFixture::Stop(); }
    void init() { hvtest::ResetProfileState(); }
    void cleanup()
    {
        // Deleting the window left open means the next case's ShowProfileView builds a new one
        // rather than reusing this one.
        if (frmUserProfile* view = hv::OpenProfileView())
            delete view;
    }

    // Every field of the player, status and address always, the statistics
    // read from the main server; no password anywhere.
    void showsThePlayer()
    {
        const hv::UserProfilePtr p = seededPlayer(QStringLiteral("Vera"), QStringLiteral("Awaiting A Challenge"));
        QVERIFY(p);
        // Stats are not loaded, so the ranking 7 and 12 matches checked below must come from the
        // view asking the main server.
        QVERIFY(!p->HaveRankAndStatsLoaded);
        hv::ShowProfileView(p, nullptr);
        frmUserProfile* view = hv::OpenProfileView();
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QCOMPARE(view->windowTitle(), QStringLiteral("Player Profile - Vera"));
        // Compares the shared pointer itself, so the view keeps the caller's object rather than a
        // copy.
        QCOMPARE(view->DisplayedProfile(), p); // the very object
        QCOMPARE(Box(view, "txtUniqueUserName")->text(), QStringLiteral("Vera"));
        QCOMPARE(Box(view, "txtFirstName")->text(), QStringLiteral("First Vera"));
        QCOMPARE(Box(view, "txtCity")->text(), QStringLiteral("City"));
        QCOMPARE(Box(view, "txtSex")->text(), QStringLiteral("F"));
        QCOMPARE(Box(view, "txtEmail2")->text(), QStringLiteral("c@d"));
        QCOMPARE(Box(view, "txtAdditionalInfo")->text(), QStringLiteral("Info"));
        QVERIFY(Child<QCheckBox>(view, "chkBehindFirewall")->isChecked());
        QCOMPARE(LabelText(view, "lblOnOffLineStatus"), QStringLiteral("Awaiting A Challenge"));
        QCOMPARE(LabelText(view, "lblCurrentIPAddress"), QStringLiteral("10.0.0.7"));
        QCOMPARE(LabelText(view, "lblCurrentWorldRanking"), QStringLiteral("7"));
        QCOMPARE(LabelText(view, "lblMatchesPlayed"), QStringLiteral("12"));
        QCOMPARE(LabelText(view, "lblAvgMatchTime"), QStringLiteral("00:10:00"));
        QCOMPARE(LabelText(view, "lblMatchesWon"), QStringLiteral("0"));
        QVERIFY(!Box(view, "txtPassword"));
        // The view saves nothing, so its boxes take no typing.
        for (QLineEdit* box : view->findChildren<QLineEdit*>()) {
            QCOMPARE(box->echoMode(), QLineEdit::Normal);
            QVERIFY2(box->isReadOnly(), qPrintable(box->objectName()));
            const QString before = box->text();
            box->setFocus();
            QTest::keyClicks(box, QStringLiteral("zz"));
            QTest::keyClick(box, Qt::Key_Backspace);
            QCOMPARE(box->text(), before);
        }
        // No message box and no leftover override cursor: a busy cursor set during loading must be
        // restored.
        QCOMPARE(Boxes::shown().size(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }

    // Statistics already loaded are shown as held; Refresh Stats always asks
    // the main server and keeps the answer in the object.
    void refreshStats()
    {
        const hv::UserProfilePtr p = seededPlayer(QStringLiteral("Walt"));
        QVERIFY(p);
        // Marks the object loaded with 3 and 40 while the row will hold 9 and 50, so labels
        // showing 3 and 40 prove no fetch happened on opening.
        p->HaveRankAndStatsLoaded = true;
        p->CurrentWorldRanking = 3;
        p->MatchesPlayed = 40;
        QVERIFY(setRanking(p->UniqueID, 9, 50));
        hv::ShowProfileView(p, nullptr);
        frmUserProfile* view = hv::OpenProfileView();
        QCOMPARE(LabelText(view, "lblCurrentWorldRanking"), QStringLiteral("3"));
        QCOMPARE(LabelText(view, "lblMatchesPlayed"), QStringLiteral("40"));

        Click(view, "imgRefreshStats");
        QCOMPARE(LabelText(view, "lblCurrentWorldRanking"), QStringLiteral("9"));
        // The fetched value is written into the held object, not just the label; MatchesPlayed
        // compares as a double.
        QCOMPARE(p->MatchesPlayed, 50.0);
        QVERIFY(setRanking(p->UniqueID, 11, 51));
        // A second refresh through the cmdRefreshStats action, after the row moved to 11 and 51,
        // shows that refreshing fetches again even with stats already loaded.
        view->findChild<QAction*>(QStringLiteral("cmdRefreshStats"))->trigger();
        QCOMPARE(LabelText(view, "lblMatchesPlayed"), QStringLiteral("51"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // The player's row is gone (a deleted account, or a contact removed while
    // the window is open): the data held still shows, the statistics fall back
    // to their defaults, and no box appears.
    void deletedPlayer()
    {
        const hv::UserProfilePtr p = seededPlayer(QStringLiteral("Xena"));
        QVERIFY(p);
        hv::ShowProfileView(p, nullptr);
        frmUserProfile* view = hv::OpenProfileView();
        QCOMPARE(LabelText(view, "lblCurrentWorldRanking"), QStringLiteral("7"));
        QVERIFY(hvtest::DeleteRow(p->UniqueID));
        gContactList.reset();
        Click(view, "imgRefreshStats");
        // Defaults in the same order as the label names below, e.g. "UnRanked" for the current
        // ranking and "-" for both average times.
        const QStringList defaults = {"UnRanked", "None", "0", "0", "0", "0", "0", "-", "-", "0", "0", "0"};
        QStringList shown;
        for (const char* name : {"lblCurrentWorldRanking", "lblLastWorldRanking", "lblMatchesPlayed", "lblMatchesWon",
                                 "lblMatchesLost", "lblMatchesConceded", "lblMatchesDrawn", "lblAvgMatchTime",
                                 "lblAvgMoveTime", "lblAvgPieceKills", "lblAvgPieceSacs", "lblAvgGameMoves"})
            shown << LabelText(view, name);
        QCOMPARE(shown, defaults);
        // Fields already held in the object stay shown after the failed lookup.
        QCOMPARE(Box(view, "txtUniqueUserName")->text(), QStringLiteral("Xena"));
        QCOMPARE(LabelText(view, "lblOnOffLineStatus"), QStringLiteral("Online"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // One window for the run: a second player replaces every field and the
    // caption; closed, the next opening makes it afresh.
    void oneWindow()
    {
        const hv::UserProfilePtr first = seededPlayer(QStringLiteral("Yuri"));
        const hv::UserProfilePtr second = seededPlayer(QStringLiteral("Zoe"), QStringLiteral("Offline"));
        QVERIFY(first && second);
        hv::ShowProfileView(first, nullptr);
        // QPointer clears itself when the window is deleted, which the wait after Exit relies on.
        QPointer<frmUserProfile> view = hv::OpenProfileView();
        // Text typed into City must be overwritten by the next profile's value, and must not reach
        // either profile object.
        Box(view, "txtCity")->setText(QStringLiteral("typed"));
        hv::ShowProfileView(second, nullptr);
        QCOMPARE(hv::OpenProfileView(), view.data());
        QCOMPARE(view->windowTitle(), QStringLiteral("Player Profile - Zoe"));
        QCOMPARE(Box(view, "txtUniqueUserName")->text(), QStringLiteral("Zoe"));
        QCOMPARE(Box(view, "txtCity")->text(), QStringLiteral("City"));
        QCOMPARE(LabelText(view, "lblOnOffLineStatus"), QStringLiteral("Offline"));
        QVERIFY(second->UniqueUserName == QStringLiteral("Zoe")); // nothing typed is written back

        Click(view, "imgExit");
        // The window may be deleted later rather than at once, so QTRY_VERIFY polls until the
        // pointer clears.
        QTRY_VERIFY(!view);
        // After closing, opening a profile builds a new window with the first player's caption.
        hv::ShowProfileView(first, nullptr);
        QVERIFY(hv::OpenProfileView());
        QCOMPARE(hv::OpenProfileView()->windowTitle(), QStringLiteral("Player Profile - Yuri"));
    }

    void noProfileGiven()
    {
        // A window made directly, not through ShowProfileView, so Init can be given no profile.
        frmUserProfile view;
        view.Init(nullptr);
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1);
        // Init catches the failure and reports it in one critical box whose text begins with the
        // form and method name and the number shown.
        QVERIFY(Boxes::Last().startsWith(QStringLiteral("There was an error in frmUserProfile - Init: 91")));
    }

    void screen()
    {
        // A long name, a long home page and 150 characters of info stress the fixed layout.
        const hv::UserProfilePtr p = seededPlayer(QStringLiteral("Abigail-Longname-Player"));
        QVERIFY(p);
        p->HomePage = QStringLiteral("http://www.example.org/players/abigail-longname");
        p->AdditionalInfo = QString(150, QLatin1Char('W'));
        hv::ShowProfileView(p, nullptr);
        frmUserProfile* view = hv::OpenProfileView();
        // The window keeps the fixed ClientSize, and LayoutProblems must return an empty list for
        // it.
        QCOMPARE(view->size(), frmUserProfile::ClientSize());
        QCOMPARE(hvtest::LayoutProblems(view), QStringList());
        QVERIFY(hvtest::SaveScreenshot(view, QStringLiteral("profile-view")));
        // Tab goes down the left column, then down the right one.
        QCOMPARE(hvtest::TabOrder(view),
                 (QStringList{"txtUniqueUserName", "txtFirstName", "txtLastName", "txtAge", "txtSex", "txtHomePage",
                              "txtEmployment", "txtEmail1", "txtEmail2", "txtCity", "txtStateProv", "txtCountry",
                              "txtAdditionalInfo"}));
    }
};

// The test class declares Q_OBJECT inside a .cpp file, so the moc output for it is included right
// after.
HV_TEST_MAIN(TestProfileView)
#include "test_profile_view.moc"
