#include "StatementOutcome.h"

namespace {
hv::StatementOutcomes* sInnermost = nullptr;
} // namespace

hv::StatementOutcomes::StatementOutcomes() : m_outer(sInnermost) { sInnermost = this; }

// Scopes live on the stack: they end in the reverse order of their making.
hv::StatementOutcomes::~StatementOutcomes() { sInnermost = m_outer; }

bool hv::StatementOutcomes::AnyFailed() const
{
    return Count(StatementOutcome::Refused) + Count(StatementOutcome::Unreachable) +
               Count(StatementOutcome::Unknown) >
           0;
}

bool hv::StatementOutcomes::ServerAway() const
{
    return Count(StatementOutcome::Unreachable) + Count(StatementOutcome::Unknown) > 0;
}

void hv::StatementOutcomes::Record(StatementOutcome outcome)
{
    if (sInnermost)
        ++sInnermost->m_counts[int(outcome)];
}
