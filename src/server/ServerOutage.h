#pragma once
// The periodic tasks that read the main server (the presence refresh and the
// two relay polls, every few seconds) report a failing main server once, not
// at every tick: during an outage that would be a box every few seconds, and
// the user could do nothing but close them.
#include "MessageService.h"
#include "modFunctions.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// One tick of a periodic task. While it runs, critical boxes are held, and
// its statements make one attempt each: none of the runner's rounds of
// reconnection and their two-second waits, which hold the user's input (the
// task tries again at its next tick anyway). When it ends, the main server's
// failures among the held boxes make the task failing; what the statement
// layer (and the sources named) report as their consequence is dropped; every
// other box is shown as usual. A task counts as failing until one of its
// ticks gets through.
//
// The outage is reported by one box, the first time a task fails twice in a
// row (a server restart of a second or two passes without one), and not again
// until no task is failing. Once it is reported, the failing tasks make one
// try between them per probe interval (the first tick due): their other ticks
// are skipped. A tick that gets through lets them all try at their next tick.
class PeriodicServerTick {
public:
    // `task` names the task; `consequenceSources` are the sources whose boxes
    // follow from a failed statement of this task.
    explicit PeriodicServerTick(QString task, QStringList consequenceSources = {});
    ~PeriodicServerTick() { Finish(); }
    PeriodicServerTick(const PeriodicServerTick&) = delete;
    PeriodicServerTick& operator=(const PeriodicServerTick&) = delete;

    // The task must do nothing this time (it is failing, and tried less than
    // a probe interval ago).
    bool Skipped() const { return m_skipped; }
    // Whether a box was held so far: a statement of the tick failed.
    bool BoxesHeld() const { return m_hold && !m_hold->kept().isEmpty(); }
    // The tick found a failure that no box reported; `report` is the box's
    // text should the outage be reported here.
    void Fail(const QString& report);
    // Ends the tick as described above. True when it got through.
    bool Finish();

private:
    QString m_task;
    QStringList m_consequenceSources;
    QString m_ownReport;
    bool m_failed = false;
    bool m_finished = false;
    bool m_gotThrough = false;
    bool m_skipped = false;
    std::optional<SingleAttemptStatements> m_singleAttempts;
    std::optional<CriticalBoxHold> m_hold;
};

// How often the failing tasks try again, between them (10 s; tests set their own).
void SetOutageProbeInterval(int ms);

// Tests: no periodic task is failing.
void ResetServerOutage();

} // namespace hv
