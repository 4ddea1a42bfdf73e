#include "modFunctions.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// The end of the innermost hv::StatementTimeLimit, on the monotonic clock
// (0: none).
qint64 sTimeLimitEnd = 0;

QElapsedTimer& timeLimitClock()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

} // namespace

hv::StatementTimeLimit::StatementTimeLimit(int ms)
    : m_outerEnd(sTimeLimitEnd)
{
    const qint64 end = timeLimitClock().elapsed() + std::max(ms, 0);
    sTimeLimitEnd = m_outerEnd > 0 ? std::min(m_outerEnd, end) : end;
}

hv::StatementTimeLimit::~StatementTimeLimit() { sTimeLimitEnd = m_outerEnd; }

int hv::StatementTimeLimit::Limited(int ms)
{
    if (sTimeLimitEnd <= 0)
        return ms;
    return int(std::clamp<qint64>(sTimeLimitEnd - timeLimitClock().elapsed(), 0, ms));
}
