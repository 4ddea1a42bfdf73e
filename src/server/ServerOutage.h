#pragma once
// The periodic tasks that read the main server (the presence refresh and the
// two relay polls, every few seconds) report a failing main server once, not
// at every tick: during an outage that would be a box every few seconds, and
// the user could do nothing but close them.
#include "MessageService.h"
#include "StatementOutcome.h"
#include "modFunctions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace hv {

// One tick of a periodic task. While it runs, the outcomes of its own
// statements are recorded and their boxes kept for it (it reports failures
// itself), its statements make one attempt each: none of the runner's rounds
// of reconnection and their two-second waits, which hold the user's input
// (the task tries again at its next tick anyway), and the critical boxes of
// everything that runs meanwhile are held, and handed on, every one of them,
// when it ends. A statement that did not run as asked makes the task
// failing. A task counts as failing until one of its ticks gets through.
//
// A failure is reported once, the first time a task fails twice in a row (a
// server restart of a second or two passes without a word), and not again
// until no task is failing. When the main server was away (no link, or no
// answer), the report is one notice about the main server, which keeps no
// input from the window; when the next tick gets an answer, the notice, if
// still open, is closed and a line says that the main server answers again.
// A statement the server refused is reported in its own box. Once
// reported, the failing tasks make one try between them per probe interval
// (the first tick due): their other ticks are skipped.
//
// Once a tick has found the PostgreSQL main server away, no tick runs a
// statement until a connection probe on a thread of its own (one at a time,
// started at most once per probe interval) gets an answer from the server:
// each tick meanwhile fails with the server away at once, so that a server
// that does not answer never holds the user's input. Once a probe answers,
// the next tick runs its statements; if they get no answer, the probe is
// needed again. The embedded file is never probed.
class PeriodicServerTick {
public:
    // `task` names the task; `procedure` is the tick's handler, named by the
    // notice should the outage be reported here (none: the task never reports
    // a failure itself).
    explicit PeriodicServerTick(QString task, QString procedure = {});
    ~PeriodicServerTick() { Finish(); }
    PeriodicServerTick(const PeriodicServerTick&) = delete;
    PeriodicServerTick& operator=(const PeriodicServerTick&) = delete;

    // The task must do nothing this time (it is failing, and tried less than
    // a probe interval ago; or the main server is away and no probe has got
    // an answer since: the tick then counts as failed with the server away;
    // or it came due while a statement waits for its answer, and is not made
    // inside that wait: it then fares as that statement does, see
    // NoteStatementFoundServerAway).
    bool Skipped() const { return m_skipped; }
    // A statement of the tick so far did not run as asked.
    bool StatementFailed() const { return m_outcomes && m_outcomes->AnyFailed(); }
    // The outcomes of the tick's statements so far, with their boxes kept
    // for it; none when the tick is skipped.
    const StatementOutcomes* Outcomes() const { return m_outcomes ? &*m_outcomes : nullptr; }
    // The tick found a failure of its own (a read that gave no usable
    // answer); `report` is the box's text should it be reported here and the
    // main server answered.
    void Fail(const QString& report = {});
    // Ends the tick as described above. True when it got through.
    bool Finish();

private:
    QString m_task;
    QString m_procedure;
    QString m_ownReport;
    bool m_failed = false;
    bool m_finished = false;
    bool m_gotThrough = false;
    bool m_skipped = false;
    bool m_held = false;
    std::optional<SingleAttemptStatements> m_singleAttempts;
    std::optional<CriticalBoxHold> m_hold;
    std::optional<StatementOutcomes> m_outcomes;
};

// The words of the outage notice.
QString ServerOutageNotice();
// The line when the main server answers again after a reported outage.
QString ServerBackLine();

// A box has told the user that a statement found the main server away: when
// a periodic tick next gets an answer, a line says that it answers again.
void NoteServerAwayShown();

// The last tick of some periodic task found the main server away, and none
// has got an answer since.
bool MainServerFailing();

// A statement went out, or a connection was asked for, and no answer came in
// time: the main server is in doubt. Until a statement or a periodic tick gets
// an answer again, every statement makes one attempt, and the server is
// probed as when a periodic read finds it away.
void NoteStatementUnanswered();
// A statement found the main server away (no link, or no answer): each
// periodic task whose tick came due while it waited, and was not made inside
// its wait, fails with the server away as that tick would have (once for the
// wait), so that a window kept busy puts off no outage report. A statement
// that got an answer drops those ticks, and so does one that tells nothing of
// the server (NoteStatementToldNothing): they are made at their next time.
void NoteStatementFoundServerAway();
void NoteStatementToldNothing();
// A statement got the server's answer (done or refused): it is in no doubt.
void NoteStatementAnswered();
bool MainServerInDoubt();

// The main server was found away (by a periodic read or a statement with no
// answer) and no probe has got an answer from it since: a statement is not
// made, whoever asks for it; its outcome is unreachable at once. Waits
// briefly, without running events, for a probe under way.
bool StatementsHeldForProbe();

// Runs `action` from the event loop as soon as a periodic tick gets through
// again (once; at once when no task is failing).
void WhenServerAnswers(std::function<void()> action);

// Runs `action` from the event loop when a periodic tick next gets an
// answer, also when no task is failing now (once).
void WhenATickAnswers(std::function<void()> action);

// How often the failing tasks try again, between them, and the main server is
// probed while it is away (3 s; tests set their own).
void SetOutageProbeInterval(int ms);
int OutageProbeInterval();

// A task that ticks no more (its work done or given up) no longer counts as
// failing: a stale one would keep the next outage from being reported.
void EndPeriodicTask(const QString& task);

// Tests: no periodic task is failing.
void ResetServerOutage();

} // namespace hv
