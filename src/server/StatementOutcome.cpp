#include "StatementOutcome.h"

#include "HandlerDepth.h"
#include "MessageService.h"

#include <utility>

namespace {
hv::StatementOutcomes* sInnermost = nullptr;
} // namespace

hv::StatementOutcomes::StatementOutcomes(Failures failures)
    : m_outer(sInnermost)
    , m_failures(failures)
    , m_depth(HandlerDepth())
{
    sInnermost = this;
}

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

void hv::StatementOutcomes::ShowFailures()
{
    const QStringList boxes = std::exchange(m_kept, {});
    for (const QString& text : boxes)
        MessageService::critical(text);
}

// The innermost scope belongs to the handler that runs now only when it was
// made at the depth this code runs at: a handler nested in its owner runs
// deeper, and a scope made deeper has ended before its maker returned.
hv::StatementOutcomes* hv::StatementOutcomes::current()
{
    return sInnermost && sInnermost->m_depth == HandlerDepth() ? sInnermost : nullptr;
}

void hv::StatementOutcomes::Record(StatementOutcome outcome, bool full)
{
    if (StatementOutcomes* scope = current()) {
        ++scope->m_counts[int(outcome)];
        scope->m_full = scope->m_full || (full && outcome == StatementOutcome::Unreachable);
    }
}

bool hv::StatementOutcomes::ReportFailure(const QString& text)
{
    StatementOutcomes* const scope = current();
    if (scope && scope->m_failures == Failures::Kept) {
        scope->m_kept << text;
        return false;
    }
    MessageService::critical(text);
    return true;
}
