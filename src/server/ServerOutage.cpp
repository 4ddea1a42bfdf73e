#include "ServerOutage.h"

#include "ErrorBox.h"
#include "MainServerLink.h"
#include "MainSurface.h"
#include "ServerProbe.h"
#include "modFileStuff.h"
#include "modMain.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QTimer>
#include <QHash>
#include <QPointer>

#include <algorithm>

namespace {

// The periodic tasks whose last tick failed, each with how many of its ticks
// in a row failed.
QHash<QString, int> sFailingTasks;
// The tasks whose last tick found the main server away (no link, or no
// answer), as opposed to a refusal of a statement.
QSet<QString> sAwayTasks;
// A failure has been reported (since the last time no task was failing).
bool sReported = false;
// The outage notice is up (since the last time a tick got an answer).
bool sNoticeUp = false;
// A box about a statement that found the main server away has been shown
// (since the last time a tick got an answer).
bool sAwayBoxShown = false;
// When a failing task last tried, once the outage is reported: one probe per
// interval for all of them, so that a server that does not answer at all
// holds the user's input for one attempt per interval.
QElapsedTimer sLastProbe;
constexpr int kProbeIntervalMs = 3000;
int sProbeIntervalMs = kProbeIntervalMs;
QList<std::function<void()>> sWhenAnswers;
// A tick found the PostgreSQL main server away (no link, or no answer): the
// periodic tasks run no statement until a probe on a thread of its own gets
// an answer from it, since each statement would hold the user's input for
// its whole wait. When the last probe was started: one per probe interval.
bool sProbeNeeded = false;
QElapsedTimer sProbeStarted;
// A statement got no answer, and none has got one since.
bool sInDoubt = false;
// The tasks whose tick came due while a statement waited, and was not made
// inside its wait, each with the procedure that names it: they fare as the
// statement does once it ends (each task once for the wait).
QHash<QString, QString> sDueInWait;
// The tasks whose tick is making its statements: a tick of its own that came
// due meanwhile is not counted besides it.
QSet<QString> sTicking;
// The outcome last written to the log.
hv::ServerProbeState sProbeLogged = hv::ServerProbeState::None;
// How long the tick that starts a probe waits for its answer, without
// running events: a server back from a restart answers within it, and the
// tick runs its statements at once.
constexpr int kProbeQuickWaitMs = 50;

void logProbe(hv::ServerProbeState state)
{
    if (state == sProbeLogged || state == hv::ServerProbeState::Running || state == hv::ServerProbeState::None)
        return;
    sProbeLogged = state;
    WriteToLog(hv::LogPath(), state == hv::ServerProbeState::Answered
                                  ? QStringLiteral("Main server probe: the server answers")
                                  : QStringLiteral("Main server probe: no answer"));
}

// A probe now, unless one is under way or the last began less than a probe
// interval ago. True when one started.
bool probeWhenDue()
{
    if (sProbeStarted.isValid() && sProbeStarted.elapsed() < sProbeIntervalMs)
        return false;
    if (!hv::StartServerProbe())
        return false;
    sProbeStarted.start();
    return true;
}

// While a probe is needed, one starts every probe interval (one at a time)
// whether or not a tick comes: a server back from a restart is known to
// answer by the next tick. Not more often than ten times a second.
QPointer<QTimer> sProbeTimer;

void startProbeTimer()
{
    if (!QCoreApplication::instance())
        return;
    if (!sProbeTimer) {
        sProbeTimer = new QTimer(QCoreApplication::instance());
        QObject::connect(sProbeTimer, &QTimer::timeout, sProbeTimer, [] {
            if (!sProbeNeeded || hv::ServerProbeResult() == hv::ServerProbeState::Answered)
                sProbeTimer->stop();
            else
                probeWhenDue();
        });
    }
    sProbeTimer->start(std::max(sProbeIntervalMs, 100));
}

void stopProbing()
{
    sProbeNeeded = false;
    if (sProbeTimer)
        sProbeTimer->stop();
}

// A tick found the main server away: the next ones wait for a probe's answer.
void needProbe()
{
    if (!hv::mainserver::config().postgres())
        return;
    sProbeNeeded = true;
    hv::ForgetServerProbe();
    probeWhenDue();
    startProbeTimer();
}

// The tick must run no statement: the main server was found away and no
// probe has got an answer since.
bool heldForProbe()
{
    if (!sProbeNeeded)
        return false;
    if (!hv::mainserver::config().postgres()) {
        stopProbing();
        return false;
    }
    hv::ServerProbeState state = hv::ServerProbeResult();
    if (state != hv::ServerProbeState::Running && state != hv::ServerProbeState::Answered && probeWhenDue())
        state = hv::AwaitServerProbe(kProbeQuickWaitMs);
    logProbe(state);
    if (state != hv::ServerProbeState::Answered)
        return true;
    stopProbing();
    hv::ForgetServerProbe();
    return false;
}

void runLater(std::function<void()> action)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, std::move(action));
}

// A tick got an answer from the main server: what waited for it runs, the
// notice goes and a line says so.
void serverAnswers()
{
    // The outage is over for every task it failed, also those that have not
    // ticked since (the presence refresh comes every 30 s): an outage that
    // begins before their next tick is a new one, and is reported again.
    for (const QString& task : std::as_const(sAwayTasks))
        sFailingTasks.remove(task);
    if (sFailingTasks.isEmpty())
        sReported = false;
    sAwayTasks.clear();
    sInDoubt = false;
    stopProbing();
    for (std::function<void()>& action : sWhenAnswers)
        runLater(std::move(action));
    sWhenAnswers.clear();
    if (!sNoticeUp && !sAwayBoxShown)
        return;
    if (sNoticeUp)
        hv::MessageService::closeNotice();
    sNoticeUp = false;
    sAwayBoxShown = false;
    hv::WriteDialogueLine(hv::ServerBackLine(), hv::colour::Green);
}

// A tick of `task` failed with the main server away: the outage is reported
// the first time a task fails twice in a row, as one notice.
void failedAway(const QString& task, const QString& procedure)
{
    sAwayTasks.insert(task);
    const int times = ++sFailingTasks[task];
    if (sReported || times < 2 || procedure.isEmpty())
        return;
    sReported = true;
    sLastProbe.start();
    // A notice that keeps no input from the window: a drop made during the
    // outage is not taken by a box.
    sNoticeUp = true;
    // Clear of the board: a drag begun under it would be lost.
    hv::MessageService::notice(
        hv::ErrorBoxText(QStringLiteral("frmMain"), procedure, hv::err::DatabaseError, hv::ServerOutageNotice()),
        hv::mainSurface ? hv::mainSurface->BoardScreenArea() : QRect());
}

} // namespace

QString hv::ServerOutageNotice()
{
    return QStringLiteral("The main server cannot be reached; Halvoren keeps trying.");
}

QString hv::ServerBackLine() { return QStringLiteral("The main server answers again."); }

hv::PeriodicServerTick::PeriodicServerTick(QString task, QString procedure)
    : m_task(std::move(task))
    , m_procedure(std::move(procedure))
{
    if (StatementWait::Active()) {
        // Due while a statement waits: not made inside its wait, but it fares
        // as that statement does (NoteStatementFoundServerAway), so that a
        // window kept busy puts off no report.
        if (!sTicking.contains(m_task))
            sDueInWait.insert(m_task, m_procedure);
        m_skipped = true;
        m_finished = true;
        return;
    }
    if (heldForProbe()) {
        m_held = true;
        m_skipped = true;
        return;
    }
    if (sReported && sFailingTasks.contains(m_task)) {
        if (sLastProbe.isValid() && sLastProbe.elapsed() < sProbeIntervalMs) {
            m_skipped = true;
            m_finished = true;
            return;
        }
        sLastProbe.start();
    }
    sTicking.insert(m_task);
    m_singleAttempts.emplace();
    m_hold.emplace();
    m_outcomes.emplace(StatementOutcomes::Failures::Kept);
}

void hv::PeriodicServerTick::Fail(const QString& report)
{
    m_failed = true;
    if (m_ownReport.isEmpty())
        m_ownReport = report;
}

bool hv::PeriodicServerTick::Finish()
{
    if (m_finished)
        return m_gotThrough;
    m_finished = true;
    sTicking.remove(m_task);

    // A tick held for the probe ran nothing: it failed with the server away.
    const bool away = m_held || m_outcomes->ServerAway();
    m_failed = m_held || m_failed || m_outcomes->AnyFailed();
    // The report of a refusal: the tick's own, else the box of its first
    // failed statement. The boxes of its statements are the tick's to report
    // (by the rules below); those of everything else that ran meanwhile are
    // shown now.
    const QString report =
        m_ownReport.isEmpty() && m_outcomes ? m_outcomes->KeptFailures().value(0) : m_ownReport;
    m_outcomes.reset();
    m_hold.reset();
    m_singleAttempts.reset();

    if (away) {
        sAwayTasks.insert(m_task);
        if (!m_held)
            needProbe();
    } else {
        serverAnswers();
    }
    m_gotThrough = !m_failed;
    if (m_gotThrough) {
        sFailingTasks.remove(m_task);
        // The other failing tasks try at their next tick instead of waiting
        // for a probe.
        sLastProbe.invalidate();
        if (sFailingTasks.isEmpty())
            sReported = false;
        return true;
    }
    if (away) {
        failedAway(m_task, m_procedure);
        return false;
    }
    const int times = ++sFailingTasks[m_task];
    if (sReported || times < 2 || m_procedure.isEmpty())
        return false;
    sReported = true;
    sLastProbe.start();
    if (!report.isEmpty()) {
        // The report is this tick's own: a tick that runs during another
        // one's wait must not have it taken for the outer tick's.
        CriticalBoxHold::ShowPastHolds(report);
    }
    return false;
}

void hv::NoteServerAwayShown() { sAwayBoxShown = true; }

void hv::NoteStatementUnanswered()
{
    sInDoubt = true;
    needProbe();
}

void hv::NoteStatementFoundServerAway()
{
    // The ticks due during its wait would have found the same.
    const QHash<QString, QString> due = std::exchange(sDueInWait, {});
    for (auto it = due.cbegin(); it != due.cend(); ++it)
        failedAway(it.key(), it.value());
}

void hv::NoteStatementToldNothing() { sDueInWait.clear(); }

void hv::NoteStatementAnswered()
{
    // The ticks due during its wait would have got through: they are made at
    // their next time.
    sDueInWait.clear();
    sInDoubt = false;
    // The server answers: the periodic reads need not wait for a probe.
    if (sProbeNeeded)
        stopProbing();
}

bool hv::MainServerInDoubt() { return sInDoubt; }

bool hv::StatementsHeldForProbe()
{
    if (!sProbeNeeded)
        return false;
    if (ServerProbeResult() == ServerProbeState::Running)
        AwaitServerProbe(kProbeQuickWaitMs);
    return heldForProbe();
}

bool hv::MainServerFailing() { return !sAwayTasks.isEmpty(); }

void hv::WhenServerAnswers(std::function<void()> action)
{
    if (sAwayTasks.isEmpty())
        runLater(std::move(action));
    else
        sWhenAnswers << std::move(action);
}

void hv::WhenATickAnswers(std::function<void()> action) { sWhenAnswers << std::move(action); }

void hv::SetOutageProbeInterval(int ms) { sProbeIntervalMs = ms; }

int hv::OutageProbeInterval() { return sProbeIntervalMs; }

void hv::EndPeriodicTask(const QString& task)
{
    sFailingTasks.remove(task);
    if (sFailingTasks.isEmpty())
        sReported = false;
}

void hv::ResetServerOutage()
{
    sFailingTasks.clear();
    sAwayTasks.clear();
    sInDoubt = false;
    sDueInWait.clear();
    sTicking.clear();
    sReported = false;
    sNoticeUp = false;
    sAwayBoxShown = false;
    sLastProbe.invalidate();
    sProbeIntervalMs = kProbeIntervalMs;
    sWhenAnswers.clear();
    stopProbing();
    sProbeStarted.invalidate();
    sProbeLogged = ServerProbeState::None;
    ResetServerProbe();
    MessageService::closeNotice();
}
