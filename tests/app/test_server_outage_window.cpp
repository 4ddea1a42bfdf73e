// The real window, offscreen, while the PostgreSQL main server stalls for
// longer than any statement waits: a relayed move made then is carried out
// and written once the server answers, with no box and no silence counted
// against the opponent; a status change whose write got no answer shows what
// the server holds; an outage found by the periodic reads is one notice, and
// a line says when the server answers again.
#include "Chat.h"
#include "ContactList.h"
#include "ContactPane.h"
#include "GUID.h"
#include "Game.h"
#include "GameBoard.h"
#include "GameCommand.h"
#include "GamePiece.h"
#include "GameResult.h"
#include "GameSquare.h"
#include "GameStrategies.h"
#include "GameTimer.h"
#include "MainServerFixture.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchTurn.h"
#include "MessageService.h"
#include "PictureBox.h"
#include "PlatformInput.h"
#include "Presence.h"
#include "RelayCommandPoll.h"
#include "RelayOutbox.h"
#include "RichTextBox.h"
#include "SeedPlayers.h"
#include "ServerOutage.h"
#include "ServerRows.h"
#include "Settings.h"
#include "Sound.h"
#include "StatementOutcome.h"
#include "StatusSettle.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "Wait.h"
#include "frmMain.h"
#include "modChess.h"
#include "modFunctions.h"
#include "modLookups.h"
#include "modMain.h"

#include <csignal>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

using hvtest::MainServerFixture;
using T = hv::MainSurface::Timer;

namespace {

// When each press reached the widget watched, in order.
class PressWatch : public QObject {
public:
    explicit PressWatch(QWidget* widget) { widget->installEventFilter(this); }
    QList<qint64> taken;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A second press soon after the first comes as a double click.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            taken << clock.elapsed();
        return false;
    }
};

int sq(const char* name) { return (8 - (name[1] - '0')) * 8 + (name[0] - 'a'); }

const QString kNotice = QStringLiteral("There was an error in frmMain - tmrCommandListener_Timer: -2147467259 The main "
                                       "server cannot be reached; Halvoren keeps trying. Halvoren");

// Relay rows of a command text, read on the test's own connection (-1 when
// they cannot be read).
int rowsWithText(const QString& text)
{
    const auto count =
        hvtest::OwnValue(QStringLiteral("SELECT COUNT(*) FROM T_HVGAMECOMMANDS WHERE CommandTxt = ?"), {text});
    return count ? count->toInt() : -1;
}

// A player's status read through the program's runner: an answer shows that
// its link is open.
QString statusRow(const QString& id)
{
    const auto rs = RunSQL(QStringLiteral("SELECT OnOffLineStatus FROM T_HVUSERPROFILES WHERE UniqueID = ?"), {id});
    if (!rs || rs->RecordCount() != 1)
        return QString();
    rs->MoveFirst();
    return rs->Fields(0).toString();
}

// The connections that wait to be taken by the listener on a loopback TCP
// port (the kernel's accept queue); -1 when no listener is found.
int acceptQueue(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (port <= 0 || !table.open(QIODevice::ReadOnly))
        return -1;
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // sl local remote st tx_queue:rx_queue ...; a listener's state is 0A,
        // and its rx_queue is the connections not yet accepted.
        if (f.size() > 4 && f.at(1).endsWith(local.toLatin1()) && f.at(3) == "0A")
            return f.at(4).split(':').value(1).toInt(nullptr, 16);
    }
    return -1;
}

} // namespace

class TestServerOutageWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<frmMain> window;
    hvtest::ServerStall stall;

    static QString pieceAt(int index)
    {
        const GamePiece& p = *gGameBoard->Squares()[index]->Piece();
        if (p.PieceType() == 0)
            return QString();
        return QStringLiteral("%1%2").arg(p.PieceColor() == 1 ? QLatin1Char('W') : QLatin1Char('B')).arg(p.PieceType());
    }

    QString dialogue() const { return window->RichTextBox1()->Text(); }

    // The user's own row on the main server, the active profile.
    void logOn(const QString& status = QStringLiteral("Online"))
    {
        hvtest::SeedPlayer p;
        p.status = status;
        p.name = QStringLiteral("Stalled %1").arg(p.id.mid(1, 8));
        QVERIFY(hvtest::SeedRow(p));
        auto me = std::make_shared<UserProfile>();
        me->UniqueID = p.id;
        me->UniqueUserName = p.name;
        me->OnOffLineStatus = p.status;
        me->BehindFirewall = true;
        gMyProfile = me;
    }

    // A relayed match: the user plays White and moves first; the commands go
    // through the real sender to the relay table.
    void startRelayedMatch()
    {
        logOn();
        auto opponent = std::make_shared<UserProfile>();
        opponent->UniqueID = CreateGUID();
        opponent->UniqueUserName = QStringLiteral("Opponent");
        gOpponentProfile = opponent;
        gSinglePlayer = false;
        gGame = std::make_shared<Game>();
        gGame->Init(opponent->UniqueUserName, gMyProfile->UniqueUserName, {}, {}, nullptr, window.get(), 1, true);
        QVERIFY(gGameBoard && gGameBoard->HasSquares());
        QVERIFY(gGame->NewGameSent());
        auto result = std::make_shared<GameResult>();
        result->SetUniqueID(CreateGUID());
        result->SetGameStartTime(QDateTime::currentDateTime());
        result->SetPlayer1UniqueID(gMyProfile->UniqueID);
        result->SetPlayer2UniqueID(opponent->UniqueID);
        gGameResult = result;
        hv::SetMatchEnding(hv::MatchEnding::None, window.get());
        hv::MatchTurn::Start(gGame, true);
    }

    void drag(const char* from, const char* to)
    {
        QTest::mousePress(window->imgPiece(sq(from)), Qt::LeftButton);
        QTest::mouseMove(window->imgPiece(sq(to)));
        QTest::mouseRelease(window->imgPiece(sq(to)), Qt::LeftButton);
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
        // A stalled statement is cut after one second and the grace.
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 1);
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 1);
        hv::InstallGameCommandSender();
        window = std::make_unique<frmMain>();
        hv::mainSurface = window.get();
        window->show();
    }

    void cleanup()
    {
        stall.Resume();
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
        hv::SaveSetting(hv::setting::NetworkOpponentSilence, 300);
        hvtest::ResetProgramState();
        window.reset();
    }

    // The server's processes stop and no new session is let in; the user
    // drops a piece. The write gets no answer: the move stays made (its row
    // may be stored), no box says it failed, the line says it is written
    // again. The periodic reads fail: one notice about the main server. While
    // our write waits and the server fails, no silence is counted against the
    // opponent. When the server answers a periodic read, the move's row is
    // written at once, with no click, and a line says the server is back.
    void relayedDropDuringLongStallIsCarriedOut()
    {
        startRelayedMatch();
        hv::SetOutageProbeInterval(0);
        const QString move = QStringLiteral("|-MP-|52,36|-MP-|");
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        drag("e2", "e4");
        QCOMPARE(pieceAt(sq("e4")), QStringLiteral("W1"));
        QCOMPARE(pieceAt(sq("e2")), QString());
        QVERIFY(!gMyTurn);
        QVERIFY(hv::RelayWritesWaiting());
        QVERIFY(dialogue().contains(QStringLiteral("it will be stored when the server answers again")));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 0);

        tmrCommandListener_Timer();
        tmrCommandListener_Timer();
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QCOMPARE(hvtest::Boxes::Last(), kNotice);
        QTest::qWait(2500); // more than the silence time
        QVERIFY(!dialogue().contains(QStringLiteral("has not answered")));

        stall.Resume();
        QVERIFY(MainServerFixture::WaitForBackendGone(pid, 10000));
        QElapsedTimer back;
        back.start();
        tmrCommandListener_Timer(); // the next periodic read gets an answer
        QTRY_COMPARE_WITH_TIMEOUT(rowsWithText(move), 1, 5000);
        QVERIFY2(back.elapsed() < 5000, qPrintable(QString::number(back.elapsed())));
        QVERIFY(!hv::RelayWritesWaiting());
        QCOMPARE(dialogue().count(QStringLiteral("The main server answers again.")), 1);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
    }

    // Every process of the server stopped, default time-outs, the periodic
    // reads at their own intervals, and a relayed move waiting in the outbox
    // (tried again every few seconds). Once a read has found the server
    // away, nothing waits for it on the window's thread: a press posted as
    // the window system posts it reaches its widget within a second, every
    // time, and the outage is still one notice. Behind a pooler too, which
    // takes a log-on itself while the server is stopped.
    void inputIsTakenThroughAWholeServerStop_data()
    {
        QTest::addColumn<bool>("pooler");
        QTest::newRow("directly") << false;
        QTest::newRow("behind a pooler") << true;
    }

    void inputIsTakenThroughAWholeServerStop()
    {
        QFETCH(bool, pooler);
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, 5);
        if (pooler)
            HV_USE_POOLER_OR_SKIP();
        startRelayedMatch();
        window->SetStatusText(QStringLiteral("Online"));
        auto* label = window->findChild<QLabel*>(QStringLiteral("Label3"));
        QVERIFY(label && label->isVisible());
        PressWatch watch(label);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([this] { stall.Resume(); });
        // A press every quarter of a second from the stop on (the timer also
        // fires inside a wait); once the outage is found, for 20 s or as
        // long as HALVOREN_TEST_STOP_INPUT_MS says.
        QList<qint64> posted;
        watch.clock.start();
        QTimer presses;
        presses.setInterval(250);
        QObject::connect(&presses, &QTimer::timeout, [&] {
            posted << watch.clock.elapsed();
            hvtest::PostMouse(label, QEvent::MouseButtonPress);
            hvtest::PostMouse(label, QEvent::MouseButtonRelease);
        });
        presses.start();
        for (T timer : {T::tmrCommandListener, T::tmrMessageListener, T::tmrRefreshContactList})
            window->SetTimerEnabled(timer, true);
        QTRY_VERIFY_WITH_TIMEOUT(hv::MainServerFailing(), 30000);
        const qint64 foundMs = watch.clock.elapsed();
        drag("e2", "e4");
        QVERIFY(hv::RelayWritesWaiting());
        const int spanMs = std::max(qEnvironmentVariableIntValue("HALVOREN_TEST_STOP_INPUT_MS"), 20000);
        QTest::qWait(spanMs);
        presses.stop();
        const qint64 stopMs = watch.clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(watch.taken.size(), posted.size(), 20000);
        qint64 longest = 0;
        qint64 longestBefore = 0; // before the outage was found
        for (qsizetype i = 0; i < posted.size(); ++i) {
            qint64& into = posted.at(i) < foundMs ? longestBefore : longest;
            into = std::max(into, watch.taken.at(i) - posted.at(i));
        }
        qInfo("%lld presses over %lld s of the stop, the outage found after %lld ms; the longest waited %lld ms "
              "before, %lld ms after",
              qlonglong(posted.size()), qlonglong(stopMs / 1000), qlonglong(foundMs), qlonglong(longestBefore),
              qlonglong(longest));
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::Boxes::Count(hv::BoxKind::Critical), 1, 20000);
        QVERIFY2(hvtest::Boxes::Last().contains(hv::ServerOutageNotice()), qPrintable(hvtest::Boxes::Last()));
    }

    // Every process of the server stopped, default time-outs. A statement the
    // user starts 0.3 s into the stop, on the open link, holds the input for
    // at most one statement's wait and one connection's (each with its
    // grace): no rounds of reconnection, whatever the server does. It found
    // the server silent: the next one is not made at all, and is unreachable
    // at once. Directly, and behind a pooler that takes the log-on itself.
    void userStatementEarlyInAnOutageIsBounded_data()
    {
        QTest::addColumn<bool>("pooler");
        QTest::newRow("directly") << false;
        QTest::newRow("behind a pooler") << true;
    }

    void userStatementEarlyInAnOutageIsBounded()
    {
        QFETCH(bool, pooler);
        const int statementS = 5;
        const int connectS = 5;
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, statementS);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, connectS);
        if (pooler)
            HV_USE_POOLER_OR_SKIP();
        logOn();
        QCOMPARE(statusRow(gMyProfile->UniqueID), QStringLiteral("Online")); // the link is open
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([this] { stall.Resume(); });
        QTest::qWait(300);

        QElapsedTimer clock;
        clock.start();
        {
            const hv::StatementOutcomes outcomes(hv::StatementOutcomes::Failures::Kept);
            QVERIFY(GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID).isEmpty());
            QVERIFY(outcomes.ServerAway());
        }
        const qint64 first = clock.elapsed();
        const qint64 graceMs = 2000; // the window's grace beyond each time-out
        const qint64 boundMs = statementS * 1000 + graceMs + connectS * 1000 + graceMs;
        MainServerFixture::ClearWaits();
        clock.restart();
        {
            const hv::StatementOutcomes outcomes(hv::StatementOutcomes::Failures::Kept);
            QVERIFY(GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID).isEmpty());
            QCOMPARE(outcomes.Count(hv::StatementOutcome::Unreachable), 1);
        }
        const qint64 second = clock.elapsed();
        qInfo("the first statement held the input %lld ms (at most %lld), the next one %lld ms", qlonglong(first),
              qlonglong(boundMs), qlonglong(second));
        QVERIFY2(first <= boundMs + 1000, qPrintable(QString::number(first)));
        QVERIFY2(second < 300, qPrintable(QString::number(second)));
        QVERIFY2(MainServerFixture::Waits().isEmpty(), qPrintable(QString::number(MainServerFixture::Waits().size())));
    }

    // Every process of the server stopped, default time-outs, the periodic
    // reads at their own intervals, real boxes with no responder. A click on
    // a contact 0.3 s into the stop reads the contact's profile: it holds the
    // input for at most one statement's wait and one connection's (each with
    // its grace), directly and behind a pooler, and its failure leaves the
    // placeholder picture with no box (a box that comes up is recorded and
    // closed, and fails the test).
    void contactClickEarlyInAnOutageIsBounded_data()
    {
        QTest::addColumn<bool>("pooler");
        QTest::addColumn<bool>("readUnderWay"); // a periodic read waits when the click comes
        QTest::newRow("directly") << false << false;
        QTest::newRow("behind a pooler") << true << false;
        QTest::newRow("directly, a periodic read under way") << false << true;
        QTest::newRow("behind a pooler, a periodic read under way") << true << true;
    }

    void contactClickEarlyInAnOutageIsBounded()
    {
        QFETCH(bool, pooler);
        QFETCH(bool, readUnderWay);
        const int statementS = 5;
        const int connectS = 5;
        hv::SaveSetting(hv::setting::MainServerStatementTimeout, statementS);
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, connectS);
        if (pooler)
            HV_USE_POOLER_OR_SKIP();
        logOn();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(folder.filePath(QStringLiteral("contacts.txt")), window->ListView1());
        hvtest::SeedPlayer p;
        p.name = QStringLiteral("Clicked %1").arg(p.id.mid(1, 8));
        p.picture = QStringLiteral("1");
        QVERIFY(hvtest::SeedRow(p));
        auto contact = std::make_shared<UserProfile>();
        contact->UniqueID = p.id;
        contact->UniqueUserName = p.name;
        QVERIFY(gContactList->AddContact(contact, true));
        QVERIFY(gContactList->GetUserProfileFromUniqueID(p.id));
        hv::PictureBox* picture = window->Picture(QStringLiteral("picContact"));
        QVERIFY(picture);
        QPixmap red(16, 16);
        red.fill(Qt::red);
        picture->SetPicture(red);
        QTreeView* view = window->ListView1View();
        QVERIFY(view && view->model());
        QModelIndex clicked;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex at = view->model()->index(r, 0);
            if (at.data().toString() == p.name)
                clicked = at;
        }
        QVERIFY2(clicked.isValid(), "the contact has no row in the pane");
        const QPoint row = view->visualRect(clicked).center();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(statusRow(gMyProfile->UniqueID), QStringLiteral("Online")); // the link is open

        // Real boxes: one that comes up is recorded and closed.
        hv::MessageService::setResponder({});
        const auto boxesBack = qScopeGuard([] { hvtest::Boxes::Install(); });
        QStringList boxes;
        QTimer boxWatch;
        boxWatch.setInterval(100);
        QObject::connect(&boxWatch, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->reject();
            }
        });
        boxWatch.start();
        QElapsedTimer clock;
        qint64 handledMs = -1;
        // The picture changes once the click's handler has read the profile
        // (the timer also fires inside a wait, and sees no change there).
        const qint64 before = picture->Picture().cacheKey();
        QTimer handled;
        handled.setInterval(20);
        QObject::connect(&handled, &QTimer::timeout, [&] {
            if (handledMs < 0 && clock.isValid() && picture->Picture().cacheKey() != before)
                handledMs = clock.elapsed();
        });
        handled.start();
        for (T timer : {T::tmrCommandListener, T::tmrMessageListener, T::tmrRefreshContactList})
            window->SetTimerEnabled(timer, true);

        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([this] { stall.Resume(); });
        // The click comes from the event loop 0.3 s in; the chat's periodic
        // read, when one is to be under way, is made at once, as its timer
        // makes it (the click then comes inside its wait).
        QTimer::singleShot(300, window.get(), [&] {
            clock.start();
            hvtest::PostClickAt(view->viewport(), row);
        });
        if (readUnderWay)
            QTimer::singleShot(0, window.get(), [] { tmrMessageListener_Timer(); });
        const qint64 graceMs = 2000; // the window's grace beyond each time-out
        const qint64 boundMs = statementS * 1000 + graceMs + connectS * 1000 + graceMs;
        QTRY_VERIFY_WITH_TIMEOUT(handledMs >= 0, int(3 * boundMs));
        qInfo("the click on the contact held the input %lld ms (at most %lld); boxes: %s", qlonglong(handledMs),
              qlonglong(boundMs), qPrintable(boxes.join(QStringLiteral(" | "))));
        QCOMPARE(window->CurrentContact(), p.name);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QStringLiteral(" | "))));
        QVERIFY2(handledMs <= boundMs + 1000, qPrintable(QString::number(handledMs)));
        QCOMPARE(picture->Picture().toImage(), QPixmap(hv::NoPictureFile()).toImage());
        QVERIFY(picture->isVisible());
    }

    // Every process of the server stopped, found away by the periodic reads,
    // and probed ten times a second: the server's port holds at most the
    // one connection of the probe that waits for a late answer (and the
    // reads' own), not one dead connection per probe for the server to take
    // when it goes on.
    void probesLeaveOneConnectionForTheThaw()
    {
        hv::SaveSetting(hv::setting::MainServerConnectTimeout, 1);
        const auto connectTimeout =
            qScopeGuard([] { hv::SaveSetting(hv::setting::MainServerConnectTimeout, 5); });
        logOn();
        hv::SetOutageProbeInterval(100);
        HV_STALL_WHOLE_SERVER_OR_SKIP(stall);
        const auto thaw = qScopeGuard([this] { stall.Resume(); });
        tmrMessageListener_Timer();
        QVERIFY(hv::MainServerFailing());
        const int before = acceptQueue(qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT"));
        QVERIFY2(before >= 0, "the server's listening socket is not in /proc/net/tcp");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 6000) {
            tmrMessageListener_Timer();
            QTest::qWait(200);
        }
        const int queued = acceptQueue(qEnvironmentVariableIntValue("HALVOREN_TEST_PG_PORT"));
        qInfo("connections waiting for the stopped server: %d after the outage was found, %d six seconds later",
              before, queued);
        QVERIFY2(queued - before <= 1, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(queued)));
    }

    // Each periodic read, while the server's processes are stopped, reports
    // the outage as the one notice that names it, never as the box of the
    // statement that failed (the chat poll's read among them), and the notice
    // goes with a line once the server answers.
    void periodicReadReportsTheOutageAsOneNotice_data()
    {
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("procedure");
        QTest::newRow("chat messages") << 0 << "tmrMessageListener_Timer";
        QTest::newRow("match commands") << 1 << "tmrCommandListener_Timer";
        QTest::newRow("presence") << 2 << "tmrRefreshContactList_Timer";
    }

    void periodicReadReportsTheOutageAsOneNotice()
    {
        QFETCH(int, read);
        QFETCH(QString, procedure);
        const auto tick = [read] {
            if (read == 0)
                tmrMessageListener_Timer();
            else if (read == 1)
                tmrCommandListener_Timer();
            else
                tmrRefreshContactList_Timer();
        };
        logOn();
        hv::SetOutageProbeInterval(0);
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        tick();
        tick();
        tick();
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QCOMPARE(hvtest::Boxes::Last(), QStringLiteral("There was an error in frmMain - ") + procedure +
                                            QStringLiteral(": -2147467259 The main server cannot be reached; "
                                                           "Halvoren keeps trying. Halvoren"));

        stall.Resume();
        QVERIFY(MainServerFixture::WaitForBackendGone(pid, 10000));
        tick();
        tick();
        QCOMPARE(dialogue().count(QStringLiteral("The main server answers again.")), 1);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
    }

    // A box of a statement the user's action ran has told the user that the
    // main server was away: once a periodic read gets an answer, a line says
    // that it answers again (the box may still be open), once.
    void awayBoxIsFollowedByTheLineWhenTheServerAnswers()
    {
        logOn();
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        QVERIFY(GetUserProfileStatusFromMainServerFromUniqueID(gMyProfile->UniqueID).isEmpty());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
        QVERIFY(hvtest::Boxes::Last().contains(QStringLiteral("the main server")));

        stall.Resume();
        QVERIFY(MainServerFixture::WaitForBackendGone(pid, 10000));
        QVERIFY(!dialogue().contains(QStringLiteral("The main server answers again.")));
        tmrMessageListener_Timer();
        tmrMessageListener_Timer();
        QCOMPARE(dialogue().count(QStringLiteral("The main server answers again.")), 1);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
    }

    // The opponent's presence, read at each refresh while the opponent has
    // the turn, makes one attempt while the server's processes are stopped:
    // none of the runner's rounds, which would hold the user's input for each
    // of their waits. The failed read says nothing about the opponent.
    void presenceCheckDuringAStallMakesOneAttempt()
    {
        startRelayedMatch();
        gMyTurn = false;
        HV_STALL_OR_SKIP(stall, true);

        MainServerFixture::ClearWaits();
        hv::MatchTurn::CheckOpponentPresence();
        QVERIFY2(MainServerFixture::Waits().isEmpty(), qPrintable(QString::number(MainServerFixture::Waits().size())));
        QVERIFY(!hv::MatchTurn::OpponentGone());
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 0);
    }

    // Once the periodic reads have found the server away, a statement the
    // user starts (the contact's status that the chat's Send reads first)
    // makes one attempt: the runner's rounds of reconnection would hold the
    // window for minutes while the outage lasts.
    void userStatementDuringAKnownOutageMakesOneAttempt()
    {
        startRelayedMatch();
        HV_STALL_OR_SKIP(stall, true);
        tmrMessageListener_Timer();
        tmrMessageListener_Timer();
        QVERIFY(hv::MainServerFailing());

        MainServerFixture::ClearWaits();
        QVERIFY(GetUserProfileStatusFromMainServerFromUniqueID(gOpponentProfile->UniqueID).isEmpty());
        QVERIFY2(MainServerFixture::Waits().isEmpty(), qPrintable(QString::number(MainServerFixture::Waits().size())));
    }

    // A handler that runs during the wait of the status settle's read (a
    // link's move, whose hint page reads the recorded moves) and whose
    // statement fails shows its box: the settle decides on its own read's
    // outcome, and no box of another handler is dropped with it. The settle
    // itself reports nothing, and ends once the server answers.
    void otherHandlersBoxDuringSettleReadIsShown()
    {
        logOn();
        window->InitializeGameBoard();
        QVERIFY(gGameBoard && gGameBoard->HasSquares());
        hv::SetOutageProbeInterval(100);
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        bool hintRead = false;
        bool settleReading = false;
        QStringList settled;
        hv::SettleStatus(gMyProfile, [&](const QString& status) { settled << status; });
        // Once the settle's read waits for its answer, the hint page's read.
        QTimer during;
        during.setInterval(20);
        QObject::connect(&during, &QTimer::timeout, [&] {
            settleReading = settleReading || hv::ServerWait::Active();
            if (!settleReading || hintRead)
                return;
            during.stop();
            hintRead = true;
            GameStrategies strategies;
            QVERIFY(!strategies.GetGameStrategiesFromMainServer(gGameBoard, 1));
        });
        during.start();
        QTRY_VERIFY_WITH_TIMEOUT(hintRead, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(hvtest::Boxes::Count(hv::BoxKind::Critical), 1, 10000);
        QVERIFY2(hvtest::Boxes::Last().startsWith(QStringLiteral("There was an error in modFunctions - RunSQL: "
                                                                 "-2147467259 The recorded move could not be read")),
                 qPrintable(hvtest::Boxes::Last()));

        stall.Resume();
        QVERIFY(MainServerFixture::WaitForBackendGone(pid, 10000));
        QTRY_COMPARE_WITH_TIMEOUT(settled, QStringList{QStringLiteral("Online")}, 10000);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 1);
    }

    // Each status write while the server's processes are stopped: the Status
    // menu, a match's start and its end. The write gets no answer, so it may
    // have been made. No "Could not update" and no box; once the server
    // answers, the row is read: a write its server process never ran (the
    // process ended before it could) is made again, and the row, the label
    // and a line show the new status.
    void statusWriteWithoutAnswerShowsWhatTheServerHolds_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("labelBefore");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("madeLine");
        QTest::addColumn<QString>("labelMade");
        QTest::addColumn<bool>("neverRun");
        QTest::newRow("Status menu") << 0 << "Online"
                                     << "Online"
                                     << "Awaiting A Challenge"
                                     << "Updated "
                                     << "Awaiting Challenge" << false;
        QTest::newRow("match start") << 1 << "Awaiting A Challenge"
                                     << "Awaiting Challenge"
                                     << "Playing In A Match"
                                     << "Updated "
                                     << "Match vs Opponent" << false;
        QTest::newRow("match end") << 2 << "Playing In A Match"
                                   << "Match vs Opponent"
                                   << "Online"
                                   << "Updated "
                                   << "Online" << false;
        QTest::newRow("match end, never run") << 2 << "Playing In A Match"
                                              << "Match vs Opponent"
                                              << "Online"
                                              << "Updated "
                                              << "Online" << true;
    }

    void statusWriteWithoutAnswerShowsWhatTheServerHolds()
    {
        QFETCH(int, writer);
        QFETCH(QString, before);
        QFETCH(QString, labelBefore);
        QFETCH(QString, words);
        QFETCH(QString, madeLine);
        QFETCH(QString, labelMade);
        QFETCH(bool, neverRun);
        logOn(before);
        window->SetStatusText(labelBefore);
        QAction* entry = window->MenuEntry(QStringLiteral("mWaitForChallenge"));
        QVERIFY(entry);
        const auto game = std::make_shared<Game>();
        if (writer == 1)
            gGame = game;
        HV_STALL_OR_SKIP(stall, true);
        const int pid = stall.Pid();

        if (writer == 0)
            entry->trigger();
        else if (writer == 1)
            hv::SetStatusPlayingInAMatch(QStringLiteral("Updated "), hv::colour::Red, QStringLiteral("Opponent"), game);
        else
            hv::SetStatusOnlineAfterMatch(*gMyProfile, game, window.get());
        QVERIFY2(!dialogue().contains(QStringLiteral("Could not update")), qPrintable(dialogue()));
        QVERIFY(dialogue().contains(QStringLiteral("The main server did not confirm")));
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 0);
        QCOMPARE(window->StatusText(), labelBefore);

        // Ended while stopped, the process ends at once when it goes on,
        // before it reads the statement waiting for it.
        if (neverRun)
            QCOMPARE(::kill(pid, SIGTERM), 0);
        stall.Resume();
        QVERIFY(MainServerFixture::WaitForBackendGone(pid, 10000)); // its write, if any, is done
        if (neverRun)
            QCOMPARE(hvtest::StatusOfRow(gMyProfile->UniqueID), before);
        const QString name = gMyProfile->UniqueUserName;
        const QString line = madeLine + name + QStringLiteral("'s status to ") + words + QLatin1Char('.');
        QTRY_VERIFY2_WITH_TIMEOUT(dialogue().contains(line), qPrintable(dialogue()), 15000);
        QVERIFY2(!dialogue().contains(QStringLiteral("Could not update")), qPrintable(dialogue()));
        QCOMPARE(window->StatusText(), labelMade);
        QCOMPARE(gMyProfile->OnOffLineStatus, words);
        QCOMPARE(hvtest::StatusOfRow(gMyProfile->UniqueID), words);
        QCOMPARE(hvtest::Boxes::Count(hv::BoxKind::Critical), 0);
    }
};

HV_TEST_MAIN(TestServerOutageWindow)
#include "test_server_outage_window.moc"
