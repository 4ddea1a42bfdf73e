#pragma once
// The periodic tasks that read the main server (the presence refresh and the
// two relay polls, every few seconds) report a failing main server once, not
// at every tick: during an outage that would be a box every few seconds, and
// the user could do nothing but close them.
#include "MessageService.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace hv {

// One tick of a periodic task. While it runs, critical boxes are held. When it
// ends, the main server's failures among them make the task failing: the
// first such text is shown, only when no periodic task was failing already;
// what the statement layer (and the sources named) report as their
// consequence is dropped; every other box is shown as usual. A task counts as
// failing until one of its ticks gets through.
class PeriodicServerTick {
public:
    // `task` names the task; `consequenceSources` are the sources whose boxes
    // follow from a failed statement of this task.
    explicit PeriodicServerTick(QString task, QStringList consequenceSources = {});
    ~PeriodicServerTick() { Finish(); }
    PeriodicServerTick(const PeriodicServerTick&) = delete;
    PeriodicServerTick& operator=(const PeriodicServerTick&) = delete;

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
    std::optional<CriticalBoxHold> m_hold;
};

// Tests: no periodic task is failing.
void ResetServerOutage();

} // namespace hv
