// Real boxes, offscreen, with no responder: what a user meets when a box
// comes up while the outage notice is open, or at the end of a wait that
// held the user's input. The box that comes up over the notice outlives it
// when the main server answers; the presses held during the wait are carried
// out by the widgets they were aimed at, also when the wait ends in a box;
// Quit's question about commands not stored answers itself once they are;
// and the notice stands clear of the board.
#include "AppReset.h"
#include "Chat.h"
#include "ChatDelivery.h"
#include "ContactList.h"
#include "GUID.h"
#include "LoopbackAddress.h"
#include "MainServerFixture.h"
#include "MessageService.h"
#include "PeerSockets.h"
#include "PlatformInput.h"
#include "QuitWrites.h"
#include "RelayOutbox.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "ServerOutage.h"
#include "ServerRows.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfiles.h"
#include "Wait.h"
#include "frmMain.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"
#include "modLookups.h"
#include "modMain.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

using hvtest::MainServerFixture;

namespace {

// The open outage notice, if any: the one box that is not modal.
QMessageBox* openNotice()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && !box->isModal())
            return box;
    }
    return nullptr;
}

// The modal box up now, if any.
QMessageBox* modalBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// The texts stored for the relay, in the order written, read on a connection
// of the test's own; a failed read is named.
QStringList relayedTexts(QString* failure)
{
    QStringList texts;
    const auto rows = hvtest::OwnQuery(QStringLiteral("SELECT MessageTxt FROM T_HVMESSAGES ORDER BY RelaySeq"));
    if (!rows) {
        *failure = QStringLiteral("relay read failed");
        return texts;
    }
    for (const QVariantList& row : *rows)
        texts << row.value(0).toString();
    return texts;
}

// What a contact's client listening on its chat port was sent, link by link.
class ContactEnd : public QObject {
public:
    bool listen(const QString& address) { return m_server.listen(QHostAddress(address), 3500); }
    ContactEnd()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* link = m_server.nextPendingConnection()) {
                const int index = int(m_received.size());
                m_received << QByteArray();
                connect(link, &QTcpSocket::readyRead, this,
                        [this, link, index] { m_received[index] += link->readAll(); });
            }
        });
    }
    // Each link's bytes as text, the empty ones left out.
    QStringList texts() const
    {
        QStringList out;
        for (const QByteArray& bytes : m_received)
            if (!bytes.isEmpty())
                out << QString::fromUtf8(bytes);
        return out;
    }

private:
    QTcpServer m_server;
    QList<QByteArray> m_received;
};

// One tick of a periodic read, as the window's timers make it.
void periodicRead()
{
    hv::PeriodicServerTick tick(QStringLiteral("test reads"), QStringLiteral("tmrCommandListener_Timer"));
    if (!tick.Skipped())
        RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVVERSIONS"));
}

} // namespace

class TestRealBoxes : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> window;

    // The periodic reads find the main server away twice: the notice comes
    // up, real, over the main window.
    QMessageBox* raiseNotice()
    {
        MainServerFixture::UseUnreachableServer();
        periodicRead();
        periodicRead();
        return openNotice();
    }

    std::unique_ptr<QTemporaryDir> profiles;
    QString listenAddress;

    // The user "Me" with one contact, "Fay", selected in the contact pane:
    // behind a firewall (her texts go through the relay), or not, at an
    // address of her own (a link to her chat port); the user's row holds
    // the address the program's links come from.
    bool prepareChat(bool direct, QString* contactAddress)
    {
        // No real box while the rows are made: a failure is told, never waited on.
        hvtest::Boxes::Install();
        const auto realBoxes = qScopeGuard([] { hv::MessageService::setResponder({}); });
        hvtest::ClearMainServer();
        profiles = std::make_unique<QTemporaryDir>();
        if (!hvtest::MakeActiveLocalProfile(*profiles))
            return false;
        hvtest::OwnExec(QStringLiteral("DELETE FROM T_HVMESSAGES"));
        if (hvtest::OwnExec(QStringLiteral("UPDATE T_HVUSERPROFILES SET CurrentIPAddress = ? WHERE UniqueID = ?"),
                            {listenAddress, gMyProfile->UniqueID}) != 1)
            return false;
        hvtest::SeedPlayer fay;
        fay.name = QStringLiteral("Fay");
        fay.firewall = direct ? QStringLiteral("0") : QStringLiteral("-1");
        fay.ip = direct ? hvtest::RandomLoopbackAddress() : QStringLiteral("127.0.0.1");
        *contactAddress = fay.ip;
        if (!hvtest::SeedRow(fay))
            return false;
        const hv::UserProfilePtr contact = GetUserProfileFromMainServerFromUniqueID(fay.id);
        if (!contact)
            return false;
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(profiles->filePath(QStringLiteral("Me.txt")), window->ListView1());
        if (!gContactList->AddContact(contact, true))
            return false;
        window->ListView1()->Select(1);
        if (direct)
            ListenerSetUp(); // the link starts from the user's address
        hv::InstallChatLinks();
        hv::ResetChatDelivery();
        window->RichTextBox1()->clear();
        return true;
    }

    // The "Said" lines and texts in the dialogue box.
    int saidLines() const { return int(window->RichTextBox1()->Text().count(QStringLiteral("Me Said: "))); }

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
        listenAddress = hvtest::RandomLoopbackAddress();
    }

    void cleanupTestCase() { MainServerFixture::Stop(); }

    void init()
    {
        hvtest::ResetAppProgramState();
        MainServerFixture::UseEngine();
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        hv::MessageService::setResponder({}); // real boxes
        hv::SetOutageProbeInterval(10); // a failing task tries again at its next tick
        hv::SaveSetting(hv::setting::NetworkListenAddress, listenAddress);
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
    }

    void cleanup()
    {
        // Nothing a failed case left open waits for a click.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window.get())
                w->close();
        hvtest::Boxes::Install();
        MainServerFixture::UseEngine();
        hv::CloseAllChatLinks();
        hv::CloseAllSockets();
        hvtest::ResetAppProgramState();
        window.reset();
        profiles.reset();
    }

    // The notice is open and the active window; a critical box comes up over
    // it; the main server answers, and the notice closes. The box stays up
    // until it is answered (a box made a child of the notice was deleted
    // with it, inside its own wait: the program aborted).
    void boxOverTheNoticeOutlivesIt()
    {
        QPointer<QMessageBox> notice = raiseNotice();
        QVERIFY(notice);
        MainServerFixture::UseEngine();
        notice->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), notice.data());

        QPointer<QMessageBox> box;
        bool answeredWithBoxUp = false;
        bool noticeGone = false;
        bool boxStayed = false;
        QTimer::singleShot(100, [&] {
            box = modalBox();
            answeredWithBoxUp = box != nullptr;
            periodicRead(); // the server answers
        });
        QTimer::singleShot(500, [&] {
            noticeGone = !notice || !notice->isVisible();
            boxStayed = box && box->isVisible() && modalBox() == box;
            if (QMessageBox* up = modalBox())
                up->done(QMessageBox::Ok);
        });
        hv::MessageService::critical(QStringLiteral("A box over the notice."));

        QVERIFY(answeredWithBoxUp);
        QVERIFY(noticeGone);
        QVERIFY(boxStayed);
        QVERIFY(!hv::MainServerFailing());
        QVERIFY(window->RichTextBox1()->Text().contains(hv::ServerBackLine()));
        QTRY_VERIFY(!notice); // deleted, and nothing with it but its own
        QVERIFY(window->isVisible());
    }

    // The same with a question: its answer is the user's, whatever the
    // notice does meanwhile.
    void questionOverTheNoticeKeepsItsAnswer()
    {
        QPointer<QMessageBox> notice = raiseNotice();
        QVERIFY(notice);
        MainServerFixture::UseEngine();
        notice->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), notice.data());
        QTimer::singleShot(100, [] { periodicRead(); });
        QTimer::singleShot(400, [] {
            if (QMessageBox* up = modalBox())
                up->button(QMessageBox::Yes)->click();
        });
        QVERIFY(hv::MessageService::question(QStringLiteral("Carry on?")));
        QTRY_VERIFY(!notice);
    }

    // During a main-server wait the user clicks the notice's OK and the
    // File menu; the wait ends in the runner's box. Neither click runs under
    // the box or inside the handler that asked for it, and neither is lost
    // (the box's own loop would hand them to windows it blocks): both are
    // carried out, in order, once that handler has returned.
    void clickHeldThroughAWaitThatEndsInABox()
    {
        hv::MessageService::notice(hv::ServerOutageNotice(), window->BoardScreenArea());
        QPointer<QMessageBox> notice = openNotice();
        QVERIFY(notice);
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        MainServerFixture::UseUnreachableServer();
        QAbstractButton* ok = notice->buttons().value(0);
        QVERIFY(ok);
        QMenuBar* bar = window->menuBar();
        QAction* file = bar->actions().value(0);
        QVERIFY(file && file->menu());
        QSignalSpy menuOpened(file->menu(), &QMenu::aboutToShow);
        // The order the clicks are carried out in: OK's first, as made.
        int okClicked = 0, okClickedWhenMenuOpened = -1;
        QObject::connect(ok, &QAbstractButton::clicked, [&] { ++okClicked; });
        QObject::connect(file->menu(), &QMenu::aboutToShow, [&] { okClickedWhenMenuOpened = okClicked; });

        // Each wait between two connection attempts lasts 100 ms and holds
        // the user's input, as the real one does.
        bool heldDuringWait = true;
        bool posted = false;
        hv::SetWaitFunction(hv::WaitKind::Server, [&](int) {
            if (!posted) {
                posted = true;
                hvtest::PostClickAt(ok, ok->rect().center());
                hvtest::PostClickAt(bar, bar->actionGeometry(file).center());
            } else {
                heldDuringWait = heldDuringWait && menuOpened.isEmpty() && notice && notice->isVisible();
            }
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec(hv::ServerWait::Active() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
        });
        // What the window shows once the box is up.
        bool boxUp = false, menuOpenedUnderBox = false, noticeClosedUnderBox = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMessageBox* box = modalBox();
            if (!box || !box->isVisible())
                return;
            boxUp = true;
            menuOpenedUnderBox = !menuOpened.isEmpty();
            noticeClosedUnderBox = !notice || !notice->isVisible();
            box->done(QMessageBox::Ok);
        });
        watch.start();
        QVERIFY(!RunSQL(QStringLiteral("SELECT COUNT(*) FROM T_HVVERSIONS"))); // no link: the runner's box
        watch.stop();
        hv::SetWaitFunction(hv::WaitKind::Server, {});
        const bool menuOpenedInsideTheHandler = !menuOpened.isEmpty();

        QVERIFY(posted);
        QVERIFY(heldDuringWait);
        QVERIFY(boxUp);
        QVERIFY(!menuOpenedUnderBox);
        QVERIFY(!noticeClosedUnderBox);
        QVERIFY(!menuOpenedInsideTheHandler);
        // The handler has returned: the clicks are carried out now.
        QTRY_COMPARE(menuOpened.size(), 1);
        file->menu()->close();
        // The press and the release reach OK where they were made: a click.
        QCOMPARE(okClicked, 1);
        QCOMPARE(okClickedWhenMenuOpened, 1);
        QTRY_VERIFY(!notice || !notice->isVisible());
    }

    // Quit asks whether to quit with a command the main server has not
    // stored; while the question is open the server answers again and the
    // outbox stores it. Nothing would be lost any more: the question answers
    // itself Yes (its text no longer held, and it stayed until clicked).
    void quitQuestionAnswersItselfOnceAllIsStored()
    {
        MainServerFixture::UseUnreachableServer();
        const QString id = CreateGUID();
        hv::RelayWrite write;
        write.sql =
            QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, SenderUniqueID, "
                           "DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?) ON CONFLICT (MessageUniqueID) DO NOTHING");
        write.values = {id, CreateGUID(), CreateGUID(), hv::RelayTimeStamp(), QStringLiteral("last words")};
        write.what = QStringLiteral("your message to Bea");
        hv::HoldRelayWrite(write);

        QString asked;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMessageBox* box = modalBox();
            if (asked.isEmpty() && box && box->isVisible()) {
                asked = box->text();
                MainServerFixture::UseEngine(); // the server answers again
            }
        });
        watch.start();
        // Should it never answer itself, No after 20 s (nothing waits for a click).
        QTimer::singleShot(20000, [] {
            if (QMessageBox* up = modalBox())
                up->done(QMessageBox::No);
        });
        bool logOffHandled = false;
        const bool quit = hv::StoreWritesBeforeQuit(300, logOffHandled);
        watch.stop();

        QVERIFY2(asked.contains(QStringLiteral("never arrive: your message to Bea")), qPrintable(asked));
        QVERIFY(quit);
        QVERIFY(!hv::RelayWritesWaiting());
        const auto rows =
            hvtest::OwnValue(QStringLiteral("SELECT COUNT(*) FROM T_HVMESSAGES WHERE MessageUniqueID = ?"), {id});
        QVERIFY(rows);
        QCOMPARE(rows->toInt(), 1);
    }

    // During a main-server wait the user clicks the message box, types a
    // text, Return, a second text, Return, all queued as the window system
    // queues them; the wait ends in a box, or in a line of the handler that
    // waited. Each text is sent once, whole, in order, after that handler
    // has returned: none under the box, none inside another's send (the
    // second was typed into the box that still held the first, and sent
    // glued to it from inside the first's "Said" line).
    void keysHeldThroughAWaitSendEachTextOnce_data()
    {
        QTest::addColumn<bool>("endsInABox");
        QTest::newRow("the wait ends in a box") << true;
        QTest::newRow("the wait ends with a line") << false;
    }
    void keysHeldThroughAWaitSendEachTextOnce()
    {
        QFETCH(bool, endsInABox);
        QString address;
        QVERIFY(prepareChat(false, &address));
        QLineEdit* entry = window->Text1();
        entry->clearFocus();
        QVERIFY(!entry->hasFocus());
        const QString first = QStringLiteral("t1 first text");
        const QString second = QStringLiteral("t1 second text");

        bool boxUp = false, sentUnderTheBox = false;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMessageBox* box = modalBox();
            if (!box || !box->isVisible())
                return;
            boxUp = true;
            sentUnderTheBox = saidLines() > 0 || !entry->text().isEmpty();
            box->done(QMessageBox::Ok);
        });
        watch.start();
        // The handler: a main-server wait that holds the user's input, as
        // the runner's does, then its box or its line.
        {
            const hv::ServerWait wait;
            QTimer::singleShot(50, [&] {
                hvtest::PostClickAt(entry, entry->rect().center());
                hvtest::PostText(entry, first);
                hvtest::PostReturn(entry);
                hvtest::PostText(entry, second);
                hvtest::PostReturn(entry);
            });
            QEventLoop loop;
            QTimer::singleShot(400, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (endsInABox)
            hv::MessageService::critical(QStringLiteral("The main server cannot be reached."));
        else
            hv::WriteDialogueLine(QStringLiteral("The read is over."), hv::colour::Black);
        const int saidInsideTheHandler = saidLines();
        watch.stop();

        QTRY_VERIFY_WITH_TIMEOUT(saidLines() >= 2, 10000);
        QTest::qWait(300); // a text sent once more would be stored by now
        QString failure;
        const QStringList stored = relayedTexts(&failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(stored, (QStringList{first, second}));
        QCOMPARE(saidInsideTheHandler, 0);
        QCOMPARE(boxUp, endsInABox);
        QVERIFY(!sentUnderTheBox);
        // The sender's dialogue shows each text once, in the order typed.
        const QString dialogue = window->RichTextBox1()->Text();
        QCOMPARE(saidLines(), 2);
        QCOMPARE(dialogue.count(first), 1);
        QCOMPARE(dialogue.count(second), 1);
        QVERIFY2(dialogue.indexOf(first) < dialogue.indexOf(second), qPrintable(dialogue));
        QCOMPARE(entry->text(), QString());
    }

    // Enter pressed twice on one text, both presses queued as the window
    // system queues them: the text is said once and received once, over a
    // link and through the relay, whether the second press is queued with
    // the first or while the first one's send runs (its "Said" line ran
    // the second press inside it, with the text still in the box).
    void enterPressedTwiceSendsOnce_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<bool>("duringSend");
        QTest::newRow("relay, both queued at once") << false << false;
        QTest::newRow("relay, second queued while the first Send runs") << false << true;
        QTest::newRow("direct link, both queued at once") << true << false;
        QTest::newRow("direct link, second queued while the first Send runs") << true << true;
    }
    void enterPressedTwiceSendsOnce()
    {
        QFETCH(bool, direct);
        QFETCH(bool, duringSend);
        QString address;
        QVERIFY(prepareChat(direct, &address));
        ContactEnd fay;
        if (direct)
            QVERIFY(fay.listen(address));
        QLineEdit* entry = window->Text1();
        const QString text = QStringLiteral("only once");
        entry->setText(text);
        entry->setFocus();
        QTRY_VERIFY(entry->hasFocus());

        bool secondPosted = false;
        const QMetaObject::Connection posting = QObject::connect(window->RichTextBox1(), &QTextEdit::textChanged, [&] {
            if (duringSend && !secondPosted && saidLines() > 0) {
                secondPosted = true;
                hvtest::PostReturn(entry);
            }
        });
        hvtest::PostReturn(entry);
        if (!duringSend) {
            hvtest::PostReturn(entry);
            secondPosted = true;
        }
        QTRY_VERIFY_WITH_TIMEOUT(saidLines() > 0, 10000);
        QTest::qWait(500); // a second send would have been said by now
        QObject::disconnect(posting);
        QVERIFY(secondPosted);
        QCOMPARE(saidLines(), 1);

        QString failure;
        QStringList received = relayedTexts(&failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        if (direct) {
            QCOMPARE(received, QStringList()); // the link took it
            QTRY_VERIFY(!fay.texts().isEmpty());
            QTest::qWait(200);
            received = fay.texts();
        }
        QCOMPARE(received, QStringList{text});
        QCOMPARE(entry->text(), QString());
    }

    // A box is open and active when the outage notice comes up; the box is
    // answered. The notice stays up, over the main window (it was made a
    // child of the box, and deleted with it: the outage counted as told).
    void noticeOutlivesTheBoxItCameOver()
    {
        QPointer<QMessageBox> box, notice;
        bool boxActive = false;
        QTimer::singleShot(100, [&] {
            box = modalBox();
            if (box)
                box->activateWindow();
        });
        QTimer::singleShot(250, [&] {
            boxActive = box && QApplication::activeWindow() == box;
            notice = raiseNotice();
        });
        QTimer::singleShot(450, [&] {
            if (QMessageBox* up = modalBox())
                up->done(QMessageBox::Ok);
        });
        hv::MessageService::information(QStringLiteral("A box the notice comes over."));

        QVERIFY(boxActive);
        QVERIFY(notice);
        QTest::qWait(200); // what is deleted once the box closes is gone by now
        QVERIFY2(notice, "the notice went with the box");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->parentWidget(), window.get());
        QVERIFY(hv::MainServerFailing());
    }

    // The notice the periodic reads raise by themselves covers no square of
    // the board: a drag begun under it would be lost.
    // The notice, its frame included, stands clear of the board with its
    // file letters and rank numbers, wherever the main window is: beside
    // the board where the screen has room, else below it.
    void noticeClearOfTheBoard_data()
    {
        QTest::addColumn<QPoint>("windowAt");
        QTest::newRow("window at the top left of the screen") << QPoint(0, 0);
        QTest::newRow("window at the top right of the screen") << QPoint(-1, 0);
    }
    void noticeClearOfTheBoard()
    {
        QFETCH(QPoint, windowAt);
        const QRect screen = window->screen()->availableGeometry();
        if (windowAt.x() < 0)
            windowAt.setX(screen.right() + 1 - window->frameGeometry().width());
        window->move(windowAt);
        QTRY_COMPARE(window->frameGeometry().topLeft(), windowAt);
        // The squares and the letters and numbers around them, on the screen.
        QRect board;
        for (const QWidget* part : window->findChildren<QWidget*>()) {
            if (part->objectName().startsWith(QStringLiteral("imgPiece_")) ||
                part->objectName().startsWith(QStringLiteral("Label4_")))
                board |= QRect(part->mapToGlobal(QPoint(0, 0)), part->size());
        }
        QVERIFY(board.isValid());
        QPointer<QMessageBox> notice = raiseNotice();
        QVERIFY(notice);
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        const QRect framed = notice->frameGeometry();
        const QString where = QStringLiteral("notice %1,%2 %3x%4 (inside %5,%6), board %7,%8 %9x%10")
                                  .arg(framed.x())
                                  .arg(framed.y())
                                  .arg(framed.width())
                                  .arg(framed.height())
                                  .arg(notice->x())
                                  .arg(notice->y())
                                  .arg(board.x())
                                  .arg(board.y())
                                  .arg(board.width())
                                  .arg(board.height());
        QVERIFY2(!framed.intersects(board), qPrintable(where));
        QVERIFY2(screen.contains(framed), qPrintable(where));
    }

    // The place worked out for a notice that a window system frames with a
    // title bar: all of it, title bar included, clear of the board and on
    // the screen, wherever there is room; in the corner farthest from the
    // board where there is none.
    void noticeGeometryKeepsItsFrameClear_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("board");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<bool>("room");
        const QMargins titled(5, 30, 5, 5);
        QTest::newRow("room at the right") << QRect(0, 0, 1920, 1080) << QRect(20, 80, 360, 380) << titled << true;
        QTest::newRow("room below only") << QRect(0, 0, 800, 700) << QRect(200, 60, 400, 420) << titled << true;
        QTest::newRow("room below only, thick frame")
            << QRect(0, 0, 800, 700) << QRect(200, 60, 400, 420) << QMargins(12, 48, 12, 12) << true;
        QTest::newRow("room at the left only") << QRect(0, 0, 1000, 560) << QRect(500, 60, 480, 480) << titled << true;
        QTest::newRow("room above only") << QRect(0, 0, 800, 700) << QRect(200, 240, 400, 420) << titled << true;
        QTest::newRow("second screen, room below only")
            << QRect(1920, 0, 800, 700) << QRect(2120, 60, 400, 420) << titled << true;
        QTest::newRow("no room") << QRect(0, 0, 800, 600) << QRect(100, 100, 600, 400) << titled << false;
        QTest::newRow("no frame, room below only")
            << QRect(0, 0, 800, 700) << QRect(200, 60, 400, 420) << QMargins() << true;
    }
    void noticeGeometryKeepsItsFrameClear()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, board);
        QFETCH(QMargins, frame);
        QFETCH(bool, room);
        const QSize size(420, 140);
        const QRect inner = hv::MessageService::noticeGeometry(size, frame, board, screen);
        const QRect framed = inner.marginsAdded(frame);
        const QString where = QStringLiteral("notice framed at %1,%2 %3x%4")
                                  .arg(framed.x())
                                  .arg(framed.y())
                                  .arg(framed.width())
                                  .arg(framed.height());
        QCOMPARE(inner.size(), size);
        QVERIFY2(screen.contains(framed), qPrintable(where));
        if (room) {
            QVERIFY2(!framed.intersects(board), qPrintable(where));
        } else {
            // The corner farthest from the board's centre.
            const QPoint corner(
                board.center().x() - screen.left() > screen.right() - board.center().x() ? screen.left()
                                                                                         : screen.right(),
                board.center().y() - screen.top() > screen.bottom() - board.center().y() ? screen.top()
                                                                                         : screen.bottom());
            QVERIFY2(framed.contains(corner), qPrintable(where));
        }
    }
};

HV_TEST_MAIN(TestRealBoxes)
#include "test_real_boxes.moc"
