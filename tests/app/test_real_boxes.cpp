// Real boxes, offscreen, with no responder: what a user meets when a box
// comes up while the outage notice is open, or at the end of a wait that
// held the user's input. The box that comes up over the notice outlives it
// when the main server answers; the presses held during the wait are carried
// out by the widgets they were aimed at, also when the wait ends in a box;
// Quit's question about commands not stored answers itself once they are;
// and the notice stands clear of the board.
#include "AppReset.h"
#include "GUID.h"
#include "MainServerFixture.h"
#include "MessageService.h"
#include "PlatformInput.h"
#include "QuitWrites.h"
#include "RelayOutbox.h"
#include "RichTextBox.h"
#include "ServerOutage.h"
#include "ServerRows.h"
#include "Sound.h"
#include "TestSupport.h"
#include "Wait.h"
#include "frmMain.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"
#include "modMain.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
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

private slots:
    void initTestCase()
    {
        HV_START_MAIN_SERVER();
        gSoundsOn = false;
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
    }

    void cleanup()
    {
        // Nothing a failed case left open waits for a click.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window.get())
                w->close();
        hvtest::Boxes::Install();
        MainServerFixture::UseEngine();
        hvtest::ResetAppProgramState();
        window.reset();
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
    // File menu; the wait ends in the runner's box. Both clicks are carried
    // out, before the box comes up (they were lost: the box's own loop
    // handed them to windows it blocks).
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
        file->menu()->close();

        QVERIFY(posted);
        QVERIFY(heldDuringWait);
        QVERIFY(boxUp);
        QVERIFY(menuOpenedUnderBox);
        QVERIFY(noticeClosedUnderBox);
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

    // The notice the periodic reads raise by themselves covers no square of
    // the board: a drag begun under it would be lost.
    void noticeClearOfTheBoard()
    {
        const QRect board = window->BoardScreenArea();
        QVERIFY(board.isValid());
        QPointer<QMessageBox> notice = raiseNotice();
        QVERIFY(notice);
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QVERIFY2(!notice->frameGeometry().intersects(board),
                 qPrintable(QStringLiteral("notice %1,%2 %3x%4, board %5,%6 %7x%8")
                                .arg(notice->frameGeometry().x())
                                .arg(notice->frameGeometry().y())
                                .arg(notice->frameGeometry().width())
                                .arg(notice->frameGeometry().height())
                                .arg(board.x())
                                .arg(board.y())
                                .arg(board.width())
                                .arg(board.height())));
    }
};

HV_TEST_MAIN(TestRealBoxes)
#include "test_real_boxes.moc"
