#pragma once
// What became of the main-server statements a caller ran: each statement's
// outcome is recorded by the statement runner in the scope of the handler
// that ran it, so that a caller decides on what happened, never on the words
// of a box. The scope is also the one way a failed statement's box goes: it
// is shown at once, or kept for the scope's owner, who tells the user itself.
#include <QString>
#include <QStringList>

namespace hv {

enum class StatementOutcome {
    Done,        // the server answered: it ran
    Refused,     // the server answered with a refusal: it did not run
    Unreachable, // no link could be had: it did not run
    Unknown,     // it went out and no answer came: it may have run
};

// While one lives, the outcomes of the statements that its own handler runs
// are recorded in it (the innermost one, when scopes nest). A handler that
// runs nested in it (during its wait, under a box, handed a received row)
// counts only in a scope of its own, and its boxes are its own.
class StatementOutcomes {
public:
    // Who tells the user that a statement failed.
    enum class Failures {
        Shown, // the statement runner, at once, in the statement's box
        Kept,  // the owner: the boxes are kept for it to show when it decides to
    };

    explicit StatementOutcomes(Failures failures = Failures::Shown);
    ~StatementOutcomes();
    StatementOutcomes(const StatementOutcomes&) = delete;
    StatementOutcomes& operator=(const StatementOutcomes&) = delete;

    // How many statements ended that way.
    int Count(StatementOutcome outcome) const { return m_counts[int(outcome)]; }
    // Some statement did not run as asked (refused, unreachable or unknown).
    bool AnyFailed() const;
    // Some statement found the main server away (unreachable or unknown).
    bool ServerAway() const;
    // Some statement got no link because the main server answered that every
    // connection slot is taken (it counts as unreachable).
    bool ServerFull() const { return m_full; }

    // The boxes of the failed statements, kept for the owner (Kept), in order.
    const QStringList& KeptFailures() const { return m_kept; }
    // Shows the kept boxes now, once.
    void ShowFailures();

    // The statement runner: records one outcome in the scope of the handler
    // that runs now; `full` tells that an unreachable server said it is full.
    static void Record(StatementOutcome outcome, bool full = false);
    // The box of a failed statement (the runner's, or what a caller reports
    // where the runner leaves it to the caller): kept for the owner of the
    // scope of the handler that runs now when that owner reports failures
    // itself, else shown at once. True when shown (a box hold may delay it).
    static bool ReportFailure(const QString& text);

private:
    // The scope that the handler running now records in, if any.
    static StatementOutcomes* current();

    StatementOutcomes* m_outer = nullptr;
    Failures m_failures;
    int m_depth = 0;
    int m_counts[4] = {0, 0, 0, 0};
    bool m_full = false;
    QStringList m_kept;
};

} // namespace hv
