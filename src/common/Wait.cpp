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

// Scopes of one kind under way, and what waits for the end of the outermost.
struct Scopes {
    int depth = 0;
    QList<std::function<void()>> after;

    // Runs what waited, from the event loop; when a new scope has begun
    // meanwhile, it waits for that one too.
    void runAfter()
    {
        if (after.isEmpty() || !QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                while (!after.isEmpty() && depth == 0)
                    after.takeFirst()();
            },
            Qt::QueuedConnection);
    }
    void whenDone(std::function<void()> action)
    {
        after << std::move(action);
        if (depth == 0)
            runAfter();
    }
};

// The main-server waits under way, and the busy cursor that the outermost
// one shows once it has lasted long enough.
Scopes sServerWaits;
bool sBusyCursorShown = false;

// The statements waiting for their answers.
int sStatementWaits = 0;

// The holds on the board under way.
Scopes sBoardHolds;

// A drop waits for a hold to end; the event loops of the real sound waits
// under way, which it ends.
bool sDropWaiting = false;
QList<QPointer<QEventLoop>> sSoundLoops;

QTimer& busyCursorTimer()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, [] {
            if (sServerWaits.depth > 0 && !sBusyCursorShown && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
                QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
                sBusyCursorShown = true;
            }
        });
    }
    return *timer;
}

void realWait(WaitKind kind, int seconds)
{
    const bool sound = kind == WaitKind::Sound;
    if (sound && sDropWaiting)
        return;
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
        if (sound)
            sSoundLoops << &loop;
        // Once the application has been told to exit, no event loop runs any
        // more (exec returns at once): waiting on would only spin.
        // Inside a main-server wait the user's input waits for its end.
        const int code = loop.exec(ServerWait::Active() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
        if (sound)
            sSoundLoops.removeAll(&loop);
        if (code < 0 || (sound && sDropWaiting))
            return;
    }
}
} // namespace

ServerWait::ServerWait()
{
    if (sServerWaits.depth++ == 0 && QCoreApplication::instance())
        busyCursorTimer().start(kBusyCursorMs);
}

ServerWait::~ServerWait()
{
    if (--sServerWaits.depth > 0)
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
    sServerWaits.runAfter();
}

bool ServerWait::Active() { return sServerWaits.depth > 0; }

void ProcessPendingEvents()
{
    const OtherHandlers others;
    QCoreApplication::processEvents(ServerWait::Active() ? QEventLoop::ExcludeUserInputEvents
                                                         : QEventLoop::AllEvents);
}

void ProcessPendingEventsButUserInput()
{
    const OtherHandlers others;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ServerWait::WhenDone(std::function<void()> action) { sServerWaits.whenDone(std::move(action)); }

StatementWait::StatementWait() { ++sStatementWaits; }

StatementWait::~StatementWait() { --sStatementWaits; }

bool StatementWait::Active() { return sStatementWaits > 0; }

BoardHold::BoardHold() { ++sBoardHolds.depth; }

BoardHold::~BoardHold()
{
    if (--sBoardHolds.depth == 0)
        sBoardHolds.runAfter();
}

bool BoardHold::Active() { return sBoardHolds.depth > 0; }

void BoardHold::WhenDone(std::function<void()> action) { sBoardHolds.whenDone(std::move(action)); }

void SetDropWaiting(bool waiting)
{
    sDropWaiting = waiting;
    if (!waiting)
        return;
    for (const QPointer<QEventLoop>& loop : std::as_const(sSoundLoops))
        if (loop)
            loop->quit();
}

bool DropWaiting() { return sDropWaiting; }

void SetClock(ClockFunction f) { clock() = std::move(f); }

void SetWaitFunction(WaitKind kind, WaitFunction wait) { waits()[std::size_t(kind)] = std::move(wait); }

void SetTimedLoop(TimedLoopFunction loop) { timedLoop() = std::move(loop); }

void ResetWaits()
{
    clock() = nullptr;
    timedLoop() = nullptr;
    sServerWaits.after.clear();
    sBoardHolds.after.clear();
    sDropWaiting = false;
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
        realWait(kind, seconds);
}

} // namespace hv
