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
// A flush waits for the main server to answer again.
bool sFlushOnAnswer = false;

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
hv::StatementOutcome runSteps(hv::RelayWrite& write, bool report)
{
    hv::StatementOutcome outcome = hv::RunRepeatableWrite(write.sql, write.values, report);
    if (outcome != hv::StatementOutcome::Done || write.releaseSql.isEmpty())
        return outcome;
    write.sql = std::move(write.releaseSql);
    write.values = std::move(write.releaseValues);
    write.releaseSql.clear();
    write.releaseValues.clear();
    // A release that fails leaves a row that no poll takes: not sent.
    return hv::RunRepeatableWrite(write.sql, write.values, report);
}

// What waits is tried again every few seconds, and as soon as the main
// server answers a periodic read again, not only at the next retry.
void flushLater()
{
    if (!QCoreApplication::instance())
        return;
    if (!retryTimer().isActive())
        retryTimer().start();
    if (!sFlushOnAnswer) {
        sFlushOnAnswer = true;
        hv::WhenServerAnswers([] {
            sFlushOnAnswer = false;
            hv::FlushRelayWrites();
        });
    }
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
    if (MainServerFailing()) {
        sWaiting.append(std::move(write));
        flushLater();
        return RelaySend::Held;
    }
    StatementOutcome outcome = StatementOutcome::Refused;
    {
        const ReentryGuard guard(sWriting);
        outcome = runSteps(write, true);
    }
    RelaySend result = RelaySend::Stored;
    if (outcome == StatementOutcome::Refused) {
        result = RelaySend::NotSent;
    } else if (outcome != StatementOutcome::Done) {
        // No link could be had, or no answer came: it is made again until the
        // server answers, ahead of any sent during its wait.
        sWaiting.prepend(std::move(write));
        result = outcome == StatementOutcome::Unknown ? RelaySend::Uncertain : RelaySend::Held;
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
            const StatementOutcome outcome = runSteps(next, false);
            if (sWaiting.isEmpty())
                break; // forgotten meanwhile
            if (outcome == StatementOutcome::Unknown || outcome == StatementOutcome::Unreachable) {
                sWaiting.first() = std::move(next); // what is still to do
                tick.Fail();
                break;
            }
            if (outcome == StatementOutcome::Refused)
                WriteDialogueLine(next.refusedLine, colour::Red);
            sWaiting.removeFirst();
        }
    }
    if (!QCoreApplication::instance())
        return;
    if (sWaiting.isEmpty()) {
        retryTimer().stop();
        return;
    }
    flushLater();
}

void hv::ClearRelayWrites()
{
    sWaiting.clear();
    sFlushOnAnswer = false;
    if (QCoreApplication::instance())
        retryTimer().stop();
}
