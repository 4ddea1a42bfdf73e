// The real window, offscreen, while every process of the PostgreSQL main
// server is stopped and the user keeps clicking: the outage notice comes as
// soon as it does for a window nobody touches.
#include "ContactList.h"
#include "ListViewModel.h"
#include "MainServerFixture.h"
#include "MainSurface.h"
#include "PlatformInput.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "ServerOutage.h"
#include "Settings.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "frmMain.h"
#include "modFunctions.h"
#include "modMain.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

using hvtest::MainServerFixture;
using T = hv::MainSurface::Timer;

class TestOutageWhileClicking : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> window;
    std::unique_ptr<QTemporaryDir> folder;
    hvtest::ServerStall stall;

    QString dialogue() const { return window->RichTextBox1()->Text(); }

    static bool noticeShown()
    {
        const QVector<hv::BoxRequest>& shown = hvtest::Boxes::shown();
        return std::any_of(shown.cbegin(), shown.cend(),
                           [](const hv::BoxRequest& box) { return box.text.contains(hv::ServerOutageNotice()); });
    }

    // The user's own row and one contact's on the main server, the contact in
    // the list.
    void logOnWithAContact()
    {
        hvtest::SeedPlayer me;
        me.name = QStringLiteral("Clicker %1").arg(me.id.mid(1, 8));
        QVERIFY(hvtest::SeedRow(me));
        auto profile = std::make_shared<UserProfile>();
        profile->UniqueID = me.id;
        profile->UniqueUserName = me.name;
        profile->OnOffLineStatus = me.status;
        gMyProfile = profile;

        hvtest::SeedPlayer friendRow;
        friendRow.name = QStringLiteral("Friend %1").arg(friendRow.id.mid(1, 8));
        friendRow.picture = QStringLiteral("0");
        QVERIFY(hvtest::SeedRow(friendRow));
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(folder->filePath(QStringLiteral("contacts.txt")), window->ListView1());
        auto contact = std::make_shared<UserProfile>();
        contact->UniqueID = friendRow.id;
        contact->UniqueUserName = friendRow.name;
        gContactList->AddContact(contact, true);
        QCOMPARE(window->ListView1()->Text(window->ListView1()->Count()), friendRow.name);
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
        MainServerFixture::UseEngine();
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
    }

    void cleanup()
    {
        stall.Resume();
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, 5);
        hvtest::ResetProgramState();
        gContactList.reset();
        window.reset();
        folder.reset();
    }

    // Every process of the server stopped, the periodic reads at their own
    // intervals. From the stop on, every second, the user opens and closes a
    // menu and clicks a contact (which reads that contact's row), queued as
    // the window system queues them: the first click waits for the silent
    // server, and the reads that fall due meanwhile are not made inside its
    // wait. The notice still comes within one interval of the reads after the
    // window first finds the server away, as for a window nobody touches,
    // and within the same time of the stop; once the server goes on, a line
    // says that it answers again. Directly, and behind a pooler that takes a
    // log-on itself while the server is stopped.
    void outageIsReportedWhileTheUserClicks_data()
    {
        QTest::addColumn<bool>("clicking");
        QTest::addColumn<bool>("pooler");
        QTest::newRow("idle") << false << false;
        QTest::newRow("clicking") << true << false;
        QTest::newRow("clicking behind a pooler") << true << true;
    }

    void outageIsReportedWhileTheUserClicks()
    {
        QFETCH(bool, clicking);
        QFETCH(bool, pooler);
        const int statementS = 1;
        const int connectS = 1;
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, statementS);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, connectS);
        if (pooler)
            HV_USE_POOLER_OR_SKIP();
        logOnWithAContact();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(RunSQL(QStringLiteral("SELECT 1")) != nullptr); // the link is open

        QTreeView* view = window->ListView1View();
        QVERIFY(view && view->isVisible());
        // The contact's row, the list's last.
        const QPoint row = view->visualRect(view->model()->index(window->ListView1()->Count() - 1, 0)).center();
        QMenuBar* bar = window->menuBar();
        QAction* firstMenu = bar->actions().value(0);
        QVERIFY(firstMenu && firstMenu->menu());
        const QPoint menuTitle = bar->actionGeometry(firstMenu).center();
        auto* listener = window->findChild<QTimer*>(QStringLiteral("tmrCommandListener"));
        QVERIFY(listener);
        const qint64 intervalMs = listener->interval();

        QElapsedTimer clock;
        // When each contact was pressed, and when its click handler returned.
        QList<qint64> pressed;
        QList<qint64> handled;
        int menusOpened = 0;
        QObject::connect(view, &QTreeView::pressed, this, [&] { pressed << clock.elapsed(); });
        // Connected after the window's own: runs once ListView1_Click returned.
        QObject::connect(view, &QTreeView::clicked, this, [&] { handled << clock.elapsed(); });
        QObject::connect(firstMenu->menu(), &QMenu::aboutToShow, this, [&] { ++menusOpened; });
        // The moments the window first knew the server away and showed the
        // notice; looked at also inside a wait, whose loop runs timers.
        qint64 failingMs = -1;
        qint64 noticeMs = -1;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (failingMs < 0 && hv::MainServerFailing())
                failingMs = clock.elapsed();
            if (noticeMs < 0 && noticeShown())
                noticeMs = clock.elapsed();
        });
        QTimer clicks;
        clicks.setInterval(1000);
        const auto click = [&] {
            hvtest::PostClickAt(bar, menuTitle); // opens the menu
            hvtest::PostClickAt(bar, menuTitle); // and closes it
            hvtest::PostClickAt(view->viewport(), row);
        };
        QObject::connect(&clicks, &QTimer::timeout, click);

        for (T timer : {T::tmrCommandListener, T::tmrMessageListener, T::tmrRefreshContactList})
            window->SetTimerEnabled(timer, true);
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([this] { stall.Resume(); });
        clock.start();
        watch.start();
        if (clicking) {
            click();
            clicks.start();
        }
        // The first read falls due within an interval and waits for one
        // statement's time-out and its grace; the second one, an interval
        // later, reports the outage.
        const qint64 graceMs = 2000;
        const qint64 idleBoundMs = intervalMs + statementS * 1000 + graceMs + intervalMs;
        const qint64 slackMs = 2000;
        QTRY_VERIFY_WITH_TIMEOUT(noticeMs >= 0, int(idleBoundMs + 30000));
        clicks.stop();
        watch.stop();

        // Found away: by a read of its own, or by the first click that waited
        // for the silent server.
        qint64 foundMs = failingMs;
        for (qsizetype i = 0; i < std::min(pressed.size(), handled.size()); ++i) {
            if (handled.at(i) - pressed.at(i) > 1000) {
                foundMs = foundMs < 0 ? handled.at(i) : std::min(foundMs, handled.at(i));
                break;
            }
        }
        qInfo("%s: the notice %lld ms after the stop (at most %lld), %lld ms after the server was first found away "
              "(at %lld ms); %lld contact clicks handled, %d menus opened",
              clicking ? "clicking" : "idle", qlonglong(noticeMs), qlonglong(idleBoundMs + slackMs),
              qlonglong(noticeMs - foundMs), qlonglong(foundMs), qlonglong(handled.size()), menusOpened);
        QVERIFY2(foundMs >= 0, "the server was never found away");
        if (clicking) {
            QVERIFY2(pressed.size() >= 2 && handled.size() >= 2, qPrintable(QString::number(handled.size())));
            QVERIFY2(menusOpened >= 2, qPrintable(QString::number(menusOpened)));
        }
        QVERIFY2(noticeMs - foundMs <= intervalMs + slackMs, qPrintable(QString::number(noticeMs - foundMs)));
        QVERIFY2(noticeMs <= idleBoundMs + slackMs, qPrintable(QString::number(noticeMs)));

        stall.Resume();
        QTRY_VERIFY_WITH_TIMEOUT(dialogue().contains(hv::ServerBackLine()), int(3 * intervalMs + 20000));
    }
};

HV_TEST_MAIN(TestOutageWhileClicking)
#include "test_outage_while_clicking.moc"
