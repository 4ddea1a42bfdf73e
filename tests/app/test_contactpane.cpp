// The contact pane on the real main window, offscreen: the selected contact's
// name and photo (cached, downloaded from a fake web host, or the placeholder),
// Refresh Photo, Delete Contact with its question, and the pop-up menu.
#include "ContactList.h"
#include "ContactPane.h"
#include "EngineAccounts.h"
#include "Game.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "Wait.h"
#include "modChess.h"
#include "FakeWebHost.h"
#include "FirstDrag.h"
#include "Folders.h"
#include "ListViewModel.h"
#include "LockedFolder.h"
#include "PictureBox.h"
#include "ProfileManager.h"
#include "frmUserProfile.h"
#include "SeedPlayers.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "frmMain.h"

#include <QBuffer>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QMenu>
#include <QTemporaryDir>

using hvtest::MainServerFixture;
using hvtest::SeedPlayer;
using T = hv::MainSurface::Timer;

namespace {

QByteArray pngOf(const QColor& colour)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestContactPane : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> window;
    std::unique_ptr<FakeWebHost> host;
    std::unique_ptr<QTemporaryDir> folder;

    // What picContact shows: "red", "green", "nopic" or "other".
    QString shown() const
    {
        const QImage image = window->Picture(QStringLiteral("picContact"))->Picture().toImage();
        if (image.isNull())
            return QStringLiteral("none");
        if (image == QPixmap(hv::NoPictureFile()).toImage())
            return QStringLiteral("nopic");
        const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
        if (c == Qt::red)
            return QStringLiteral("red");
        if (c == Qt::green)
            return QStringLiteral("green");
        return QStringLiteral("other");
    }

    // A player on the main server and in the contact list, selected in the pane.
    hv::UserProfilePtr addContact(const QString& name, bool hasPicture, const QString& id = CreateGUID())
    {
        SeedPlayer p;
        p.id = id;
        p.name = name;
        p.picture = hasPicture ? QStringLiteral("1") : QStringLiteral("0");
        [&] { QVERIFY(hvtest::SeedRow(p)); }();
        auto contact = std::make_shared<UserProfile>();
        contact->UniqueID = id;
        contact->UniqueUserName = name;
        gContactList->AddContact(contact, true);
        window->ListView1()->Select(gContactList->Count());
        return contact;
    }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
    }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetProgramState();
        hvtest::ClearMainServer();
        host = std::make_unique<FakeWebHost>();
        hv::SaveSetting(hv::setting::MainServerWebHost, host->baseUrl());
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
        folder = std::make_unique<QTemporaryDir>();
        gMyProfile = std::make_shared<UserProfile>();
        gMyProfile->UniqueID = CreateGUID();
        gMyProfile->UniqueUserName = QStringLiteral("Me");
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(folder->filePath(QStringLiteral("contacts.txt")), window->ListView1());
        window->SetTimerEnabled(T::tmrRefreshContactList, true);
    }

    void cleanup()
    {
        hvtest::ResetProgramState();
        window.reset();
        host.reset();
        folder.reset();
    }

    // The photo a click shows, and whether it asked the web host.
    void clickShowsPhoto_data()
    {
        QTest::addColumn<bool>("hasPicture");
        QTest::addColumn<QByteArray>("cached"); // empty: no cached file
        QTest::addColumn<int>("status");       // the web host's answer
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("downloads");
        const QByteArray green = pngOf(Qt::green);
        QTest::newRow("cached picture") << true << green << 200 << "green" << false;
        QTest::newRow("downloaded picture") << true << QByteArray() << 200 << "red" << true;
        QTest::newRow("download fails") << true << QByteArray() << 404 << "nopic" << true;
        QTest::newRow("no picture, cached file") << false << green << 200 << "nopic" << false;
        QTest::newRow("empty cached file") << true << QByteArray("") << 200 << "red" << true;
        QTest::newRow("unreadable cached file") << true << QByteArray("not a picture") << 200 << "red" << true;
    }

    void clickShowsPhoto()
    {
        QFETCH(bool, hasPicture);
        QFETCH(QByteArray, cached);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(bool, downloads);
        const QString id = CreateGUID();
        if (!cached.isNull())
            writeFile(hv::DataFile(id), cached);
        host->setAnswer(QStringLiteral("/pictures/") + id, status, pngOf(Qt::red));
        addContact(QStringLiteral("Bob"), hasPicture, id);

        ListView1_Click(*window);

        QCOMPARE(window->CurrentContact(), QStringLiteral("Bob"));
        QCOMPARE(shown(), expected);
        QCOMPARE(!host->requests.isEmpty(), downloads);
        QVERIFY(window->Picture(QStringLiteral("picContact"))->isVisible());
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    void clickOnContactGoneFromServer()
    {
        addContact(QStringLiteral("Gone"), true);
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVUSERPROFILES WHERE UniqueUserName = ?"),
                        {QStringLiteral("Gone")});
        ListView1_Click(*window);
        QCOMPARE(window->CurrentContact(), QStringLiteral("Gone"));
        QCOMPARE(shown(), QStringLiteral("nopic"));
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }

    // A name is shown as it is, never as markup.
    void nameIsPlainText()
    {
        addContact(QStringLiteral("<b>Bold</b>"), false);
        ListView1_Click(*window);
        auto* label = window->findChild<QLabel*>(QStringLiteral("lblCurrentContact"));
        QCOMPARE(label->text(), QStringLiteral("<b>Bold</b>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // An identifier that is not one names no file: nothing is read, fetched or deleted.
    void hostileIdentifierTouchesNoFile()
    {
        const QString id = QStringLiteral("../victim");
        const QString outside = hv::DataFile(id);
        writeFile(outside, pngOf(Qt::green));
        addContact(QStringLiteral("Mallory"), true, id);

        ListView1_Click(*window);
        QCOMPARE(shown(), QStringLiteral("nopic"));
        mRefreshPhoto_Click(*window);
        QCOMPARE(shown(), QStringLiteral("nopic"));

        QVERIFY(QFile::exists(outside));
        QVERIFY(host->requests.isEmpty());
        QFile::remove(outside);
    }

    void refreshPhoto_data()
    {
        QTest::addColumn<bool>("hasPicture");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fresh download") << true << 200 << "red";
        QTest::newRow("download fails") << true << 500 << "nopic";
        QTest::newRow("no picture") << false << 200 << "nopic";
    }

    // Refresh Photo replaces the cached picture; the name stays as it was.
    void refreshPhoto()
    {
        QFETCH(bool, hasPicture);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const QString id = CreateGUID();
        writeFile(hv::DataFile(id), pngOf(Qt::green));
        host->setAnswer(QStringLiteral("/pictures/") + id, status, pngOf(Qt::red));
        addContact(QStringLiteral("Ann"), hasPicture, id);
        window->SetCurrentContact(QStringLiteral("earlier"));

        mRefreshPhoto_Click(*window);

        QCOMPARE(shown(), expected);
        QCOMPARE(window->CurrentContact(), QStringLiteral("earlier"));
        if (hasPicture)
            QCOMPARE(QFile::exists(hv::DataFile(id)), status == 200);
    }

    void deleteContact_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void deleteContact()
    {
        QFETCH(bool, yes);
        addContact(QStringLiteral("Cid"), false);
        addContact(QStringLiteral("Dan O'Neil"), false);
        hvtest::Boxes::QueueAnswer(yes ? hv::BoxAnswer::Yes : hv::BoxAnswer::No);

        mDeleteContact_Click(*window);

        QCOMPARE(hvtest::Boxes::shown().size(), 1);
        QCOMPARE(hvtest::Boxes::shown().at(0).kind, hv::BoxKind::Question);
        QCOMPARE(hvtest::Boxes::shown().at(0).text, QStringLiteral("Are you sure you would like to Delete Dan O'Neil ?"));
        QCOMPARE(gContactList->Count(), yes ? 1 : 2);
        QCOMPARE(window->ListView1()->Count(), yes ? 1 : 2);
        QVERIFY(window->TimerEnabled(T::tmrRefreshContactList));
    }

    // A deletion whose contact file cannot be written is reported, and the
    // contact refresh goes on.
    void deleteFailureResumesRefresh()
    {
        addContact(QStringLiteral("Eve"), false);
        hvtest::LockedFolder locked(folder->path());
        if (!locked.Locked())
            QSKIP("this file system cannot refuse new files");
        hvtest::Boxes::QueueAnswer(hv::BoxAnswer::Yes);

        mDeleteContact_Click(*window);

        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(window->TimerEnabled(T::tmrRefreshContactList));
    }

    void deleteWithoutSelectionIsReported()
    {
        addContact(QStringLiteral("Fay"), false);
        window->ListView1()->Select(0);
        mDeleteContact_Click(*window);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("mDeleteContact_Click")));
        QCOMPARE(gContactList->Count(), 1);
        QVERIFY(window->TimerEnabled(T::tmrRefreshContactList));
    }

    // View Profile shows the contact the list holds, not a fresh read.
    void viewProfile()
    {
        const hv::UserProfilePtr contact = addContact(QStringLiteral("Hal"), false);
        contact->City = QStringLiteral("held in the list");
        mViewProfile_Click(*window);
        frmUserProfile* view = hv::OpenProfileView();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->DisplayedProfile(), contact);
        QCOMPARE(view->windowTitle(), QStringLiteral("Player Profile - Hal"));
        view->close();

        window->ListView1()->Select(0);
        mViewProfile_Click(*window);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("mViewProfile_Click")));
    }

    // Through the pane itself: a click names the contact, a double-click pops up the menu.
    void clickAndDoubleClickOnThePane()
    {
        addContact(QStringLiteral("Gil"), false);
        window->ListView1()->Select(0);
        QTreeView* view = window->ListView1View();
        const QPoint row = view->visualRect(view->model()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row);
        // The click's read runs from the event loop once the mouse event is over.
        QTRY_COMPARE(window->CurrentContact(), QStringLiteral("Gil"));
        QTRY_COMPARE(shown(), QStringLiteral("nopic"));

        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row);
        QMenu* menu = window->Menu(QStringLiteral("mCLPopup"));
        QVERIFY(menu->isVisible());
        QStringList captions;
        for (QAction* a : menu->actions())
            captions << a->text();
        QCOMPARE(captions, (QStringList{"Challenge at Halvoren", "View Profile", "Refresh Photo", "Delete Contact"}));
        menu->close();
    }

    // "Challenge at Halvoren" clicked in the pop-up menu (the toolkit's own
    // routing of window events, as a pointer gives them), then a first drag
    // e2-e4 begun as soon as the new board takes input, while the set-up
    // still plays its sounds and has not yet given the turn. Released after
    // the set-up has ended, or during it: either way the move is made once
    // the turn is the user's, and the engine replies.
    void firstDragOfAChallengedMatch_data()
    {
        QTest::addColumn<bool>("releaseDuringSetUp");
        QTest::newRow("released after the set-up") << false;
        QTest::newRow("released during the set-up") << true;
    }
    void firstDragOfAChallengedMatch()
    {
        QFETCH(bool, releaseDuringSetUp);
        addContact(QStringLiteral("HVGameEngine"), false, EngineAccountIDs::GameEngine);
        window->InitializeGameBoard(); // locked between matches, as after the load step
        // The set-up's sounds let events run for a moment each.
        gSoundsOn = true;
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [](int) { QTest::qWait(150); });
        const hvtest::FirstDrag drag = hvtest::ChallengeWithFirstDrag(*window, 52, 36, releaseDuringSetUp);

        QVERIFY(drag.released);
        QVERIFY(drag.pressedBeforeTurn);
        QTRY_COMPARE_WITH_TIMEOUT(window->lsvMoveList()->Count(), 2, 10000); // the move and the engine's reply
        const GamePiece& pawn = *gGameBoard->Squares().at(36)->Piece();
        QCOMPARE(pawn.PieceType(), hv::piece::Pawn);
        QCOMPARE(pawn.PieceColor(), 1);
        QCOMPARE(gGameBoard->Squares().at(52)->Piece()->PieceType(), hv::piece::None);
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("DragPicture"))->isVisible());
        QTRY_VERIFY(gMyTurn);
        QCOMPARE(hvtest::Boxes::shown().size(), 0);
    }
};

HV_TEST_MAIN(TestContactPane)
#include "test_contactpane.moc"
