#include "RelayOutbox.h"

#include "MainSurface.h"
#include "ReentryGuard.h"
#include "modMain.h"
#include "ServerOutage.h"
#include "modFunctions.h"

#include <QCoreApplication>
#include <QList>
#include <QTimer>

namespace {

QList<hv::RelayWrite> sWaiting;
// A write is under way (its wait runs other handlers): the others wait.
bool sWriting = false;

QTimer& retryTimer()
{
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(3000);
        QObject::connect(t, &QTimer::timeout, t, [] { hv::FlushRelayWrites(); });
        return t;
    }();
    return *timer;
}

// Makes what is left of the write: the row, then its release. A step that
// is stored is taken off, so that the write holds only what is still to do.
hv::WriteOutcome runSteps(hv::RelayWrite& write, bool report)
{
    hv::WriteOutcome outcome = hv::RunRepeatableWrite(write.sql, write.values, report);
    if (outcome != hv::WriteOutcome::Stored || write.releaseSql.isEmpty())
        return outcome;
    write.sql = std::move(write.releaseSql);
    write.values = std::move(write.releaseValues);
    write.releaseSql.clear();
    write.releaseValues.clear();
    // A release that fails leaves a row that no poll takes: not sent.
    return hv::RunRepeatableWrite(write.sql, write.values, report);
}

} // namespace

bool hv::RelayWritesWaiting() { return !sWaiting.isEmpty(); }

const QList<hv::RelayWrite>& hv::WaitingRelayWrites() { return sWaiting; }

hv::RelaySend hv::SendRelayWrite(RelayWrite write)
{
    if (sWriting || !sWaiting.isEmpty()) {
        sWaiting.append(std::move(write));
        FlushRelayWrites();
        return RelaySend::Queued;
    }
    WriteOutcome outcome = WriteOutcome::Refused;
    {
        const ReentryGuard guard(sWriting);
        outcome = runSteps(write, true);
    }
    RelaySend result = RelaySend::Stored;
    if (outcome == WriteOutcome::Refused || outcome == WriteOutcome::Unreachable) {
        result = RelaySend::NotSent;
    } else if (outcome == WriteOutcome::Unknown) {
        // Ahead of any sent during its wait.
        sWaiting.prepend(std::move(write));
        result = RelaySend::Uncertain;
    }
    FlushRelayWrites(); // what was sent during the wait, in order
    return result;
}

void hv::FlushRelayWrites()
{
    if (sWaiting.isEmpty()) {
        if (QCoreApplication::instance())
            retryTimer().stop();
        return;
    }
    const ReentryGuard guard(sWriting);
    if (!guard.Entered())
        return;
    {
        // Tried every few seconds: a failing main server is tried as the
        // periodic reads try it, and the send has told the user already.
        PeriodicServerTick tick(QStringLiteral("relay writes"));
        while (!tick.Skipped() && !sWaiting.isEmpty()) {
            // A copy: a command sent during the write's wait joins the list.
            RelayWrite next = sWaiting.first();
            const WriteOutcome outcome = runSteps(next, false);
            if (sWaiting.isEmpty())
                break; // forgotten meanwhile
            if (outcome == WriteOutcome::Unknown || outcome == WriteOutcome::Unreachable) {
                sWaiting.first() = std::move(next); // what is still to do
                tick.Fail(QString());
                break;
            }
            if (outcome == WriteOutcome::Refused)
                WriteDialogueLine(next.refusedLine, colour::Red);
            sWaiting.removeFirst();
        }
    }
    if (!QCoreApplication::instance())
        return;
    if (sWaiting.isEmpty())
        retryTimer().stop();
    else if (!retryTimer().isActive())
        retryTimer().start();
}

void hv::ClearRelayWrites()
{
    sWaiting.clear();
    if (QCoreApplication::instance())
        retryTimer().stop();
}
