#include "ServerOutage.h"

#include "ErrorBox.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

// The periodic tasks whose last tick failed, each with how many of its ticks
// in a row failed.
QHash<QString, int> sFailingTasks;
// The outage has been reported (since the last time no task was failing).
bool sReported = false;
// When a failing task last tried, once the outage is reported: one probe per
// interval for all of them, so that a server that does not answer at all
// holds the user's input for one attempt per interval.
QElapsedTimer sLastProbe;
int sProbeIntervalMs = 10000;

// Whether a standard error text names that source.
bool fromSource(const QString& text, const QString& source)
{
    return text.startsWith(QStringLiteral("There was an error in ") + source + QStringLiteral(" - "));
}

} // namespace

hv::PeriodicServerTick::PeriodicServerTick(QString task, QStringList consequenceSources)
    : m_task(std::move(task))
    , m_consequenceSources(std::move(consequenceSources))
{
    m_consequenceSources << QStringLiteral("modFunctions");
    if (sReported && sFailingTasks.contains(m_task)) {
        if (sLastProbe.isValid() && sLastProbe.elapsed() < sProbeIntervalMs) {
            m_skipped = true;
            m_finished = true;
            return;
        }
        sLastProbe.start();
    }
    m_singleAttempts.emplace();
    m_hold.emplace();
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

    const QString databaseError = QString::number(err::DatabaseError);
    const QStringList kept = m_hold->take();
    QString report;
    for (const QString& text : kept) {
        if (text.contains(databaseError)) {
            m_failed = true;
            if (report.isEmpty())
                report = text;
        }
    }
    if (report.isEmpty())
        report = m_ownReport;
    for (const QString& text : kept) {
        if (text.contains(databaseError))
            continue;
        bool consequence = false;
        for (const QString& source : m_consequenceSources)
            consequence = consequence || (m_failed && fromSource(text, source));
        if (!consequence)
            MessageService::critical(text); // kept again: shown when the hold ends
    }
    m_hold.reset();

    m_gotThrough = !m_failed;
    m_singleAttempts.reset();
    if (m_gotThrough) {
        sFailingTasks.remove(m_task);
        // The server answers again: the other failing tasks try at their
        // next tick instead of waiting for a probe.
        sLastProbe.invalidate();
        if (sFailingTasks.isEmpty())
            sReported = false;
        return true;
    }
    const int times = ++sFailingTasks[m_task];
    // The report is this tick's own: a tick that runs during another one's
    // wait must not have it taken for the outer tick's.
    if (!sReported && times >= 2 && !report.isEmpty()) {
        sReported = true;
        sLastProbe.start();
        CriticalBoxHold::ShowPastHolds(report);
    }
    return false;
}

void hv::SetOutageProbeInterval(int ms) { sProbeIntervalMs = ms; }

void hv::ResetServerOutage()
{
    sFailingTasks.clear();
    sReported = false;
    sLastProbe.invalidate();
    sProbeIntervalMs = 10000;
}
