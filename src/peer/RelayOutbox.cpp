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

} // namespace

bool hv::RelayWritesWaiting() { return !sWaiting.isEmpty(); }

void hv::QueueRelayWrite(RelayWrite write)
{
    sWaiting.append(std::move(write));
    FlushRelayWrites();
}

void hv::FlushRelayWrites()
{
    static bool running = false;
    const ReentryGuard guard(running);
    if (!guard.Entered())
        return;
    {
        // Tried every few seconds: a failing main server is tried as the
        // periodic reads try it, and the send has told the user already.
        PeriodicServerTick tick(QStringLiteral("relay writes"));
        while (!tick.Skipped() && !sWaiting.isEmpty()) {
            const RelayWrite& next = sWaiting.first();
            const WriteOutcome outcome = RunRepeatableWrite(next.sql, next.values, false);
            if (outcome == WriteOutcome::Unknown || outcome == WriteOutcome::Unreachable) {
                tick.Fail(QString());
                break;
            }
            if (outcome == WriteOutcome::Refused)
                WriteDialogueLine(QStringLiteral("A game command to %1 could not be stored on the main server.")
                                      .arg(next.recipientName),
                                  colour::Red);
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
