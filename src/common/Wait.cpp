#include "Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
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
        if (loop.exec() < 0)
            return;
    }
}
} // namespace

void SetClock(ClockFunction f) { clock() = std::move(f); }

void SetWaitFunction(WaitKind kind, WaitFunction wait) { waits()[std::size_t(kind)] = std::move(wait); }

void SetTimedLoop(TimedLoopFunction loop) { timedLoop() = std::move(loop); }

void ResetWaits()
{
    clock() = nullptr;
    timedLoop() = nullptr;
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
    // A copy: the installed function may replace itself while it runs.
    const WaitFunction installed = waits()[std::size_t(kind)];
    if (installed)
        installed(seconds);
    else
        realWait(seconds);
}

} // namespace hv
