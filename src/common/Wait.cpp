#include "Wait.h"

#include "HandlerDepth.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cmath>

namespace hv {
namespace {
constexpr std::size_t kKindCount = std::size_t(WaitKind::Splash) + 1;

ClockFunction& clock()
{
    static ClockFunction f;
    return f;
}

std::array<WaitFunction, kKindCount>& waits()
{
    static std::array<WaitFunction, kKindCount> f;
    return f;
}

TimedLoopFunction& timedLoop()
{
    static TimedLoopFunction f;
    return f;
}

// Round half to even, as the wait's start is taken.
double roundHalfEven(double x)
{
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff > 0.5)
        return lower + 1.0;
    if (diff < 0.5)
        return lower;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

// The main-server waits under way, and the busy cursor that the outermost
// one shows once it has lasted long enough.
int sServerWaits = 0;
bool sBusyCursorShown = false;
// What waits for the end of the main-server waits.
QList<std::function<void()>> sAfterServerWaits;

// Runs what waited for the main-server waits, from the event loop; when a
// new wait has begun meanwhile, it waits for that one too.
void runAfterServerWaits()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            while (!sAfterServerWaits.isEmpty() && sServerWaits == 0)
                sAfterServerWaits.takeFirst()();
        },
        Qt::QueuedConnection);
}

QTimer& busyCursorTimer()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (sServerWaits > 0 && !sBusyCursorShown && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
                sBusyCursorShown = true;
            }
        });
    }
    return *timer;
}

void realWait(int seconds)
{
    const double duration = WaitDuration(ClockNow(), seconds);
    if (duration <= 0.0)
        return;
    if (const TimedLoopFunction loop = timedLoop()) {
        loop(duration);
        return;
    }
    // Measured on the monotonic clock, so neither midnight nor a change of the
    // wall clock can stretch the wait.
    const qint64 totalMs = qint64(std::llround(duration * 1000.0));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < totalMs) {
        QEventLoop loop;
        // In steps of at most an hour, so that the interval always fits a timer.
        const qint64 step = std::min<qint64>(totalMs - elapsed.elapsed(), 3600 * 1000);
        QTimer::singleShot(int(step), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        // Once the application has been told to exit, no event loop runs any
        // more (exec returns at once): waiting on would only spin.
        // Inside a main-server wait the user's input waits for its end.
        if (loop.exec(ServerWait::Active() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents) < 0)
            return;
    }
}
} // namespace

ServerWait::ServerWait()
{
    if (sServerWaits++ == 0 && QCoreApplication::instance())
        busyCursorTimer().start(kBusyCursorMs);
}

ServerWait::~ServerWait()
{
    if (--sServerWaits > 0)
        return;
    if (QCoreApplication::instance())
        busyCursorTimer().stop();
    if (sBusyCursorShown) {
        sBusyCursorShown = false;
        QGuiApplication::restoreOverrideCursor();
    }
    // The input that waited is taken now: the event loop is woken for it, also
    // when nothing else arrives.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    if (!sAfterServerWaits.isEmpty())
        runAfterServerWaits();
}

bool ServerWait::Active() { return sServerWaits > 0; }

void ProcessPendingEvents()
{
    const OtherHandlers others;
    QCoreApplication::processEvents(ServerWait::Active() ? QEventLoop::ExcludeUserInputEvents
                                                         : QEventLoop::AllEvents);
}

void ServerWait::WhenDone(std::function<void()> action)
{
    sAfterServerWaits << std::move(action);
    if (sServerWaits == 0 && QCoreApplication::instance())
        runAfterServerWaits();
}

void SetClock(ClockFunction f) { clock() = std::move(f); }

void SetWaitFunction(WaitKind kind, WaitFunction wait) { waits()[std::size_t(kind)] = std::move(wait); }

void SetTimedLoop(TimedLoopFunction loop) { timedLoop() = std::move(loop); }

void ResetWaits()
{
    clock() = nullptr;
    timedLoop() = nullptr;
    sAfterServerWaits.clear();
    for (WaitFunction& f : waits())
        f = nullptr;
}

double ClockNow()
{
    if (clock())
        return clock()();
    // Whole seconds of this clock fall on whole seconds of the local time of
    // day, and with the same parity, since time zones differ by whole minutes.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double WaitDuration(double clockReading, int seconds)
{
    const double end = roundHalfEven(clockReading) + double(seconds);
    return end > clockReading ? end - clockReading : 0.0;
}

void Wait(WaitKind kind, int seconds)
{
    // Whatever runs during the wait is other handlers'.
    const OtherHandlers others;
    // A copy: the installed function may replace itself while it runs.
    const WaitFunction installed = waits()[std::size_t(kind)];
    if (installed)
        installed(seconds);
    else
        realWait(seconds);
}

} // namespace hv
