/*
 * Drives the profile manager dialog, frmUserProfiles, through its modes (browsing, adding, busy)
 * against a running main server, and checks the message line, which buttons and keyboard commands
 * are on, the profiles file, the server's rows and the contact files. The tests share global
 * state: gMyProfile, gUserProfiles, gContactList, gGame and a FakeSurface; init makes a new
 * surface and resets the profile state before each test, and makeProfiles builds local profiles
 * and picks the active one. Most tests make a dialog, click its image buttons by object name, then
 * compare the profiles in memory with what the server and the files hold. Tests that create a
 * trigger, a game, an unreachable server or a picker undo it right after the action under test,
 * before any check can end the test.
 */
#include "ContactFileName.h"
#include "DialogFixture.h"
#include "PasswordVerifier.h"
#include "ProfileChecks.h"
#include "ProfileDisplay.h"
#include "ProfileManager.h"
#include "IPEcho.h"
#include "Settings.h"
#include "frmUserProfiles.h"
#include "modLookups.h"
#include "Wait.h"

#include <QCheckBox>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTimer>

using hvtest::Boxes;
using hvtest::Box;
using hvtest::Child;
using hvtest::Click;
using hvtest::LabelText;

namespace {
// The message line's text in add mode, shared by the rows of modes.
const QString kAddText = QStringLiteral("User Name, Password and Email fields are required for a new profile.");
// enabledButtons walks the buttons in this order, so kBrowsingOn, kAddingOn and every expected
// list must name them in the same order for a QCOMPARE of lists to pass.
const QStringList kButtons = {"imgSetCurrent", "imgCancel", "imgDelete", "imgAddNew", "imgSave",
                              "imgUpdate",     "imgExit",   "picPrevious", "picNext"};
// Maps each image button to the QAction that carries its keyboard command; picPrevious and picNext
// have no entry, so only their buttons are checked.
const QMap<QString, QString> kCommandOf = {{"imgSetCurrent", "cmdSetCurrent"}, {"imgCancel", "cmdCancel"},
                                           {"imgDelete", "cmdDelete"},         {"imgAddNew", "cmdAddNewProfile"},
                                           {"imgSave", "cmdSave"},             {"imgUpdate", "cmdUpdate"},
                                           {"imgExit", "cmdExit"}};
// In browsing every button but Cancel and Save is on; in adding only those two are.
const QStringList kBrowsingOn = {"imgSetCurrent", "imgDelete", "imgAddNew", "imgUpdate", "imgExit", "picPrevious",
                                 "picNext"};
const QStringList kAddingOn = {"imgCancel", "imgSave"};

// The buttons that are on, and any keyboard command whose state differs from its button's.
QStringList enabledButtons(QWidget* dialog)
{
    QStringList on;
    for (const QString& name : kButtons) {
        const bool enabled = dialog->findChild<QAbstractButton*>(name)->isEnabled();
        if (enabled)
            on << name;
        // A command whose action is on while its button is off, or the reverse, adds "<command>
        // differs"; with imgSave on but cmdSave off the result holds "imgSave" and "cmdSave
        // differs", so the mismatch fails any comparison with kAddingOn.
        if (kCommandOf.contains(name) && dialog->findChild<QAction*>(kCommandOf[name])->isEnabled() != enabled)
            on << kCommandOf[name] + QStringLiteral(" differs");
    }
    return on;
}

// Fills only the three fields that Save requires; the other boxes keep what the dialog put in
// them.
void fillForm(QWidget* dialog, const QString& name, const QString& password, const QString& email)
{
    Box(dialog, "txtUniqueUserName")->setText(name);
    Box(dialog, "txtPassword")->setText(password);
    Box(dialog, "txtEmail1")->setText(email);
}

QByteArray fileBytes(const QString& path) { return hvtest::ReadFileBytes(path); }
// The path the program itself uses for the profiles file, so the tests read the very file the
// dialog writes.
QString profilesFile() { return UserProfiles::ProfilesFilePath(); }
// Counts the main server's profile rows; the tests of refused saves expect zero.
int rowCount() { return hvtest::RowCount(QStringLiteral("T_HVUSERPROFILES")); }
} // namespace

class TestProfileManager : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeSurface> m_surfaceHolder;
    // The FakeSurface made for the current test, handed to ResetProfileState and read back for its
    // caption, status and list view.
    FakeSurface& surface() { return *m_surfaceHolder; }

    // n local profiles P1..Pn; the active one is P2 (P1 when n is 1).
    QVector<hv::UserProfilePtr> makeProfiles(int n)
    {
        QVector<hv::UserProfilePtr> out;
        for (int i = 1; i <= n; ++i) {
            out << hvtest::AddLocalProfile(QStringLiteral("P%1").arg(i));
            // A failed AddLocalProfile drops the whole list, so the caller's size check fails for
            // any n above zero instead of going on with fewer profiles.
            if (!out.last())
                return {};
        }
        // With n zero no profile is made and gMyProfile keeps whatever ResetProfileState left;
        // with n of 3, out.at(1) makes P2 active.
        if (n > 0)
            gMyProfile = out.at(n > 1 ? 1 : 0);
        return out;
    }

private slots:
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase()
    {
        hv::mainSurface = nullptr;
        hvtest::MainServerFixture::Stop();
    }
    // Each test gets a new FakeSurface; assigning the holder destroys the previous one before
    // ResetProfileState is given the new one.
    void init()
    {
        m_surfaceHolder = std::make_unique<FakeSurface>();
        hvtest::ResetProfileState(m_surfaceHolder.get());
    }

    // ------------------------------------------------------------ modes

    void modes_data()
    {
        // Rows give the number of profiles, the buttons clicked in order, the buttons expected on,
        // the message line and the last message box (empty for none). With five profiles Add New
        // is refused with a box and browsing goes on; with four it is allowed, so five is the
        // limit the box names.
        QTest::addColumn<int>("profiles");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("box");
        QTest::newRow("no profile: adding") << 0 << QStringList{} << kAddingOn << kAddText << QString();
        QTest::newRow("no profile: Cancel adds again") << 0 << QStringList{"imgCancel"} << kAddingOn << kAddText
                                                       << QString();
        QTest::newRow("three: the active one") << 3 << QStringList{} << kBrowsingOn << "Profile 2" << QString();
        QTest::newRow("three: Add New") << 3 << QStringList{"imgAddNew"} << kAddingOn << kAddText << QString();
        QTest::newRow("three: Add New, Cancel") << 3 << QStringList{"imgAddNew", "imgCancel"} << kBrowsingOn
                                                << "Profile 2" << QString();
        QTest::newRow("four: Add New allowed") << 4 << QStringList{"imgAddNew"} << kAddingOn << kAddText << QString();
        QTest::newRow("five: Add New refused")
            << 5 << QStringList{"imgAddNew"} << kBrowsingOn << "Profile 2"
            << "The maximum number of profiles on this machine is 5.";
    }
    // Builds the profiles, clicks through the row's buttons and checks the state reached; with no
    // profile the dialog opens in add mode, and Cancel there leaves it adding.
    void modes()
    {
        QFETCH(int, profiles);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, on);
        QFETCH(QString, message);
        QFETCH(QString, box);
        const auto list = makeProfiles(profiles);
        QCOMPARE(list.size(), profiles);
        frmUserProfiles dialog;
        for (const QString& c : clicks)
            dialog.findChild<QAbstractButton*>(c)->click();
        QCOMPARE(enabledButtons(&dialog), on);
        QCOMPARE(dialog.MessageText(), message);
        // When no box was shown the expected text is empty, which matches the rows whose box
        // column is empty.
        QCOMPARE(Boxes::shown().isEmpty() ? QString() : Boxes::Last(), box);
        // The confirmation box shows only while Delete asks for a password, so it is hidden in
        // every mode reached here.
        QVERIFY(Box(&dialog, "txtConfirmPassword")->isHidden());
        // Add mode starts with the firewall box ticked, an empty name, a creation date and the
        // default statistics and status texts; browsing shows the active profile, P2.
        if (on == kAddingOn) {
            QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Adding);
            QVERIFY(Child<QCheckBox>(&dialog, "chkBehindFirewall")->isChecked());
            QVERIFY(Box(&dialog, "txtUniqueUserName")->text().isEmpty());
            QVERIFY(!LabelText(&dialog, "lblDateCreated").isEmpty());
            QCOMPARE(LabelText(&dialog, "lblCurrentWorldRanking"), QStringLiteral("UnRanked"));
            QCOMPARE(LabelText(&dialog, "lblLastWorldRanking"), QStringLiteral("None"));
            QCOMPARE(LabelText(&dialog, "lblAvgMoveTime"), QStringLiteral("-"));
            QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Offline"));
        } else {
            QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Browsing);
            QCOMPARE(Box(&dialog, "txtUniqueUserName")->text(), QStringLiteral("P2"));
            QCOMPARE(Box(&dialog, "txtFirstName")->text(), QStringLiteral("First P2"));
            // The stored password never reaches a widget.
            QVERIFY(Box(&dialog, "txtPassword")->text().isEmpty());
        }
    }

    // Paging stops at both ends without a message; only the active profile
    // shows its status and address; statistics come from the main server.
    void paging()
    {
        const auto list = makeProfiles(3);
        QCOMPARE(list.size(), 3);
        gMyProfile->OnOffLineStatus = QStringLiteral("Online");
        gMyProfile->CurrentIPAddress = QStringLiteral("10.1.2.3");
        // Gives P1's row its statistics through direct SQL; the returned row count must be 1, so
        // the update reached exactly P1's row.
        QVERIFY(hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentWorldRanking = 7, MatchesPlayed = "
                                               "12, AvgMatchTime = '00:10:00', AvgPieceKills = 2.5 WHERE UniqueID = ?"),
                                {list[0]->UniqueID}) == 1);
        frmUserProfiles dialog;
        // Counts every MessageDisplayed emission, so a click that emits nothing leaves the count
        // unchanged.
        QSignalSpy lines(&dialog, &frmUserProfiles::MessageDisplayed);
        QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Online"));
        QCOMPARE(LabelText(&dialog, "lblCurrentIPAddress"), QStringLiteral("10.1.2.3"));

        // Previous from P2 goes to P1, an inactive profile, so its status reads Offline and its
        // address "-", while its statistics are the values just written to its row.
        Click(&dialog, "picPrevious");
        QCOMPARE(dialog.MessageText(), QStringLiteral("Profile 1"));
        QCOMPARE(Box(&dialog, "txtUniqueUserName")->text(), QStringLiteral("P1"));
        QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Offline"));
        QCOMPARE(LabelText(&dialog, "lblCurrentIPAddress"), QStringLiteral("-"));
        QCOMPARE(LabelText(&dialog, "lblCurrentWorldRanking"), QStringLiteral("7"));
        QCOMPARE(LabelText(&dialog, "lblMatchesPlayed"), QStringLiteral("12"));
        QCOMPARE(LabelText(&dialog, "lblAvgMatchTime"), QStringLiteral("00:10:00"));
        QCOMPARE(LabelText(&dialog, "lblAvgPieceKills"), QStringLiteral("2.5"));
        // Taken at the first profile, so a further Previous that emits no line leaves the count
        // equal.
        const int shown = int(lines.size());
        Click(&dialog, "picPrevious");
        QCOMPARE(int(lines.size()), shown);

        Click(&dialog, "picNext");
        Click(&dialog, "picNext");
        QCOMPARE(dialog.MessageText(), QStringLiteral("Profile 3"));
        const int atEnd = int(lines.size());
        Click(&dialog, "picNext");
        QCOMPARE(int(lines.size()), atEnd);
        // Two Next clicks from P1 reach P3; the third emits nothing and P3 stays on display.
        QCOMPARE(dialog.DisplayedProfile(), list[2]);

        // A profile whose statistics cannot be read shows the defaults; the
        // caller's line replaces the notice.
        QVERIFY(hvtest::DeleteRow(list[0]->UniqueID));
        Click(&dialog, "picPrevious");
        Click(&dialog, "picPrevious");
        // From P3 two Previous clicks reach P1: the last line but one is the notice that its
        // statistics could not be read, and the last is "Profile 1", which the message line keeps.
        QCOMPARE(lines.at(lines.size() - 2).at(0).toString(),
                 QStringLiteral("Unable to retrieve Rank and Stats for P1."));
        QCOMPARE(dialog.MessageText(), QStringLiteral("Profile 1"));
        QCOMPARE(LabelText(&dialog, "lblCurrentWorldRanking"), QStringLiteral("UnRanked"));
        QCOMPARE(LabelText(&dialog, "lblAvgMatchTime"), QStringLiteral("-"));
        // No wait cursor is left once the failed read is over.
        QVERIFY(!QApplication::overrideCursor());
    }

    // Opened again after Exit, the dialog shows the active profile.
    void reopenShowsActive()
    {
        QCOMPARE(makeProfiles(3).size(), 3);
        // ShowProfileManager opens the dialog without blocking; OpenProfileManager returns the
        // window that is open.
        hv::ShowProfileManager(nullptr);
        QPointer<frmUserProfiles> first = hv::OpenProfileManager();
        QVERIFY(first);
        // Paging to P3 before Exit shows that reopening does not keep the page shown last.
        Click(first, "picNext");
        hv::ShowProfileManager(nullptr); // open already: the same window
        QCOMPARE(hv::OpenProfileManager(), first.data());
        Click(first, "imgExit");
        // A QPointer becomes null when its window is deleted; QTRY_VERIFY runs the event loop
        // until then, so Exit must lead to the window's deletion and not only hide it.
        QTRY_VERIFY(!first);
        hv::ShowProfileManager(nullptr);
        QVERIFY(hv::OpenProfileManager());
        QCOMPARE(hv::OpenProfileManager()->DisplayedProfile(), gMyProfile);
        hv::OpenProfileManager()->close();
    }

    // ------------------------------------------------------------ Save

    void save_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::addColumn<QString>("message");
        // Rows give the four typed fields, the name expected to be stored (empty for a refusal)
        // and the message line. Names are refused for slash, backslash, the separator character,
        // control characters, "." and ".."; other fields for the separator or a line break. Blanks
        // around the name and the address are trimmed, so "  Carl  " is stored as "Carl".
        const QString saved = QStringLiteral("The new profile for %1 has been saved successfully.");
        QTest::newRow("plain") << "Alice" << "s3cret" << "a@b.org" << "Al" << "Alice" << saved.arg("Alice");
        QTest::newRow("quote") << "O'Brien" << "pw" << "o@b.org" << "" << "O'Brien" << saved.arg("O'Brien");
        QTest::newRow("blanks around") << "  Carl  " << " pw " << " c@d.org " << "" << "Carl" << saved.arg("Carl");
        QTest::newRow("named like the profiles file") << "profiles" << "pw" << "p@q.org" << "" << "profiles"
                                                      << saved.arg("profiles");
        QTest::newRow("blank name") << "   " << "pw" << "a@b" << "" << "" << "Please enter a User Name up to 30 chrs.";
        QTest::newRow("blank password") << "Dana" << "  " << "a@b" << "" << "" << "Please enter a Password up to 10 chrs.";
        QTest::newRow("blank email") << "Dana" << "pw" << " " << "" << "" << "Please enter an email address.";
        QTest::newRow("slash") << "a/b" << "pw" << "a@b" << "" << "" << hv::UserNameRefusedText();
        QTest::newRow("backslash") << "a\\b" << "pw" << "a@b" << "" << "" << hv::UserNameRefusedText();
        QTest::newRow("separator") << QString::fromUtf8("a\u00ABb") << "pw" << "a@b" << "" << ""
                                   << hv::UserNameRefusedText();
        QTest::newRow("control character") << "a\x01z" << "pw" << "a@b" << "" << "" << hv::UserNameRefusedText();
        QTest::newRow("dot dot") << ".." << "pw" << "a@b" << "" << "" << hv::UserNameRefusedText();
        QTest::newRow("dot") << "." << "pw" << "a@b" << "" << "" << hv::UserNameRefusedText();
        QTest::newRow("separator in a field") << "Eve" << "pw" << "a@b" << QString::fromUtf8("x\u00ABy") << ""
                                              << hv::FieldRefusedText();
        QTest::newRow("line break in a field") << "Eve" << "pw" << "a@b" << "x\ny" << "" << hv::FieldRefusedText();
        // The address is stored as typed: only the mail sender asks for a plain one.
        QTest::newRow("address with a bracket") << "Eve" << "pw" << "a@b>" << "" << "Eve" << saved.arg("Eve");
        QTest::newRow("two addresses") << "Eve" << "pw" << "a@b,c@d" << "" << "Eve" << saved.arg("Eve");
        QTest::newRow("blank inside the address") << "Eve" << "pw" << "a b@c" << "" << "Eve" << saved.arg("Eve");
        QTest::newRow("no @") << "Eve" << "pw" << "alice" << "" << "Eve" << saved.arg("Eve");
    }
    // Fills the form and clicks Save in the add mode the dialog opens in when no profile exists;
    // every outcome goes to the message line and never to a box, and no wait cursor stays.
    void save()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QString, firstName);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        frmUserProfiles dialog;
        fillForm(&dialog, name, password, email);
        Box(&dialog, "txtFirstName")->setText(firstName);
        Click(&dialog, "imgSave");
        QCOMPARE(dialog.MessageText(), message);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(Boxes::shown().size(), 0);

        // A refusal keeps add mode and the name as typed, blanks included, and writes nothing: no
        // server row, a profiles file with no bytes and no active profile.
        if (stored.isEmpty()) {
            QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Adding);
            QCOMPARE(Box(&dialog, "txtUniqueUserName")->text(), name); // what was typed stays
            QCOMPARE(rowCount(), 0);
            QCOMPARE(fileBytes(profilesFile()), QByteArray());
            QVERIFY(!gMyProfile);
            return;
        }
        // The first profile saved becomes the active one.
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Browsing);
        QCOMPARE(gUserProfiles->Profiles().size(), 1);
        const hv::UserProfilePtr p = gUserProfiles->Profiles().first();
        QCOMPARE(gMyProfile, p);
        QCOMPARE(dialog.DisplayedProfile(), p);
        QCOMPARE(p->UniqueUserName, stored);
        QCOMPARE(p->Email1, email.trimmed());
        QVERIFY(hv::IsGUIDText(p->UniqueID));
        // Exactly one row carries the stored name.
        QCOMPARE(hvtest::RowsNamed(stored), 1);
        // Only verifiers are kept, on the server and in the profile line.
        const QString column = hvtest::RowValue(p->UniqueID, QStringLiteral("Password")).toString();
        QVERIFY(hv::IsPasswordVerifier(column));
        QVERIFY(hv::CheckPassword(column, password));
        const auto inFile = hvtest::ProfilesInFile(profilesFile());
        QCOMPARE(inFile.size(), 1);
        QVERIFY(hv::IsPasswordVerifier(inFile.first().Password));
        QVERIFY(hv::CheckPassword(inFile.first().Password, password));
        // The password box is emptied after a successful Save.
        QVERIFY(Box(&dialog, "txtPassword")->text().isEmpty());
        // The creation date's text ends in "Z", the marker of a UTC time.
        QCOMPARE(hv::DateCreatedText(p->DateCreated).right(1), QStringLiteral("Z"));
    }

    // The second address is stored as typed (blanks around it aside), on
    // Save and on Update.
    void secondAddressIsStoredAsTyped()
    {
        frmUserProfiles dialog;
        // Save trims only the outer blanks of the second address and keeps the comma list inside
        // it; Update then stores an address with a display name in Email1, in memory and in the
        // row alike.
        fillForm(&dialog, QStringLiteral("Eve"), QStringLiteral("pw"), QStringLiteral("eve@example.org"));
        Box(&dialog, "txtEmail2")->setText(QStringLiteral(" a@b.org, c@d.org "));
        Click(&dialog, "imgSave");
        QCOMPARE(dialog.MessageText(), QStringLiteral("The new profile for Eve has been saved successfully."));
        QCOMPARE(gMyProfile->Email2, QStringLiteral("a@b.org, c@d.org"));
        Box(&dialog, "txtEmail1")->setText(QStringLiteral("Eve <eve@example.org>"));
        Click(&dialog, "imgUpdate");
        QCOMPARE(dialog.MessageText(), QStringLiteral("The profile for Eve has been updated successfully."));
        QCOMPARE(gMyProfile->Email1, QStringLiteral("Eve <eve@example.org>"));
        QCOMPARE(hvtest::RowValue(gMyProfile->UniqueID, QStringLiteral("Email1")).toString(),
                 QStringLiteral("Eve <eve@example.org>"));
    }

    // "bob" taken, "Bob" is refused: add mode and the form stay.
    void takenNameRegardlessOfCase()
    {
        gMyProfile = hvtest::AddLocalProfile(QStringLiteral("bob"));
        QVERIFY(gMyProfile);
        frmUserProfiles dialog;
        Click(&dialog, "imgAddNew");
        fillForm(&dialog, QStringLiteral("Bob"), QStringLiteral("pw"), QStringLiteral("b@c"));
        Click(&dialog, "imgSave");
        QCOMPARE(dialog.MessageText(),
                 QStringLiteral("The User Name you have selected is already taken.  Please select another."));
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Adding);
        QCOMPARE(enabledButtons(&dialog), kAddingOn);
        QCOMPARE(Box(&dialog, "txtUniqueUserName")->text(), QStringLiteral("Bob"));
        QCOMPARE(Box(&dialog, "txtEmail1")->text(), QStringLiteral("b@c"));
        // No row was written for the refused name.
        QCOMPARE(hvtest::RowsNamed(QStringLiteral("Bob")), 0);
        QCOMPARE(gUserProfiles->Profiles().size(), 1);
        QVERIFY(!QApplication::overrideCursor());
    }

    // The main server refuses the insert: nothing is kept, the file stays byte
    // for byte, and the form can be saved again once the cause is gone.
    void failedInsertKeepsFile()
    {
        gMyProfile = hvtest::AddLocalProfile(QStringLiteral("Keeper"));
        QVERIFY(gMyProfile);
#if defined(HV_TEST_ENGINE_POSTGRESQL)
        QVERIFY(hvtest::ExecDirect(QStringLiteral(
            "CREATE OR REPLACE FUNCTION hv_refuse_insert() RETURNS trigger AS $$ BEGIN "
            "IF NEW.UniqueUserName = 'FailMe' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
            "LANGUAGE plpgsql")));
        QVERIFY(hvtest::ExecDirect(QStringLiteral("CREATE TRIGGER hv_refuse BEFORE INSERT ON T_HVUSERPROFILES "
                                                  "FOR EACH ROW EXECUTE FUNCTION hv_refuse_insert()")));
#else
        QVERIFY(hvtest::ExecDirect(QStringLiteral("CREATE TRIGGER hv_refuse BEFORE INSERT ON T_HVUSERPROFILES "
                                                  "WHEN NEW.UniqueUserName = 'FailMe' "
                                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
#endif
        const QByteArray before = fileBytes(profilesFile());
        frmUserProfiles dialog;
        Click(&dialog, "imgAddNew");
        fillForm(&dialog, QStringLiteral("FailMe"), QStringLiteral("pw"), QStringLiteral("f@m"));
        Click(&dialog, "imgSave");
        // The trigger is dropped before any check, so a failing check cannot leave it in the
        // shared server; PostgreSQL's DROP TRIGGER must also name the table.
        QVERIFY(hvtest::ExecDirect(QStringLiteral("DROP TRIGGER hv_refuse")
#if defined(HV_TEST_ENGINE_POSTGRESQL)
                                   + QStringLiteral(" ON T_HVUSERPROFILES")
#endif
                                       ));
        QCOMPARE(dialog.MessageText(), QStringLiteral("The new profile could not be saved. "));
        // The profiles file is unchanged byte for byte, and the profile list and the active
        // profile are as before.
        QCOMPARE(fileBytes(profilesFile()), before);
        QCOMPARE(gUserProfiles->Profiles().size(), 1);
        QCOMPARE(gMyProfile->UniqueUserName, QStringLiteral("Keeper"));
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Adding);
        QCOMPARE(Box(&dialog, "txtUniqueUserName")->text(), QStringLiteral("FailMe"));

        // With the trigger gone the same form saves at once, without being typed again.
        Click(&dialog, "imgSave");
        QCOMPARE(dialog.MessageText(), QStringLiteral("The new profile for FailMe has been saved successfully."));
        QCOMPARE(gUserProfiles->Profiles().size(), 2);
        QCOMPARE(gMyProfile->UniqueUserName, QStringLiteral("Keeper")); // an active profile stays active
    }

    // While Save waits for the main server every command is off and further
    // clicks do nothing; when the name check then fails, the dialog is back in
    // add mode with the form as typed, and the dialog could not be closed
    // under the command.
    void saveWaitsBusy()
    {
        frmUserProfiles dialog;
        dialog.show();
        fillForm(&dialog, QStringLiteral("Uma"), QStringLiteral("pw"), QStringLiteral("u@m"));
        QStringList seen;
        // The wait function runs while Save waits for the server: it records the mode and button
        // list, then tries Save by button and by command and closes the dialog. "busy:" with
        // nothing after it means Busy mode with every button and command off, since joining an
        // empty list gives an empty string.
        hv::SetWaitFunction(hv::WaitKind::Server, [&](int) {
            seen << (dialog.CurrentMode() == frmUserProfiles::Mode::Busy ? QStringLiteral("busy:") : QStringLiteral("?:"))
                        + enabledButtons(&dialog).join(QLatin1Char(','));
            Click(&dialog, "imgSave");
            dialog.findChild<QAction*>(QStringLiteral("cmdSave"))->trigger();
            dialog.close();
        });
        // With the server unreachable the name check fails; short waits and the engine are
        // restored right after the click, before the checks.
        hvtest::MainServerFixture::UseUnreachableServer();
        Click(&dialog, "imgSave");
        hvtest::MainServerFixture::InstallShortWaits();
        hvtest::MainServerFixture::UseEngine();
        QVERIFY(!seen.isEmpty());
        for (const QString& state : std::as_const(seen))
            QCOMPARE(state, QStringLiteral("busy:"));
        QCOMPARE(Boxes::Count(hv::BoxKind::Critical), 1); // one failed name check, no second one
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Adding);
        QCOMPARE(enabledButtons(&dialog), kAddingOn);
        QCOMPARE(Box(&dialog, "txtUniqueUserName")->text(), QStringLiteral("Uma"));
        QVERIFY(dialog.isVisible()); // closing was refused while Save was at work
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(rowCount(), 0);
    }

    // ------------------------------------------------------------ Delete

    void deleteAsksForThePassword()
    {
        const auto list = makeProfiles(3);
        QCOMPARE(list.size(), 3);
        const hv::UserProfilePtr victim = list[2];
        // A contact file for P3 is written so the test can see Delete remove it.
        const QString contacts = hv::ContactFilePath(victim->UniqueUserName);
        {
            QFile f(contacts);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("contact\r\n");
        }
        frmUserProfiles dialog;
        QLineEdit* confirm = Box(&dialog, "txtConfirmPassword");
        const QString ask = QStringLiteral("Please supply the correct password for this profile and click 'Delete'.");

        Click(&dialog, "imgDelete"); // the active profile
        QCOMPARE(dialog.MessageText(), QStringLiteral("The profile you are trying to delete is currently ACTIVE.  "
                                                      "To delete a profile, it must be INACTIVE."));
        QVERIFY(confirm->isHidden());

        // Next from P2 shows P3; the first Delete only asks for the password and shows the
        // confirmation box.
        Click(&dialog, "picNext");
        Click(&dialog, "imgDelete");
        QCOMPARE(dialog.MessageText(), ask);
        QVERIFY(!confirm->isHidden());
        // The same text in both boxes proves nothing.
        Box(&dialog, "txtPassword")->setText(QStringLiteral("same"));
        confirm->setText(QStringLiteral("same"));
        Click(&dialog, "imgDelete");
        QCOMPARE(dialog.MessageText(), ask);
        QCOMPARE(gUserProfiles->Profiles().size(), 3);
        // Leaving the question empties the box.
        Click(&dialog, "imgAddNew");
        Click(&dialog, "imgCancel");
        QVERIFY(confirm->isHidden());
        QVERIFY(confirm->text().isEmpty());

        // After Cancel the Delete command asks again; the second time, with P3's password "pw-P3"
        // in the confirmation box, it deletes.
        dialog.findChild<QAction*>(QStringLiteral("cmdDelete"))->trigger();
        QCOMPARE(dialog.MessageText(), ask);
        confirm->setText(QStringLiteral("pw-P3"));
        dialog.findChild<QAction*>(QStringLiteral("cmdDelete"))->trigger();
        // P3 leaves the list, the profiles file and the server, its contact file goes, and the
        // dialog shows P1 in browsing with the box hidden and empty.
        QCOMPARE(hvtest::UserNames(gUserProfiles->Profiles()), (QStringList{"P1", "P2"}));
        QCOMPARE(hvtest::UserNamesInFile(profilesFile()), (QStringList{"P1", "P2"}));
        QCOMPARE(hvtest::RowsNamed(QStringLiteral("P3")), 0);
        QVERIFY(!QFile::exists(contacts));
        QCOMPARE(dialog.MessageText(), QStringLiteral("Profile 1"));
        QCOMPARE(dialog.DisplayedProfile(), list[0]);
        QVERIFY(confirm->isHidden());
        QVERIFY(confirm->text().isEmpty());
        QCOMPARE(enabledButtons(&dialog), kBrowsingOn);
    }

    // The row is already gone: the profile leaves this machine and the line says so.
    void deleteReportsServerFailure()
    {
        const auto list = makeProfiles(2);
        QCOMPARE(list.size(), 2);
        QVERIFY(hvtest::DeleteRow(list[0]->UniqueID));
        frmUserProfiles dialog;
        // Previous from P2 reaches P1, whose row was deleted beforehand; the first Delete asks,
        // the second deletes with P1's password.
        Click(&dialog, "picPrevious");
        Click(&dialog, "imgDelete");
        Box(&dialog, "txtConfirmPassword")->setText(QStringLiteral("pw-P1"));
        Click(&dialog, "imgDelete");
        // The profile leaves the local list even though the server delete fails; the message is
        // compared with its trailing space.
        QCOMPARE(gUserProfiles->Profiles().size(), 1);
        QCOMPARE(dialog.MessageText(), QStringLiteral("The profile was removed from this machine, but could not be "
                                                      "deleted from the Main Server. "));
    }

    // ------------------------------------------------------------ Update

    // An inactive profile on display takes the form; the active one is untouched.
    void updateWritesTheDisplayedProfile()
    {
        const auto list = makeProfiles(3);
        QCOMPARE(list.size(), 3);
        frmUserProfiles dialog;
        // Next from P2 shows P3, so Update writes P3 while the active P2 keeps its first name in
        // memory and in its row.
        Click(&dialog, "picNext");
        Box(&dialog, "txtFirstName")->setText(QStringLiteral("Changed"));
        Click(&dialog, "imgUpdate");
        QCOMPARE(dialog.MessageText(), QStringLiteral("The profile for P3 has been updated successfully."));
        QCOMPARE(list[2]->FirstName, QStringLiteral("Changed"));
        QCOMPARE(hvtest::RowValue(list[2]->UniqueID, QStringLiteral("FirstName")).toString(), QStringLiteral("Changed"));
        QCOMPARE(gMyProfile->FirstName, QStringLiteral("First P2"));
        QCOMPARE(hvtest::RowValue(list[1]->UniqueID, QStringLiteral("FirstName")).toString(),
                 QStringLiteral("First P2"));
        QCOMPARE(dialog.DisplayedProfile(), list[2]);
        // The empty password box kept the stored password.
        QVERIFY(list[2]->PasswordMatches(QStringLiteral("pw-P3")));
        QCOMPARE(enabledButtons(&dialog), kBrowsingOn);

        // A typed password replaces the stored one in the profile and in the row.
        Box(&dialog, "txtPassword")->setText(QStringLiteral("new-pw"));
        Click(&dialog, "imgUpdate");
        QVERIFY(list[2]->PasswordMatches(QStringLiteral("new-pw")));
        QVERIFY(hv::CheckPassword(hvtest::RowValue(list[2]->UniqueID, QStringLiteral("Password")).toString(),
                              QStringLiteral("new-pw")));
    }

    // Update with a changed Firewall/Router box takes the active profile's
    // address afresh and writes it to the row: the listen address without a
    // firewall, the echo's reply (or else the picker's choice) with one. An
    // unchanged box leaves the address alone and asks no echo.
    void updateTakesTheAddressAfresh_data()
    {
        QTest::addColumn<bool>("firewallBefore");
        QTest::addColumn<bool>("clickBox");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected"); // "listen": the listen address
        QTest::addColumn<int>("echoConnections");
        QTest::newRow("firewall cleared") << true << true << QByteArray("203.0.113.8\n") << "listen" << 0;
        QTest::newRow("firewall ticked, echo answers") << false << true << QByteArray("203.0.113.8\n") << "203.0.113.8" << 1;
        QTest::newRow("firewall ticked, no reply") << false << true << QByteArray() << "192.0.2.44" << 1;
        QTest::newRow("unchanged") << true << false << QByteArray("203.0.113.8\n") << "192.0.2.1" << 0;
    }
    void updateTakesTheAddressAfresh()
    {
        QFETCH(bool, firewallBefore);
        QFETCH(bool, clickBox);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QFETCH(int, echoConnections);
        // Saved as the listen setting; the row value "listen" is then replaced by this address.
        const QString listen = QStringLiteral("127.0.45.77");
        hv::SaveSetting(hv::setting::NetworkListenAddress, listen);
        if (expected == QLatin1String("listen"))
            expected = listen;
        QTcpServer echo;
        QVERIFY(echo.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        // Each accepted connection counts once and gets the row's reply; an empty reply writes
        // nothing.
        connect(&echo, &QTcpServer::newConnection, &echo, [&] {
            while (QTcpSocket* socket = echo.nextPendingConnection()) {
                ++connections;
                socket->write(reply);
            }
        });
        hv::SaveSetting(hv::setting::MainServerEchoHost, QStringLiteral("127.0.0.1"));
        hv::SaveSetting(hv::setting::MainServerEchoPort, echo.serverPort());
        // The wait function runs the event loop 30 ms at a time, so the QTcpServer in this thread
        // can accept and answer while the program waits for the echo.
        hv::SetWaitFunction(hv::WaitKind::Server, [](int) { QTest::qWait(30); });
        int pickerCalls = 0;
        hv::SetAddressPicker([&] {
            ++pickerCalls;
            gMyProfile->CurrentIPAddress = QStringLiteral("192.0.2.44");
        });

        const auto list = makeProfiles(1);
        QCOMPARE(list.size(), 1);
        gMyProfile->BehindFirewall = firewallBefore;
        gMyProfile->CurrentIPAddress = QStringLiteral("192.0.2.1");
        // The starting firewall flag and address are written to the row first, so the row's state
        // before Update is known.
        QVERIFY(gMyProfile->Update_TheMainServer());
        frmUserProfiles dialog;
        QCOMPARE(Child<QCheckBox>(&dialog, "chkBehindFirewall")->isChecked(), firewallBefore);
        if (clickBox)
            Child<QCheckBox>(&dialog, "chkBehindFirewall")->click();
        Click(&dialog, "imgUpdate");
        // The picker is removed and short waits are restored before the checks.
        hv::SetAddressPicker({});
        hvtest::MainServerFixture::InstallShortWaits();
        QCOMPARE(dialog.MessageText(), QStringLiteral("The profile for P1 has been updated successfully."));
        // The flag flips only when the box is clicked: true and clicked gives false, true and not
        // clicked stays true.
        QCOMPARE(gMyProfile->BehindFirewall, firewallBefore != clickBox);
        QCOMPARE(gMyProfile->CurrentIPAddress, expected);
        QCOMPARE(hvtest::RowValue(gMyProfile->UniqueID, QStringLiteral("CurrentIPAddress")).toString(), expected);
        QCOMPARE(connections, echoConnections);
        // Only the no-reply row calls the picker.
        QCOMPARE(pickerCalls, expected == QLatin1String("192.0.2.44") ? 1 : 0);
    }

    void renameKeepsContacts_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("message");
        QTest::newRow("new name") << "Pam" << "The profile for Pam has been updated successfully.";
        QTest::newRow("letter case only") << "p2" << "The profile for p2 has been updated successfully.";
        // "ZED" differs only in case from the seeded Zed and is refused, while "p2" differs only
        // in case from the profile's own name P2 and is allowed.
        QTest::newRow("another player's name")
            << "ZED" << "The User Name you have selected is already taken.  Please select another.";
    }
    void renameKeepsContacts()
    {
        QFETCH(QString, newName);
        QFETCH(QString, message);
        // Zed is seeded on the server and added to P2's contact list, so P2's contact file has
        // bytes that must follow the rename.
        hvtest::SeedPlayer zed;
        zed.name = QStringLiteral("Zed");
        QVERIFY(hvtest::SeedRow(zed));
        QCOMPARE(makeProfiles(2).size(), 2);
        const QString oldFile = hv::ContactFilePath(QStringLiteral("P2"));
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(oldFile, surface().ListView1());
        QVERIFY(gContactList->AddContact(GetUserProfileFromMainServerFromUniqueID(zed.id), false));
        const QByteArray contacts = fileBytes(oldFile);

        frmUserProfiles dialog;
        Box(&dialog, "txtUniqueUserName")->setText(newName);
        Click(&dialog, "imgUpdate");
        QCOMPARE(dialog.MessageText(), message);
        const bool renamed = message.startsWith(QStringLiteral("The profile for"));
        // After a rename the contacts sit, byte for byte, in the file named after the new name,
        // the old file is gone and the contact list points at the new file; after a refusal
        // everything stays under P2.
        const QString expectedFile = hv::ContactFilePath(renamed ? newName : QStringLiteral("P2"));
        QCOMPARE(gMyProfile->UniqueUserName, renamed ? newName : QStringLiteral("P2"));
        QCOMPARE(fileBytes(expectedFile), contacts);
        QCOMPARE(QFile::exists(oldFile), !renamed);
        QCOMPARE(gContactList->fileName(), expectedFile);
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Browsing);
    }

    // A newcomer moved to another main server: the profile made on the old one
    // stays in the list (this server holds no row for it), and the profile
    // saved here has the same user name, so both name the one contact file.
    // Update of the new profile writes its row; deleting the old profile
    // leaves the new one's contacts alone.
    void afterServerMove_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("update after a server move") << "update";
        QTest::newRow("delete a profile sharing a user name") << "delete";
    }
    void afterServerMove()
    {
        QFETCH(QString, command);
        // Deleting old's row leaves it in the local list with no row on this server; moved then
        // gets its own row, with BehindFirewall set.
        const hv::UserProfilePtr old = hvtest::AddLocalProfile(QStringLiteral("dan"));
        QVERIFY(old);
        QVERIFY(hvtest::DeleteRow(old->UniqueID));
        const hv::UserProfilePtr moved = hvtest::AddLocalProfile(QStringLiteral("dan"));
        QVERIFY(moved);
        moved->BehindFirewall = true;
        QVERIFY(moved->Update_TheMainServer());
        gMyProfile = moved;
        hvtest::SeedPlayer bea;
        bea.name = QStringLiteral("bea");
        QVERIFY(hvtest::SeedRow(bea));
        // bea is added to the contact list of the name both profiles share, so the file has bytes
        // to watch.
        const QString contactFile = hv::ContactFilePath(QStringLiteral("dan"));
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(contactFile, surface().ListView1());
        QVERIFY(gContactList->AddContact(GetUserProfileFromMainServerFromUniqueID(bea.id), false));
        const QByteArray contacts = fileBytes(contactFile);
        QVERIFY(!contacts.isEmpty());

        frmUserProfiles dialog;
        QCOMPARE(dialog.DisplayedProfile(), moved);
        if (command == QLatin1String("update")) {
            // Clearing the ticked firewall box and changing the first name writes both to moved's
            // row; the profiles file still lists both dans, the second being moved.
            Child<QCheckBox>(&dialog, "chkBehindFirewall")->click();
            Box(&dialog, "txtFirstName")->setText(QStringLiteral("Daniel"));
            Click(&dialog, "imgUpdate");
            QCOMPARE(dialog.MessageText(), QStringLiteral("The profile for dan has been updated successfully."));
            QCOMPARE(hvtest::RowValue(moved->UniqueID, QStringLiteral("FirstName")).toString(),
                     QStringLiteral("Daniel"));
            QCOMPARE(hvtest::RowValue(moved->UniqueID, QStringLiteral("BehindFirewall")).toInt(), 0);
            QCOMPARE(hvtest::UserNamesInFile(profilesFile()), (QStringList{"dan", "dan"}));
            QCOMPARE(hvtest::ProfilesInFile(profilesFile()).at(1).FirstName, QStringLiteral("Daniel"));
        } else {
            // old comes before moved in the list, so Previous shows it; it is deleted with the
            // password "pw-dan".
            Click(&dialog, "picPrevious");
            QCOMPARE(dialog.DisplayedProfile(), old);
            Click(&dialog, "imgDelete");
            Box(&dialog, "txtConfirmPassword")->setText(QStringLiteral("pw-dan"));
            Click(&dialog, "imgDelete");
            QCOMPARE(gUserProfiles->Profiles(), QVector<hv::UserProfilePtr>{moved});
            QCOMPARE(hvtest::UserNamesInFile(profilesFile()), QStringList{"dan"});
            QCOMPARE(dialog.DisplayedProfile(), moved);
        }
        // In both rows the shared contact file keeps its bytes and the list its one contact, with
        // no box shown.
        QCOMPARE(fileBytes(contactFile), contacts);
        QCOMPARE(gContactList->Count(), 1);
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // A profile of another main server has the user name that a profile is
    // renamed from or to: the contact file named after it stays that
    // profile's. Renamed from a shared name, the profile takes a copy of the
    // list; renamed onto another's name, its own list stays under its old name.
    void renameBesideAProfileOfTheSameName_data()
    {
        QTest::addColumn<bool>("ontoOthers");
        QTest::newRow("rename a profile sharing its user name") << false;
        QTest::newRow("rename onto another profile's user name") << true;
    }
    void renameBesideAProfileOfTheSameName()
    {
        QFETCH(bool, ontoOthers);
        // other has no row here, as if made on another server; from and to decide which side of
        // the rename shares other's name: dan renamed to danny, or eve renamed to dan.
        const hv::UserProfilePtr other = hvtest::AddLocalProfile(QStringLiteral("dan"));
        QVERIFY(other);
        QVERIFY(hvtest::DeleteRow(other->UniqueID)); // its row is on the other server
        const QString from = ontoOthers ? QStringLiteral("eve") : QStringLiteral("dan");
        const QString to = ontoOthers ? QStringLiteral("dan") : QStringLiteral("danny");
        const hv::UserProfilePtr renamed = hvtest::AddLocalProfile(from);
        QVERIFY(renamed);
        gMyProfile = renamed;
        hvtest::SeedPlayer bea;
        bea.name = QStringLiteral("bea");
        QVERIFY(hvtest::SeedRow(bea));
        hvtest::SeedPlayer cy;
        cy.name = QStringLiteral("cy");
        QVERIFY(hvtest::SeedRow(cy));
        const QString othersFile = hv::ContactFilePath(QStringLiteral("dan"));
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(othersFile, surface().ListView1());
        QVERIFY(gContactList->AddContact(GetUserProfileFromMainServerFromUniqueID(bea.id), false));
        const QByteArray othersContacts = fileBytes(othersFile);
        QVERIFY(!othersContacts.isEmpty());
        const QString fromFile = hv::ContactFilePath(from);
        // Only eve gets a list of its own, holding cy; in the dan-to-danny row the renamed
        // profile's list is the shared dan file, holding bea.
        if (ontoOthers) { // the renamed profile's own list
            gContactList = std::make_shared<ContactList>();
            gContactList->Load(fromFile, surface().ListView1());
            QVERIFY(gContactList->AddContact(GetUserProfileFromMainServerFromUniqueID(cy.id), false));
        }
        const QByteArray ownContacts = fileBytes(fromFile);

        frmUserProfiles dialog;
        QCOMPARE(dialog.DisplayedProfile(), renamed);
        Box(&dialog, "txtUniqueUserName")->setText(to);
        Click(&dialog, "imgUpdate");
        QCOMPARE(dialog.MessageText(), QStringLiteral("The profile for %1 has been updated successfully.").arg(to));
        QCOMPARE(renamed->UniqueUserName, to);
        // other's file keeps its bytes in both rows: danny gets a copy of the dan list and the
        // contact list moves to the copy, while eve renamed to dan keeps its list in the eve file.
        QCOMPARE(fileBytes(othersFile), othersContacts);
        if (ontoOthers) {
            QCOMPARE(fileBytes(fromFile), ownContacts); // kept under the old name
            QCOMPARE(gContactList->fileName(), fromFile);
        } else {
            QCOMPARE(fileBytes(hv::ContactFilePath(to)), ownContacts);
            QCOMPARE(gContactList->fileName(), hv::ContactFilePath(to));
        }
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // ------------------------------------------------------------ Set current

    void setCurrentSwitchesProfiles()
    {
        const auto list = makeProfiles(2);
        QCOMPARE(list.size(), 2);
        // P2 is logged on first, so Set Current has a profile to log off.
        QVERIFY(gMyProfile->Logon_ToMainServer());
        QStringList activated;
        // The handler records the active profile's id each time a profile is activated.
        hv::AddProfileActivatedHandler([&] { activated << gMyProfile->UniqueID; });
        frmUserProfiles dialog;
        QSignalSpy lines(&dialog, &frmUserProfiles::MessageDisplayed);
        Click(&dialog, "picPrevious");
        Click(&dialog, "imgSetCurrent");
        // The spy counts lines from the Previous click on: three in all, the last two being P2's
        // log-off and then P1's log-on.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).at(0).toString(), QStringLiteral("Profile P2 succesfully logged off from Main Server."));
        QCOMPARE(lines.at(2).at(0).toString(), QStringLiteral("Profile P1 succesfully logged on to Main Server."));
        // P1 becomes active and online, P2 offline, the surface shows P1, the handler ran once,
        // P1's contact list is loaded and P1's id is saved as the profile to start with.
        QCOMPARE(gMyProfile, list[0]);
        QCOMPARE(hvtest::RowValue(list[1]->UniqueID, QStringLiteral("OnOffLineStatus")).toString(),
                 QStringLiteral("Offline"));
        QCOMPARE(hvtest::RowValue(list[0]->UniqueID, QStringLiteral("OnOffLineStatus")).toString(),
                 QStringLiteral("Online"));
        QCOMPARE(surface().caption, QStringLiteral("Halvoren - P1"));
        QCOMPARE(surface().status, QStringLiteral("Online"));
        QCOMPARE(activated, QStringList{list[0]->UniqueID});
        QVERIFY(gContactList);
        QCOMPARE(gContactList->fileName(), hv::ContactFilePath(QStringLiteral("P1")));
        QCOMPARE(hv::GetSettingText(hv::setting::StartupLastActiveUserProfile),
                 list[0]->UniqueID);
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Browsing);
        // The newly active profile's status and address show at once, not
        // the "Offline" of a profile that was not active when it was shown.
        QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Online"));
        QVERIFY(!list[0]->CurrentIPAddress.isEmpty());
        QCOMPARE(LabelText(&dialog, "lblCurrentIPAddress"), list[0]->CurrentIPAddress);
        // A status changed elsewhere shows when the dialog is next activated.
        QVERIFY(gMyProfile->SetStatus_AwaitingAChallenge());
        // RefreshPresence is called directly rather than by activating the window; it rereads the
        // active profile's status.
        dialog.RefreshPresence();
        QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Awaiting A Challenge"));
    }

    // The statistics the main server holds for a player it never ranked,
    // and an active profile that holds no status or address yet, show the
    // defaults rather than "0" or nothing.
    void freshProfileShowsDefaults()
    {
        frmUserProfiles dialog;
        fillForm(&dialog, QStringLiteral("Fresh"), QStringLiteral("pw"), QStringLiteral("f@x.org"));
        Child<QCheckBox>(&dialog, "chkBehindFirewall")->setChecked(false); // no echo needed to log on
        Click(&dialog, "imgSave");
        // The first profile saved becomes active and is the one on display.
        QCOMPARE(gMyProfile, dialog.DisplayedProfile());
        const QStringList expected = {QStringLiteral("UnRanked"), QStringLiteral("None"), QStringLiteral("0"),
                                      QStringLiteral("0"),        QStringLiteral("0"),    QStringLiteral("0"),
                                      QStringLiteral("0"),        QStringLiteral("-"),    QStringLiteral("-"),
                                      QStringLiteral("0"),        QStringLiteral("0"),    QStringLiteral("0")};
        QStringList shown;
        // StatisticFields gives the labels in the order of the expected list.
        for (const hv::StatisticField& f : hv::StatisticFields())
            shown << Child<QLabel>(&dialog, f.name)->text();
        QCOMPARE(shown, expected);
        QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Offline"));
        QCOMPARE(LabelText(&dialog, "lblCurrentIPAddress"), QStringLiteral("-"));
        // Once logged on, the dialog shows it.
        QVERIFY(gMyProfile->Logon_ToMainServer());
        dialog.RefreshPresence();
        QCOMPARE(LabelText(&dialog, "lblOnOffLineStatus"), QStringLiteral("Online"));
        QCOMPARE(LabelText(&dialog, "lblCurrentIPAddress"), gMyProfile->CurrentIPAddress);
    }

    void setCurrentRefused_data()
    {
        QTest::addColumn<bool>("match");
        QTest::addColumn<QString>("message");
        // "during a match" makes a Game object exist; "log-on fails" deletes P1's row, so P1
        // cannot log on.
        QTest::newRow("during a match") << true
                                        << "There is a Game in progress.  You must either complete the game or "
                                           "concede before changing the active profile.";
        QTest::newRow("log-on fails") << false << "Profile P1 could not log on to Main Server.";
    }
    // Nothing changes: the previous profile stays active and logged on.
    void setCurrentRefused()
    {
        QFETCH(bool, match);
        QFETCH(QString, message);
        const auto list = makeProfiles(2);
        QCOMPARE(list.size(), 2);
        QVERIFY(gMyProfile->Logon_ToMainServer());
        // The caption is set by hand so that it can be seen to stay.
        surface().caption = QStringLiteral("Halvoren - P2");
        int activations = 0;
        hv::AddProfileActivatedHandler([&] { ++activations; });
        if (match)
            gGame = std::make_shared<Game>();
        else
            QVERIFY(hvtest::DeleteRow(list[0]->UniqueID));
        frmUserProfiles dialog;
        Click(&dialog, "picPrevious");
        Click(&dialog, "imgSetCurrent");
        // The game is dropped right after the click, before the checks.
        gGame.reset();
        QCOMPARE(dialog.MessageText(), message);
        // P2 stays active and online, no handler ran and no contact list was loaded.
        QCOMPARE(gMyProfile, list[1]);
        QCOMPARE(hvtest::RowValue(list[1]->UniqueID, QStringLiteral("OnOffLineStatus")).toString(),
                 QStringLiteral("Online"));
        QCOMPARE(surface().caption, QStringLiteral("Halvoren - P2"));
        QCOMPARE(activations, 0);
        QVERIFY(!gContactList);
    }

    // A profile named like the profiles file keeps its contacts elsewhere.
    void profileNamedProfiles()
    {
        gMyProfile = hvtest::AddLocalProfile(QStringLiteral("Other"));
        frmUserProfiles dialog;
        Click(&dialog, "imgAddNew");
        fillForm(&dialog, QStringLiteral("profiles"), QStringLiteral("pw"), QStringLiteral("p@q"));
        // Cleared so that the log-on of Set Current needs no echo.
        Child<QCheckBox>(&dialog, "chkBehindFirewall")->setChecked(false);
        Click(&dialog, "imgSave");
        QCOMPARE(gUserProfiles->Profiles().size(), 2);
        // Set Current on the "profiles" profile that Save has just put on display.
        Click(&dialog, "imgSetCurrent");
        QCOMPARE(gMyProfile->UniqueUserName, QStringLiteral("profiles"));
        const QByteArray before = fileBytes(profilesFile());
        // The contact list's file differs from the profiles file, and writing it leaves the
        // profiles file's bytes and both of its entries in place.
        QVERIFY(gContactList->fileName() != profilesFile());
        QVERIFY(gContactList->Update());
        QCOMPARE(fileBytes(profilesFile()), before);
        QCOMPARE(hvtest::UserNamesInFile(profilesFile()), (QStringList{"Other", "profiles"}));
    }

    // ------------------------------------------------------------ keyboard, start-up

    void keyboard()
    {
        frmUserProfiles dialog;
        dialog.show();
        // Waits until the dialog is the active window before keys are sent.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        fillForm(&dialog, QStringLiteral("Kay"), QStringLiteral("pw"), QStringLiteral("k@y"));
        Child<QCheckBox>(&dialog, "chkBehindFirewall")->setChecked(false);
        QTest::keyClick(Box(&dialog, "txtEmail1"), Qt::Key_Return); // Save while adding
        QCOMPARE(dialog.MessageText(), QStringLiteral("The new profile for Kay has been saved successfully."));
        // Alt+A starts adding from browsing.
        QTest::keyClick(Box(&dialog, "txtEmail1"), Qt::Key_A, Qt::AltModifier);
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Adding);
        QTest::keyClick(Box(&dialog, "txtEmail1"), Qt::Key_Escape); // Cancel while adding
        QCOMPARE(dialog.CurrentMode(), frmUserProfiles::Mode::Browsing);
        QVERIFY(dialog.isVisible());
        Box(&dialog, "txtCity")->setText(QStringLiteral("Oslo"));
        QTest::keyClick(Box(&dialog, "txtCity"), Qt::Key_Return); // Update while browsing
        QCOMPARE(gMyProfile->City, QStringLiteral("Oslo"));
        QTest::keyClick(Box(&dialog, "txtCity"), Qt::Key_Escape); // Exit while browsing
        QVERIFY(!dialog.isVisible());
    }

    void startupWithoutSave()
    {
        // The callback runs inside the modal loop of ShowProfileManagerModal, finds the dialog in
        // add mode as no profile exists, and closes it without saving; the call then returns
        // false, shows the no-profile box and leaves no active profile.
        QTimer::singleShot(0, [] {
            QVERIFY(hv::OpenProfileManager());
            QCOMPARE(hv::OpenProfileManager()->CurrentMode(), frmUserProfiles::Mode::Adding);
            hv::OpenProfileManager()->close();
        });
        QVERIFY(!hv::ShowProfileManagerModal(nullptr));
        QCOMPARE(Boxes::Last(), hv::NoProfileSavedText());
        QVERIFY(!gMyProfile);
    }

    void startupWithSave()
    {
        // Saving Neo before closing makes the modal call return true with Neo active and no box
        // shown.
        QTimer::singleShot(0, [] {
            frmUserProfiles* dialog = hv::OpenProfileManager();
            fillForm(dialog, QStringLiteral("Neo"), QStringLiteral("pw"), QStringLiteral("n@o"));
            Click(dialog, "imgSave");
            dialog->close();
        });
        QVERIFY(hv::ShowProfileManagerModal(nullptr));
        QCOMPARE(gMyProfile->UniqueUserName, QStringLiteral("Neo"));
        QCOMPARE(Boxes::shown().size(), 0);
    }

    // ------------------------------------------------------------ looks

    void screens()
    {
        {
            // With no profile the dialog opens adding, at the size that ClientSize gives.
            frmUserProfiles dialog;
            dialog.show();
            QCOMPARE(dialog.size(), frmUserProfiles::ClientSize());
            QCOMPARE(hvtest::LayoutProblems(&dialog), QStringList());
            QVERIFY(hvtest::SaveScreenshot(&dialog, QStringLiteral("profile-manager-adding")));
        }
        const auto list = makeProfiles(3);
        QCOMPARE(list.size(), 3);
        // A long status and address are set on P2 and 150 wide letters typed into the additional
        // info box, so the layout checks meet long texts.
        gMyProfile->OnOffLineStatus = QStringLiteral("Awaiting A Challenge");
        gMyProfile->CurrentIPAddress = QStringLiteral("192.168.100.200");
        frmUserProfiles dialog;
        dialog.show();
        Click(&dialog, "imgAddNew");
        Click(&dialog, "imgCancel");
        Box(&dialog, "txtAdditionalInfo")->setText(QString(150, QLatin1Char('W')));
        QCOMPARE(hvtest::LayoutProblems(&dialog), QStringList());
        QVERIFY(hvtest::SaveScreenshot(&dialog, QStringLiteral("profile-manager-browsing")));
        // Delete on P3 shows the confirmation box, which the layout must also fit.
        Click(&dialog, "picNext");
        Click(&dialog, "imgDelete");
        QCOMPARE(hvtest::LayoutProblems(&dialog), QStringList());
        QVERIFY(hvtest::SaveScreenshot(&dialog, QStringLiteral("profile-manager-delete")));
        // Both firewall notices, the longest texts of the message line.
        Child<QCheckBox>(&dialog, "chkBehindFirewall")->click();
        QVERIFY(dialog.MessageText().startsWith(QStringLiteral("You have changed your Firewall setting.")));
        QCOMPARE(hvtest::LayoutProblems(&dialog), QStringList());
        Child<QCheckBox>(&dialog, "chkBehindFirewall")->click();
        QVERIFY(dialog.MessageText().startsWith(QStringLiteral("If you are unsure")));
        QCOMPARE(hvtest::LayoutProblems(&dialog), QStringList());
        QVERIFY(hvtest::SaveScreenshot(&dialog, QStringLiteral("profile-manager-firewall-notice")));
    }

    // Tab goes down the left column, through the boxes under it, then down
    // the right column; the confirmation box joins while it shows.
    void tabOrderFollowsLayout()
    {
        QVERIFY(hvtest::AddLocalProfile(QStringLiteral("P1")));
        QVERIFY(hvtest::AddLocalProfile(QStringLiteral("P2")));
        // P1 is made active, so the dialog opens on it and Next shows P2, the inactive profile
        // that Delete asks about.
        gMyProfile = gUserProfiles->Profiles().first();
        frmUserProfiles dialog;
        dialog.show();
        const QStringList left = {"txtUniqueUserName", "txtPassword", "txtFirstName", "txtLastName", "txtAge",
                                  "txtSex", "txtHomePage", "txtEmployment", "txtEmail1", "txtEmail2"};
        const QStringList right = {"txtCity", "txtStateProv", "txtCountry", "txtAdditionalInfo"};
        QCOMPARE(hvtest::TabOrder(&dialog), (left + QStringList{"chkBehindFirewall"} + right));
        Click(&dialog, "picNext");
        Click(&dialog, "imgDelete"); // asks for the password
        QVERIFY(Box(&dialog, "txtConfirmPassword")->isVisible());
        // (it has the focus, and Tab goes on from it)
        QCOMPARE(hvtest::TabOrder(&dialog), (QStringList{"txtConfirmPassword", "chkBehindFirewall"} + right + left));
    }
};

// The class is declared in this source file, so its meta-object code comes from the moc file
// included after this line.
HV_TEST_MAIN(TestProfileManager)
#include "test_profile_manager.moc"
