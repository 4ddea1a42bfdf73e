#include "ServerOutage.h"

#include "ErrorBox.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

// The periodic tasks whose last tick failed, each with the time of its last try.
QHash<QString, QElapsedTimer> sFailingTasks;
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
    if (failing != sFailingTasks.constEnd() && failing->isValid() && failing->elapsed() < sProbeIntervalMs) {
        m_skipped = true;
        m_finished = true;
        return;
    }
    if (!sFailingTasks.isEmpty())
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
        for (QElapsedTimer& lastTry : sFailingTasks)
            lastTry.invalidate();
        return true;
    }
    const bool firstFailing = sFailingTasks.isEmpty();
    sFailingTasks[m_task].start();
    // The report is this tick's own: a tick that runs during another one's
    // wait must not have it taken for the outer tick's.
    if (firstFailing && !report.isEmpty())
        CriticalBoxHold::ShowPastHolds(report);
    return false;
}

void hv::SetOutageProbeInterval(int ms) { sProbeIntervalMs = ms; }

void hv::ResetServerOutage()
{
    sFailingTasks.clear();
    sProbeIntervalMs = 30000;
}
