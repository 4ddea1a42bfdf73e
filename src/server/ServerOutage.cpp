#include "ServerOutage.h"

#include "ErrorBox.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

// The periodic tasks whose last tick failed: when each tried last, and how
// many of its ticks in a row failed.
struct Failing {
    QElapsedTimer lastTry;
    int times = 0;
};
QHash<QString, Failing> sFailingTasks;
// The outage has been reported (since the last time no task was failing).
bool sReported = false;
int sProbeIntervalMs = 30000;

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
    const auto failing = sFailingTasks.constFind(m_task);
    if (sReported && failing != sFailingTasks.constEnd() && failing->lastTry.isValid() &&
        failing->lastTry.elapsed() < sProbeIntervalMs) {
        m_skipped = true;
        m_finished = true;
        return;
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
        // next tick instead of waiting for their probe.
        for (Failing& other : sFailingTasks)
            other.lastTry.invalidate();
        if (sFailingTasks.isEmpty())
            sReported = false;
        return true;
    }
    Failing& failing = sFailingTasks[m_task];
    failing.lastTry.start();
    ++failing.times;
    // The report is this tick's own: a tick that runs during another one's
    // wait must not have it taken for the outer tick's.
    if (!sReported && failing.times >= 2 && !report.isEmpty()) {
        sReported = true;
        CriticalBoxHold::ShowPastHolds(report);
    }
    return false;
}

void hv::SetOutageProbeInterval(int ms) { sProbeIntervalMs = ms; }

void hv::ResetServerOutage()
{
    sFailingTasks.clear();
    sReported = false;
    sProbeIntervalMs = 30000;
}
