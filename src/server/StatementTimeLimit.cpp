#include "modFunctions.h"

#include "HandlerDepth.h"

#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <limits>

namespace {

// The limits that live, innermost last: each with the handler depth it was
// made at and its end on the monotonic clock. A limit is its maker's own: a
// handler that runs nested in its wait is not held to it.
struct Limit {
    int depth;
    qint64 end;
};

QVector<Limit>& limits()
{
    static QVector<Limit> held;
    return held;
}

QElapsedTimer& timeLimitClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

// The earliest end of the limits made at this depth; 0 when none holds.
qint64 endHere()
{
    const int depth = hv::HandlerDepth();
    qint64 end = 0;
    for (const Limit& l : std::as_const(limits()))
        if (l.depth == depth)
            end = end > 0 ? std::min(end, l.end) : l.end;
    return end;
}

} // namespace

hv::StatementTimeLimit::StatementTimeLimit(int ms)
{
    limits().append({HandlerDepth(), timeLimitClock().elapsed() + std::max(ms, 0)});
}

hv::StatementTimeLimit::~StatementTimeLimit() { limits().removeLast(); }

bool hv::StatementTimeLimit::Holds() { return endHere() > 0; }

int hv::StatementTimeLimit::Left()
{
    const qint64 end = endHere();
    if (end <= 0)
        return -1;
    return int(std::clamp<qint64>(end - timeLimitClock().elapsed(), 0, std::numeric_limits<int>::max()));
}

int hv::StatementTimeLimit::Limited(int ms)
{
    const int left = Left();
    return left < 0 ? ms : std::min(left, ms);
}
