// The main window's menu commands: saving the move list, the status entries,
// the sound switch, the address note, the About window and the web pages,
// on the real window offscreen with the embedded main server.
#include "Challenge.h"
#include "ContactList.h"
#include "GUID.h"
#include "Game.h"
#include "MainServerFixture.h"
#include "MenuCommands.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "Sound.h"
#include "AppReset.h"
#include "TestSupport.h"
#include "UrlOpener.h"
#include "UserProfile.h"
#include "ProfileManager.h"
#include "frmContacts.h"
#include "frmMain.h"
#include "frmUserProfiles.h"
#include "frmSplash.h"
#include "modChess.h"
#include "modLookups.h"
#include "Wait.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QtTest>

using hvtest::MainServerFixture;

namespace {

// Returns the whole file, or an empty array when the file cannot be opened, so a missing file
// compares as empty content instead of stopping the test.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The colour of the place the text stands in the box; invalid when it is not there.
QColor ColourOf(hv::RichTextBox* box, const QString& text)
{
    // QTextDocument::find gives a null cursor when the text is absent, which yields an invalid
    // QColor; otherwise the cursor holds the match, and charFormat reads the format at its
    // position, the end of the match, so the colour is that of its last character.
    const QTextCursor c = box->document()->find(text);
    return c.isNull() ? QColor() : c.charFormat().foreground().color();
}

} // namespace

// Each test drives the real frmMain offscreen; the members below are filled by the replacements
// that init installs for the save chooser, the sound wait and the URL opener, so no dialog, sound
// pause or browser is ever really used.
class TestMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> form;
    // What the replaced save chooser returns; an empty string stands for a cancelled dialog, as
    // the "cancelled" row of saveMoveListWritesNothing uses it.
    QString chosenFile;
    // Counts chooser calls since init, so a test can tell the dialog was never reached, for
    // example when no game is set.
    int chooserCalls = 0;
    QString chooserTitle;
    QString chooserSuggested;
    QString chooserFilter;
    QList<QUrl> opened;
    // The result the replaced opener reports; webPages runs with both values to see the line
    // written when a page does not open.
    bool pagesOpen = true; // what the opener reports
    // Counts calls of the sound wait, standing for a played sound without any real pause; status
    // expects exactly one per successful change.
    int soundWaits = 0;

    // QVERIFY2 inside a helper returns only from the helper: a missing entry fails the test and
    // the trigger is skipped, but the caller's next lines still run.
    void trigger(const char* entry)
    {
        QAction* action = form->MenuEntry(QLatin1String(entry));
        QVERIFY2(action, entry);
        action->trigger();
    }
    // The main window's dialogue box as plain text; the status and web tests search it for the
    // lines the commands write.
    QString dialogue() const { return form->RichTextBox1()->toPlainText(); }

    // The active profile, with its row on the main server.
    hv::UserProfilePtr seedProfile(const QString& status, bool behindFirewall = false)
    {
        // Writes a player row named Mira with the given status to the main server, with the
        // firewall field as "1" or "0", and returns nullptr when that fails. The profile then
        // takes the row's id, so the menu commands that act on gMyProfile find that row.
        hvtest::SeedPlayer p;
        p.name = QStringLiteral("Mira");
        p.status = status;
        p.firewall = behindFirewall ? QStringLiteral("1") : QStringLiteral("0");
        if (!hvtest::SeedRow(p))
            return nullptr;
        auto me = std::make_shared<UserProfile>();
        me->UniqueID = p.id;
        me->UniqueUserName = p.name;
        me->OnOffLineStatus = status;
        me->BehindFirewall = behindFirewall;
        gMyProfile = me;
        return me;
    }

private slots:
    // The embedded main server is started once for the whole class and stopped in cleanupTestCase;
    // init only clears its rows.
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
    }
    void cleanupTestCase() { MainServerFixture::Stop(); }

    // Order matters: the server and program state are cleared and all replacements installed
    // before frmMain is built, so the window and its commands see the replacements. The counters
    // are reset after construction, and gSoundsOn starts false, so only tests that turn it on
    // count a sound.
    void init()
    {
        hvtest::ClearMainServer();
        hvtest::ResetAppProgramState();
        hv::MenuCommands::SetSaveFileChooser(
            [this](QWidget*, const QString& title, const QString& suggested, const QString& filter) {
                ++chooserCalls;
                chooserTitle = title;
                chooserSuggested = suggested;
                chooserFilter = filter;
                return chosenFile;
            });
        // The device check always reports false here; status still counts its sound wait with this
        // in place.
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [this](int) { ++soundWaits; });
        hv::SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return pagesOpen;
        });
        form = std::make_unique<frmMain>();
        hv::mainSurface = form.get();
        form->InitializeGameBoard();
        chosenFile.clear();
        chooserCalls = 0;
        opened.clear();
        pagesOpen = true;
        soundWaits = 0;
        gSoundsOn = false;
    }
    // The game is released before the state is reset and the window destroyed, while the form it
    // was set up with still exists.
    void cleanup()
    {
        hv::ReleaseGame();
        hvtest::ResetAppProgramState();
        form.reset();
    }

    // The second row carries a non-ASCII letter, so the byte comparison below also checks that
    // rows are written as UTF-8.
    void saveMoveList_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("no rows") << QStringList();
        QTest::newRow("two rows") << QStringList({QStringLiteral("White: Pawn (E,2) to (E,4)"),
                                                  QStringLiteral("Black: Knight (G,8) to (F,6) ü")});
    }
    void saveMoveList()
    {
        QFETCH(QStringList, rows);
        // Set up with the engine first and Mira second; the expected name " Mira vs
        // HVGameEngine.txt" and the header "White - Mira vs. Black - HVGameEngine" show Mira is
        // taken as White.
        gGame = std::make_shared<Game>();
        gGame->InitSinglePlayer(QStringLiteral("HVGameEngine"), QStringLiteral("Mira"), QString(), QString(), nullptr,
                                form.get(), 1);
        for (const QString& row : rows)
            form->lsvMoveList()->Add(row);
        QTemporaryDir dir;
        chosenFile = dir.filePath(QStringLiteral("moves.txt"));
        {
            // The old content is longer than the new one, so any leftover bytes would show that
            // the file was not truncated.
            QFile old(chosenFile); // an existing file is replaced
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older and much longer content that must not survive the save\r\n");
        }
        // The times before and after the trigger bracket the save, so a date or minute change
        // during it still matches one of the two.
        const QDateTime before = QDateTime::currentDateTime();
        trigger("mMoveList");
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(chooserCalls, 1);
        QCOMPARE(chooserTitle, QStringLiteral("Save Move List"));
        // It starts in the documents folder, with a name from the date and
        // the players, and offers text files.
        const QFileInfo suggested(chooserSuggested);
        // Same rule as the expectation on the chooser's folder: documents, or home when documents
        // is unknown or does not exist.
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (documents.isEmpty() || !QDir(documents).exists())
            documents = QDir::homePath();
        QCOMPARE(suggested.absolutePath(), QDir(documents).absolutePath());
        QVERIFY2(suggested.fileName().endsWith(QStringLiteral(" Mira vs HVGameEngine.txt")), qPrintable(chooserSuggested));
        QVERIFY(suggested.fileName().startsWith(before.toString(QStringLiteral("yyyy-MM-dd")))
                || suggested.fileName().startsWith(after.toString(QStringLiteral("yyyy-MM-dd"))));
        QVERIFY(chooserFilter.startsWith(QStringLiteral("Text files (*.txt)")));

        const QByteArray bytes = ReadAll(chosenFile);
        // A break past position zero means the stamp line is not empty.
        const qsizetype firstBreak = bytes.indexOf("\r\n");
        QVERIFY(firstBreak > 0);
        // The first line is the local date and time when it was saved.
        const QString stamp = QString::fromUtf8(bytes.left(firstBreak));
        const QLocale locale = QLocale::system();
        // Builds the stamp as the system locale writes it: short date, a space, then the long time
        // format with every 't' (time zone) removed and trimmed; a format "h:mm:ss AP t" becomes
        // "h:mm:ss AP".
        auto text = [&](const QDateTime& t) {
            QString format = locale.timeFormat(QLocale::LongFormat);
            format.remove(QLatin1Char('t'));
            return locale.toString(t.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(t.time(), format.trimmed());
        };
        QVERIFY2(stamp == text(before) || stamp == text(after), qPrintable(stamp));
        // After the stamp come the players line, the " - Movelist - " line and a blank line, then
        // one CRLF-ended line per row; with no rows the file ends after the blank line.
        QByteArray expected = "White - Mira vs. Black - HVGameEngine\r\n - Movelist - \r\n\r\n";
        for (const QString& row : rows)
            expected += row.toUtf8() + "\r\n";
        // The +2 skips the CRLF that ends the stamp line.
        QCOMPARE(bytes.mid(firstBreak + 2), expected);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // Players' names come from the main server: in the suggested name they
    // can neither leave the folder nor hide the file.
    void suggestedMoveListName_data()
    {
        // Time 05:07:09 on 2026-03-04 gives the prefix "2026-03-04 0507", seconds dropped. Slashes
        // and backslashes turn into "_", "..." becomes "_", blanks around a name are trimmed and a
        // tab inside becomes "_", and a 60-letter name is cut to 40 letters.
        QTest::addColumn<QString>("white");
        QTest::addColumn<QString>("black");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Mira" << "HVGameEngine" << "2026-03-04 0507 Mira vs HVGameEngine.txt";
        QTest::newRow("folders") << "../../etc/passwd" << "a\\b" << "2026-03-04 0507 _.._etc_passwd vs a_b.txt";
        QTest::newRow("dots and blanks") << "..." << "  x\ty  " << "2026-03-04 0507 _ vs x_y.txt";
        QTest::newRow("long") << QString(60, QLatin1Char('n')) << "b"
                              << "2026-03-04 0507 " + QString(40, QLatin1Char('n')) + " vs b.txt";
    }
    void suggestedMoveListName()
    {
        QFETCH(QString, white);
        QFETCH(QString, black);
        QFETCH(QString, name);
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 7, 9));
        const QFileInfo path(hv::MenuCommands::SuggestedMoveListPath(when, white, black));
        QCOMPARE(path.fileName(), name);
        // Names with no special characters give the expected folder; equal folders prove that
        // hostile names never move the file elsewhere.
        const QFileInfo plain(hv::MenuCommands::SuggestedMoveListPath(when, QStringLiteral("a"), QStringLiteral("b")));
        QCOMPARE(path.absolutePath(), plain.absolutePath());
    }

    // Nothing is written without a match, when the dialog is cancelled, or
    // when the file cannot be written (then one error box tells so).
    void saveMoveListWritesNothing_data()
    {
        // Expected counts of chooser calls and critical boxes for each case; the directory must
        // stay empty in all three.
        QTest::addColumn<bool>("match");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("chooserCalls");
        QTest::addColumn<int>("errorBoxes");
        // Without a game there is no match, so the chooser is never reached.
        QTest::newRow("no match") << false << QStringLiteral("moves.txt") << 0 << 0;
        QTest::newRow("cancelled") << true << QString() << 1 << 0;
        // A path in a subfolder that does not exist cannot be written; one critical box names the
        // handler and a number.
        QTest::newRow("folder missing") << true << QStringLiteral("missing/moves.txt") << 1 << 1;
    }
    void saveMoveListWritesNothing()
    {
        QFETCH(bool, match);
        QFETCH(QString, choice);
        QFETCH(int, chooserCalls);
        QFETCH(int, errorBoxes);
        if (match) {
            gGame = std::make_shared<Game>();
            gGame->InitSinglePlayer(QStringLiteral("B"), QStringLiteral("W"), QString(), QString(), nullptr, form.get(), 1);
        }
        form->lsvMoveList()->Add(QStringLiteral("White: Pawn (E,2) to (E,4)"));
        QTemporaryDir dir;
        // An empty choice stays empty so the replaced chooser reports cancel; otherwise the path
        // lies in the temporary directory that is checked below.
        chosenFile = choice.isEmpty() ? QString() : dir.filePath(choice);
        trigger("mMoveList");
        // The fetched local shadows the member, hence this-> for the count the chooser stored.
        QCOMPARE(this->chooserCalls, chooserCalls);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), errorBoxes);
        if (errorBoxes)
            QVERIFY(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in frmMain - mMoveList_Click: 75 ")));
    }

    // Columns: the menu entry, the status before, the value expected in the server row and in the
    // profile, the label text, and the words in the dialogue line; the label and the row differ
    // for the waiting status.
    void status_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("words");
        QTest::newRow("online") << "mOnline" << "Awaiting A Challenge" << "Online" << "Online" << "Online";
        QTest::newRow("wait for challenge") << "mWaitForChallenge" << "Online" << "Awaiting A Challenge"
                                            << "Awaiting Challenge" << "Awaiting A Challenge";
    }
    void status()
    {
        QFETCH(QString, entry);
        QFETCH(QString, before);
        QFETCH(QString, row);
        QFETCH(QString, label);
        QFETCH(QString, words);
        // The profile starts in the other status, so each check below can only pass if the command
        // changed it.
        const hv::UserProfilePtr me = seedProfile(before);
        QVERIFY(me);
        // With sounds on, the status sound plays through the replaced wait and is counted.
        gSoundsOn = true;
        form->SetStatusText(before);
        trigger(qPrintable(entry));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(me->UniqueID), row);
        QCOMPARE(me->OnOffLineStatus, row);
        QCOMPARE(form->StatusText(), label);
        const QString line = QStringLiteral("Updated Mira's status to ") + words + QLatin1Char('.');
        QVERIFY2(dialogue().contains(line), qPrintable(dialogue()));
        // A successful change is written in blue; the failure below is written in red.
        QCOMPARE(ColourOf(form->RichTextBox1(), line), QColor(0, 0, 255));
        QCOMPARE(soundWaits, 1); // the status sound, with its wait

        // A profile whose row is gone: the red line, Label3 as it was, no sound.
        QVERIFY(hvtest::DeleteRow(me->UniqueID));
        // The row is deleted first, so the update finds nothing; a label set to "unchanged" shows
        // it is then left alone.
        form->SetStatusText(QStringLiteral("unchanged"));
        trigger(qPrintable(entry));
        const QString failed = QStringLiteral("Could not update Mira's status to ") + words + QLatin1Char('.');
        QCOMPARE(ColourOf(form->RichTextBox1(), failed), QColor(255, 0, 0));
        QCOMPARE(form->StatusText(), QStringLiteral("unchanged"));
        // Still one: the failed update plays no second sound.
        QCOMPARE(soundWaits, 1);
    }

    // While a match is played the status entries change and write nothing.
    void statusDuringMatch_data()
    {
        // Both status entries must leave the "Playing In A Match" status alone, in the row and in
        // the label.
        QTest::addColumn<QString>("entry");
        QTest::newRow("online") << "mOnline";
        QTest::newRow("wait for challenge") << "mWaitForChallenge";
    }
    void statusDuringMatch()
    {
        QFETCH(QString, entry);
        // Seeded already in a match, so any change to the row or label would show; the dialogue is
        // cleared so any line written would show too.
        const hv::UserProfilePtr me = seedProfile(QStringLiteral("Playing In A Match"));
        QVERIFY(me);
        form->SetStatusText(QStringLiteral("Playing In A Match"));
        form->RichTextBox1()->clear();
        trigger(qPrintable(entry));
        QCOMPARE(GetUserProfileStatusFromMainServerFromUniqueID(me->UniqueID), QStringLiteral("Playing In A Match"));
        QCOMPARE(form->StatusText(), QStringLiteral("Playing In A Match"));
        QCOMPARE(dialogue(), QString());
    }

    // With the firewall field "0", the command only writes a blue note naming the profile.
    void selectIPAddress()
    {
        seedProfile(QStringLiteral("Online"), false);
        trigger("mSelectIPAddress");
        const QString note = QStringLiteral("The Current Active Profile Mira is not behind a Firewall. It is not "
                                            "necessary to select an IP Address.");
        QVERIFY(dialogue().contains(note));
        QCOMPARE(ColourOf(form->RichTextBox1(), note), QColor(0, 0, 255));
    }

    // setChecked first puts the action in step with gSoundsOn; each trigger then flips both
    // together.
    void soundsSwitch()
    {
        QAction* sounds = form->MenuEntry(QStringLiteral("mSounds"));
        sounds->setChecked(true);
        gSoundsOn = true;
        sounds->trigger();
        QVERIFY(!sounds->isChecked());
        QVERIFY(!gSoundsOn);
        sounds->trigger();
        QVERIFY(sounds->isChecked());
        QVERIFY(gSoundsOn);
    }

    // About shows the splash for five seconds, with events running, then closes it.
    void about()
    {
        // The splash wait is replaced: it records the seconds asked for and checks that a
        // frmSplash is visible while it waits.
        bool splashShownDuringWait = false;
        int waited = 0;
        hv::SetWaitFunction(hv::WaitKind::Splash, [&](int seconds) {
            waited = seconds;
            for (QWidget* w : QApplication::topLevelWidgets())
                splashShownDuringWait |= qobject_cast<frmSplash*>(w) && w->isVisible();
        });
        trigger("mAbout");
        QCOMPARE(waited, 5);
        QVERIFY(splashShownDuringWait);
        // Once the command returns, no splash window may still be visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!(qobject_cast<frmSplash*>(w) && w->isVisible()));
    }

    void webPages_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("url");
        // Each entry opens a page under the web host setting; the profile's identifier braces are
        // percent-encoded as %7B and %7D in the player stats query.
        QTest::newRow("FAQ") << "mFAQ" << QByteArray("http://web.example:8080/scripts/hv_faq.asp");
        QTest::newRow("website") << "mWebsite" << QByteArray("http://web.example:8080");
        QTest::newRow("rules") << "mRulesOfChess" << QByteArray("http://web.example:8080/rules.htm");
        QTest::newRow("etiquette") << "mEtiquette" << QByteArray("http://web.example:8080/etiquette.htm");
        QTest::newRow("upload photo")
            << "mUploadPhoto"
            << QByteArray("http://web.example:8080/scripts/playerstats.asp?PlayerUniqueID=%7BDFCE7041-1A90-48CE-9211-5E781CBC1D29%7D");
    }
    void webPages()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, url);
        // The web host given with a port, which every expected address keeps.
        hv::SaveSetting(hv::setting::MainServerWebHost, QStringLiteral("http://web.example:8080"));
        auto me = std::make_shared<UserProfile>();
        me->UniqueID = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");
        gMyProfile = me;
        // Opened: nothing is written. Not opened (no web host, no browser):
        // one line names the page.
        for (const bool opens : {true, false}) {
            // Each pass starts with no opened URL and an empty dialogue, so what it finds comes
            // from this trigger alone.
            opened.clear();
            pagesOpen = opens;
            form->RichTextBox1()->clear();
            trigger(qPrintable(entry));
            // The opener is called exactly once whether it reports success or not.
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().toEncoded(), url);
            const QString line = hv::MenuCommands::PageNotOpenedText(opened.first());
            // The line names the page in its display form, decoded from the encoded URL.
            QVERIFY(line.contains(QString::fromLatin1(QUrl::fromEncoded(url).toDisplayString().toLatin1())));
            // A page that opened writes nothing; one that did not writes only that line.
            QCOMPARE(dialogue().trimmed(), opens ? QString() : line);
        }
    }

    // An identifier that is not of identifier form cannot change the address.
    void playerStatsPageEncodesIdentifier_data()
    {
        // Characters that would end or split the query ('&', '=', '#', '/', blank, '+') are
        // percent-encoded, and a percent sign too, so "%7B" is sent as "%257B" instead of passing
        // through as an encoded brace.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("query characters") << "{A}&Admin=1#top" << QByteArray("PlayerUniqueID=%7BA%7D%26Admin%3D1%23top");
        QTest::newRow("path and blanks") << "../x y+z" << QByteArray("PlayerUniqueID=..%2Fx%20y%2Bz");
        QTest::newRow("percent") << "%7B" << QByteArray("PlayerUniqueID=%257B");
    }
    void playerStatsPageEncodesIdentifier()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, query);
        hv::SaveSetting(hv::setting::MainServerWebHost, QStringLiteral("http://web.example"));
        // Built from the identifier alone, without the menu; path and host must stay the same
        // whatever the identifier holds.
        const QUrl url = hv::MenuCommands::PlayerStatsPage(id);
        QCOMPARE(url.query(QUrl::FullyEncoded).toLatin1(), query);
        QCOMPARE(url.path(), QStringLiteral("/scripts/playerstats.asp"));
        QCOMPARE(url.host(), QStringLiteral("web.example"));
    }

    // With no contact at all, the challenge and the chat send open the player
    // search on the real window, without blocking it.
    void emptyContactListOpensThePlayerSearch_data()
    {
        // The challenge handler is called directly; the send case clicks the real cmdSendTo button
        // with text in Text1.
        QTest::addColumn<QString>("action");
        QTest::newRow("challenge") << "challenge";
        QTest::newRow("send") << "send";
    }
    // The contact list is replaced by an empty one and its window closed first, so a visible
    // window afterwards proves the action opened it.
    void emptyContactListOpensThePlayerSearch()
    {
        QFETCH(QString, action);
        QVERIFY(seedProfile(QStringLiteral("Online")));
        gContactList = std::make_shared<ContactList>();
        frmContacts::Instance()->close();
        QVERIFY(!frmContacts::Instance()->isVisible());

        if (action == QLatin1String("challenge")) {
            mChallengeAtHalvoren_Click();
        } else {
            form->Text1()->setText(QStringLiteral("Hello"));
            form->findChild<QPushButton*>(QStringLiteral("cmdSendTo"))->click();
        }

        QVERIFY(frmContacts::Instance()->isVisible());
        QVERIFY(!frmContacts::Instance()->isModal());
        // No game may be started when there is no contact to challenge.
        QVERIFY(!gGame);
        frmContacts::Instance()->close();
    }

    // The dialog entries open their dialogs without blocking the window.
    void dialogEntries()
    {
        // Each dialog must be visible and non-modal after its entry; each is closed again so the
        // next test starts with it hidden.
        trigger("mContactList");
        QVERIFY(frmContacts::Instance()->isVisible());
        QVERIFY(!frmContacts::Instance()->isModal());
        frmContacts::Instance()->close();
        seedProfile(QStringLiteral("Online"));
        trigger("mUserProfiles");
        // The profile manager is read back through OpenProfileManager after the entry opened it.
        QVERIFY(hv::OpenProfileManager());
        QVERIFY(hv::OpenProfileManager()->isVisible());
        QVERIFY(!hv::OpenProfileManager()->isModal());
        hv::OpenProfileManager()->close();
    }

    // After init no active profile is set, so Upload Photo must not call the opener at all.
    void uploadPhotoWithoutProfileOpensNothing()
    {
        trigger("mUploadPhoto");
        QVERIFY(opened.isEmpty());
    }
};

HV_TEST_MAIN(TestMenu)
#include "test_menu.moc"
