// The address picker: its texts and layout, what Select stores and refuses,
// and the modal window that the log-on's hook opens.
#include "GUID.h"
#include "IPEcho.h"
#include "MainServerFixture.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "modLookups.h"
#include "frmIPAddresses.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// kListed is added to the list by select itself, so a row to pick exists whatever addresses the
// machine has; kBefore is the address each test starts with, so a refused or abandoned pick can be
// seen to leave it unchanged.
const QString kListed = QStringLiteral("198.51.100.4");
const QString kBefore = QStringLiteral("10.9.9.9");
} // namespace

class TestIPAddresses : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Counts the profiles made in this run; init appends it to the user name (Walled1, Walled2,
    // ...) because every test's profile goes to the same main server, which is started once in
    // initTestCase.
    int m_users = 0;
    // Lies in the temporary directory that init makes afresh, so each test loads a profiles file
    // that no earlier test wrote.
    QString profilesFile() const { return m_dir->filePath(QStringLiteral("profiles.txt")); }

    // The address the main server holds for the active profile (the local
    // profiles file keeps no address).
    QString savedAddress() const
    {
        return GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(gMyProfile->UniqueID);
    }

private slots:
    // One main server is started here for all the tests of the class and stopped only in
    // cleanupTestCase, so the tests share it.
    void initTestCase() { HV_START_MAIN_SERVER(); }
    void cleanupTestCase() { hvtest::MainServerFixture::Stop(); }
    // Builds the state each test starts from: program state reset, a fresh directory and profile
    // list, and one active profile behind a firewall whose address is kBefore, added through
    // AddNew; if AddNew refuses, QVERIFY ends the test here.
    void init()
    {
        hvtest::ResetProgramState();
        // Assigning the new directory destroys the previous QTemporaryDir, which removes it
        // together with its files.
        m_dir = std::make_unique<QTemporaryDir>();
        gUserProfiles = std::make_shared<UserProfiles>();
        gUserProfiles->Load(profilesFile());
        gMyProfile = std::make_shared<UserProfile>();
        gMyProfile->UniqueID = CreateGUID();
        gMyProfile->UniqueUserName = QStringLiteral("Walled") + QString::number(++m_users); // names are unique
        gMyProfile->BehindFirewall = true;
        gMyProfile->CurrentIPAddress = kBefore;
        QVERIFY(gUserProfiles->AddNew(gMyProfile));
    }
    void cleanup() { hvtest::ResetProgramState(); }

    // Checks the fixed texts and the geometry: the height is fixed at 333 and the width may exceed
    // 185, with every offset below the frames moved by half the surplus. For a window 205 wide,
    // extra is 20, so Select sits at x 58 and the list's frame is 189 wide.
    void textsAndLayout()
    {
        frmIPAddresses w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Select IP Addresses"));
        // As drawn, widened so that the caption shows whole; what is under
        // the frames stays centred.
        QCOMPARE(w.height(), 333);
        QVERIFY(w.width() >= 185);
        const int extra = w.width() - 185;
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblMessage"))->text(),
                 QStringLiteral("If your IP Address is not in this list, please enter it, otherwise select from above."));
        QCOMPARE(w.cmdSelect()->text(), QStringLiteral("Select"));
        QCOMPARE(w.cmdSelect()->geometry(), QRect(48 + extra / 2, 304, 81, 25));
        QCOMPARE(w.Text2()->geometry(), QRect(32 + extra / 2, 272, 113, 27));
        QCOMPARE(w.Text2()->text(), QString());
        QCOMPARE(w.List1()->parentWidget()->geometry(), QRect(8, 48, 169 + extra, 161));
        QCOMPARE(qobject_cast<QGroupBox*>(w.List1()->parentWidget())->title(), QStringLiteral("IP Addresses:"));
        QCOMPARE(qobject_cast<QGroupBox*>(w.Text1()->parentWidget())->title(), QStringLiteral("Host name:"));
        QVERIFY(!w.Text1()->text().isEmpty());
        // The machine's own IPv4 addresses, never a loopback one.
        QStringList listed;
        // Rows are read in order, so the comparison also checks that the order MachineAddresses
        // gives is kept.
        for (int i = 0; i < w.List1()->count(); ++i)
            listed << w.List1()->item(i)->text();
        QCOMPARE(listed, frmIPAddresses::MachineAddresses());
        for (const QString& a : listed) {
            QVERIFY(!a.startsWith(QStringLiteral("127.")));
            QCOMPARE(QHostAddress(a).protocol(), QAbstractSocket::IPv4Protocol);
        }
        w.show();
        // Saves a picture of the shown window to the artifact directory; QVERIFY fails when the
        // file cannot be written.
        QVERIFY(w.grab().save(hvtest::ArtifactDir() + QStringLiteral("/frmIPAddresses.png")));
        // The caption shows whole in the title bar; every text fits; Tab
        // goes from top to bottom.
        QCOMPARE(hvtest::LayoutProblems(&w), QStringList());
        QCOMPARE(hvtest::TabOrder(&w), (QStringList{"Text1", "List1", "Text2", "cmdSelect"}));
    }

    // Each row gives the text typed into Text2, whether the last list row is selected, the address
    // expected to be stored, and the box text for a refusal. Typed text, once trimmed, wins over
    // the selection; text that trims to nothing falls back to the selection, and with no selection
    // either the click is refused; text that is not wholly an address is refused even with a row
    // selected, as "myhost" shows.
    void select_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("selectRow");
        QTest::addColumn<QString>("stored"); // empty: refused, nothing stored
        QTest::addColumn<QString>("note");
        QTest::newRow("selected row") << QString() << true << kListed << QString();
        QTest::newRow("typed wins over the selection") << QStringLiteral("192.0.2.7") << true << QStringLiteral("192.0.2.7") << QString();
        QTest::newRow("blanks around are trimmed") << QStringLiteral("  192.0.2.8 ") << false << QStringLiteral("192.0.2.8") << QString();
        QTest::newRow("blanks only keep the selection") << QStringLiteral("   ") << true << kListed << QString();
        QTest::newRow("IPv6") << QStringLiteral("2001:db8::5") << false << QStringLiteral("2001:db8::5") << QString();
        QTest::newRow("nothing") << QString() << false << QString()
                                 << QStringLiteral("Please select an IP address from the list or enter one.");
        QTest::newRow("blanks only, nothing selected") << QStringLiteral("  ") << false << QString()
                                                      << QStringLiteral("Please select an IP address from the list or enter one.");
        QTest::newRow("a word") << QStringLiteral("myhost") << true << QString()
                                << QStringLiteral("\"myhost\" is not an IP address.");
        QTest::newRow("address with more after it") << QStringLiteral("1.2.3.4; x") << false << QString()
                                                   << QStringLiteral("\"1.2.3.4; x\" is not an IP address.");
    }
    // Adds kListed as the last row and selects it by index count minus one, so the chosen row is
    // kListed whatever machine addresses were listed before it; then Select is clicked.
    void select()
    {
        QFETCH(QString, typed);
        QFETCH(bool, selectRow);
        QFETCH(QString, stored);
        QFETCH(QString, note);

        frmIPAddresses w;
        w.List1()->addItem(kListed);
        if (selectRow)
            w.List1()->setCurrentRow(w.List1()->count() - 1);
        w.Text2()->setText(typed);
        w.show();
        QTest::mouseClick(w.cmdSelect(), Qt::LeftButton);

        // A refusal shows the note in a box, keeps the window open with a Rejected result, and
        // changes neither the profile in memory nor its address on the main server; an accepted
        // pick shows no box, closes with Accepted and stores the address in both places.
        if (stored.isEmpty()) {
            QCOMPARE(hvtest::Boxes::Last(), note);
            QVERIFY(w.isVisible());
            QCOMPARE(w.result(), int(QDialog::Rejected));
            QCOMPARE(gMyProfile->CurrentIPAddress, kBefore);
            QCOMPARE(savedAddress(), kBefore);
        } else {
            QCOMPARE(hvtest::Boxes::shown().size(), 0);
            QVERIFY(!w.isVisible());
            QCOMPARE(w.result(), int(QDialog::Accepted));
            QCOMPARE(gMyProfile->CurrentIPAddress, stored);
            QCOMPARE(savedAddress(), stored);
        }
    }

    // The log-on's hook opens the window modally; closing it without Select
    // stores nothing.
    // Opened by the log-on with a note, the window shows it in a line under
    // Select, its own texts unchanged; opened without one, no such line.
    void noteOfTheLogon_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("log-on") << QStringLiteral(
            "The main server's IP-echo service (127.0.0.1:2000) did not answer: Connection refused.");
        QTest::newRow("menu") << QString();
    }
    // The singleShot(0) callback runs once the modal loop of ShowAddressPicker is running, reads
    // the note and message labels from the active modal window and closes it. shown starts as "(no
    // window)", so if no picker window is found neither row can pass; a missing lblNote yields an
    // empty text, which is what the "menu" row expects.
    void noteOfTheLogon()
    {
        QFETCH(QString, note);
        hv::InstallAddressPicker();
        QString shown = QStringLiteral("(no window)");
        QString message;
        bool inside = false;
        QTimer::singleShot(0, this, [&] {
            auto* w = qobject_cast<frmIPAddresses*>(QApplication::activeModalWidget());
            if (!w)
                return;
            const auto* label = w->findChild<QLabel*>(QStringLiteral("lblNote"));
            shown = label ? label->text() : QString();
            message = w->findChild<QLabel*>(QStringLiteral("lblMessage"))->text();
            // inside holds when there is no note label, or when the label lies within the window,
            // wholly below Select, and is at least as tall as its wrapped text needs at its width.
            inside = !label || (w->rect().contains(label->geometry()) &&
                                label->geometry().top() > w->cmdSelect()->geometry().bottom() &&
                                label->height() >= label->heightForWidth(label->width()));
            w->close();
        });
        // ShowAddressPicker returns true here although the window was closed without Select.
        QVERIFY(hv::ShowAddressPicker(note));
        QCOMPARE(shown, note);
        QCOMPARE(message, QStringLiteral(
                              "If your IP Address is not in this list, please enter it, otherwise select from above."));
        QVERIFY(inside);
        // The note handed to ShowAddressPicker is empty again once the call has returned.
        QVERIFY(hv::AddressPickerNote().isEmpty());
    }

    void hookOpensTheWindowModally_data()
    {
        QTest::addColumn<bool>("select");
        QTest::newRow("Select") << true;
        QTest::newRow("closed") << false;
    }
    void hookOpensTheWindowModally()
    {
        QFETCH(bool, select);
        hv::InstallAddressPicker();
        bool sawModal = false;
        QTimer::singleShot(0, this, [&] {
            auto* w = qobject_cast<frmIPAddresses*>(QApplication::activeModalWidget());
            sawModal = w != nullptr;
            if (!w)
                return;
            w->Text2()->setText(QStringLiteral("203.0.113.9"));
            if (select)
                w->cmdSelect()->click();
            else
                w->close();
        });
        QVERIFY(hv::ShowAddressPicker());
        QVERIFY(sawModal);
        const QString expected = select ? QStringLiteral("203.0.113.9") : kBefore;
        QCOMPARE(gMyProfile->CurrentIPAddress, expected);
        QCOMPARE(savedAddress(), expected);
    }
};

// The test class is declared in this source file, so its meta-object code comes from the moc file
// included after this line.
HV_TEST_MAIN(TestIPAddresses)
#include "test_ipaddresses.moc"
