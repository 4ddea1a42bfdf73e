#pragma once
// What became of the main-server statements a caller ran: each statement's
// outcome is recorded by the statement runner in the innermost scope alive,
// so that a caller decides on what happened, never on the words of a box.
namespace hv {

enum class StatementOutcome {
    Done,        // the server answered: it ran
    Refused,     // the server answered with a refusal: it did not run
    Unreachable, // no link could be had: it did not run
    Unknown,     // it went out and no answer came: it may have run
};

// While one lives, the outcomes of the statements run are recorded in it
// (the innermost one, when scopes nest: a handler that runs inside another's
// wait and keeps its own scope keeps its outcomes to itself).
class StatementOutcomes {
public:
    StatementOutcomes();
    ~StatementOutcomes();
    StatementOutcomes(const StatementOutcomes&) = delete;
    StatementOutcomes& operator=(const StatementOutcomes&) = delete;

    // How many statements ended that way.
    int Count(StatementOutcome outcome) const { return m_counts[int(outcome)]; }
    // Some statement did not run as asked (refused, unreachable or unknown).
    bool AnyFailed() const;
    // Some statement found the main server away (unreachable or unknown).
    bool ServerAway() const;

    // The statement runner: records one outcome in the innermost scope.
    static void Record(StatementOutcome outcome);

private:
    StatementOutcomes* m_outer = nullptr;
    int m_counts[4] = {0, 0, 0, 0};
};

} // namespace hv
