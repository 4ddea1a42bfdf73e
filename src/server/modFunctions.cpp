#include "modFunctions.h"

#include "ErrorBox.h"
#include "Folders.h"
#include "MainServerDirect.h"
#include "MainServerLink.h"
#include "MainServerWorker.h"
#include "ServerOutage.h"
#include "StatementFailure.h"
#include "StatementOutcome.h"
#include "modFileStuff.h"
#include "modMain.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>

#include <algorithm>

QString gConnectionString;

using namespace hv::mainserver;

namespace {

// Connection names are global to the process: each thread's link has its own
// (the worker's link has a name of its own too).
const QString kConnectionName = QStringLiteral("halvoren-main");
const QString kSideConnectionName = QStringLiteral("halvoren-main-side");
// Beyond its own time-out, how long the window waits for a statement or a
// connection attempt before it cuts the link (a server that has stopped
// answering cannot end the statement itself).
constexpr int kGraceMs = 2000;
// Beyond a statement time limit (hv::StatementTimeLimit), how long the window
// waits for the server to end the statement itself before it cuts the link.
constexpr int kLimitGraceMs = 1000;

int sFailures = 0;
// Scopes in which a statement makes one attempt (hv::SingleAttemptStatements).
int sSingleAttempts = 0;

// The link of the embedded file, on the window's own thread: a local file
// answers at once, and SQLite waits for a lock through its busy time-out.
// The links of the window's thread are closed with the application object,
// while the driver's registry still exists.
QHash<QString, Link*>& keptLinks()
{
    static QHash<QString, Link*> links;
    return links;
}

void closeKeptLinks()
{
    // Each link closes as it goes.
    qDeleteAll(keptLinks());
    keptLinks().clear();
}

// The kept links must close before the driver's registry closes what is left
// in it: a connection closed there while it still holds a statement of ours
// cannot be freed. The clean-up registered last runs first, so it is
// registered again once a link has opened (which may register the driver's).
void closeKeptLinksFirst()
{
    qRemovePostRoutine(closeKeptLinks);
    qAddPostRoutine(closeKeptLinks);
}

Link& keptLink(const QString& name)
{
    Link*& link = keptLinks()[name];
    if (!link) {
        link = new Link(name);
        closeKeptLinksFirst();
    }
    return *link;
}

Link& localLink() { return keptLink(kConnectionName); }

Link& sideLink() { return keptLink(kSideConnectionName); }

std::shared_ptr<Job> makeJob(std::function<void(Link&)> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    return job;
}

bool sWorkerLinkUsed = false;

void closeWorkerLink()
{
    FinishPendingDirect();
    if (startedWorker() && sWorkerLinkUsed)
        startedWorker()->run(makeJob([](Link& l) { l.close(); }), 5000);
    sWorkerLinkUsed = false;
}

// Runs `work` on the link the settings name now: SQLite here, PostgreSQL on
// its thread within `timeoutMs`. False when the time ran out (the link is cut).
bool onLink(const Config& c, int timeoutMs, const std::function<void(Link&)>& work)
{
    if (!c.postgres()) {
        closeWorkerLink();
        work(localLink());
        closeKeptLinksFirst();
        return true;
    }
    if (localLink().isOpen())
        localLink().close();
    // The window may have a statement of its own waiting on the link.
    FinishPendingDirect();
    sWorkerLinkUsed = true;
    return worker().run(makeJob(work), timeoutMs);
}

// A wait cut short to what is left of the time limit, if one holds.
int limitedMs(int ms) { return hv::StatementTimeLimit::Limited(ms); }

int connectWaitMs(const Config& c) { return limitedMs(c.connectTimeout * 1000 + kGraceMs); }
int statementWaitMs(const Config& c) { return limitedMs(c.statementTimeout * 1000 + kGraceMs); }

// Why no link could be had.
struct OpenFailure {
    QString error;
    // The main server answered that no connection slot is left: no attempt
    // soon after will fare better.
    bool full = false;
    // No answer came within the connection time-out.
    bool silent = false;
    // The connection's settings were refused (see Link::open): the same
    // answer comes at every attempt.
    QString refused;
};

// A statement's failure: the whole of it, statement text included, goes to
// the debug log; the box says in words what failed, through the scope of the
// handler that ran it. A box shown that tells the user the main server was
// away is followed by a line when it answers again.
void reportFailure(const QString& procedure, const QString& sql, const QString& error, bool lost, bool full,
                   hv::StatementOutcome outcome, const QString& refused = {})
{
    WriteToLog(hv::LogPath(), QStringLiteral("modFunctions - ") + procedure + QStringLiteral(": ") +
                                  QString::number(hv::err::DatabaseError) + QLatin1Char(' ') + error +
                                  QStringLiteral(" | ") + sql);
    const bool shown = hv::StatementOutcomes::ReportFailure(
        hv::ErrorBoxText(QStringLiteral("modFunctions"), procedure, hv::err::DatabaseError,
                         failureDescription(sql, error, lost, full, refused)));
    if (shown && (outcome == hv::StatementOutcome::Unreachable || outcome == hv::StatementOutcome::Unknown))
        hv::NoteServerAwayShown();
}

// One attempt to open the link; the reason of a failure in `failure`.
bool openAttempt(OpenFailure& failure)
{
    const Config& c = config();
    auto result = std::make_shared<std::pair<bool, OpenFailure>>(false, OpenFailure());
    QElapsedTimer opening;
    opening.start();
    if (!onLink(c, connectWaitMs(c), [c, result](Link& link) {
            result->first = link.open(c, result->second.error, &result->second.full, &result->second.refused);
        })) {
        failure = {noAnswerText(), false, true, {}};
        return false;
    }
    failure = result->second;
    // A server that answered refused in time; one that let the time-out pass
    // gave no answer at all.
    failure.silent =
        !result->first && c.postgres() && failure.refused.isEmpty() && opening.elapsed() >= c.connectTimeout * 1000LL;
    return result->first;
}

// Rounds of three attempts to open the link, each failed attempt followed by
// a two-second wait (events run meanwhile). The first round may start at a
// later attempt, when its first one has been made already. A main server
// that answers that it is full ends them at once.
bool openRounds(int rounds, int firstAttempt, OpenFailure& failure)
{
    for (int round = 1; round <= rounds; ++round) {
        if (round > 1 || gConnectionString.isEmpty())
            hv::StoreConnectionString();
        for (int attempt = round == 1 ? firstAttempt : 1; attempt <= 3; ++attempt) {
            if (openAttempt(failure))
                return true;
            if (failure.silent)
                hv::NoteStatementUnanswered();
            // A server that does not answer, or refuses the settings, makes
            // no attempt after it.
            if (failure.full || !failure.refused.isEmpty() || hv::MainServerInDoubt())
                return false;
            hv::Wait(hv::WaitKind::Server, 2);
        }
    }
    return false;
}

// One job: opens the link when it is not open (one attempt), then runs the
// statement. `opened` tells whether there was a link to run it on.
std::shared_ptr<Outcome> runOnce(const QString& sql, const QVariantList& values, bool& opened,
                                 OpenFailure& openFailure)
{
    const Config& c = config();
    auto out = std::make_shared<Outcome>();
    auto state = std::make_shared<std::pair<bool, OpenFailure>>(false, OpenFailure());
    const bool open = c.postgres() ? worker().linkOpen() : localLink().isOpen();
    // Under a time limit, the server itself ends the statement when the time
    // is up; the window waits a little longer for it to say so.
    const int limitLeft = hv::StatementTimeLimit::Left();
    if (c.postgres() && limitLeft >= 0 && (!open || limitLeft == 0)) {
        // Opening a link may alone take longer than the limit: not opened
        // under it.
        opened = false;
        openFailure.error = noLinkText();
        return out;
    }
    if (c.postgres() && open) {
        // On an open link the window runs the statement itself.
        const int waitMs = limitLeft >= 0 ? limitLeft + kLimitGraceMs : statementWaitMs(c);
        switch (RunDirect(worker(), c, sql, values, *out, waitMs, std::max(limitLeft, 0))) {
        case DirectResult::Ended:
            opened = true;
            return out;
        case DirectResult::TimedOut:
            opened = true;
            out->ok = false;
            out->error = noAnswerText();
            out->unanswered = true;
            return out;
        case DirectResult::NotTaken:
            if (limitLeft < 0)
                break;
            // The link's thread is busy, or the link was made from other
            // settings: not waited for under the limit.
            opened = false;
            openFailure.error = noLinkText();
            return out;
        }
    }
    if (c.postgres() && !open) {
        // The log-on and the session's set-up within the connection's time,
        // then the statement within its own.
        if (!openAttempt(openFailure)) {
            opened = false;
            return out;
        }
        return runOnce(sql, values, opened, openFailure);
    }
    const bool ended = onLink(c, statementWaitMs(c), [c, sql, values, out, state](Link& link) {
        state->first = link.open(c, state->second.error, &state->second.full, &state->second.refused);
        if (state->first)
            link.exec(sql, values, *out);
    });
    if (!ended) {
        // Cut after the time-out: whether it ran is unknown (the job's own
        // results must not be read now), the link is gone.
        opened = true;
        out->ok = false;
        out->error = noAnswerText();
        out->unanswered = true;
        return out;
    }
    opened = state->first;
    openFailure = state->second;
    return out;
}

bool linkBroken()
{
    const Config& c = config();
    auto broken = std::make_shared<bool>(true);
    if (!onLink(c, statementWaitMs(c), [broken](Link& link) { *broken = link.broken(); }))
        return true;
    return *broken;
}

void closeLink()
{
    const Config& c = config();
    onLink(c, connectWaitMs(c), [](Link& link) { link.close(); });
}

// Runs a statement by the rules of the runners: `rounds` rounds of attempts
// when there is no connection, and when the statement fails on a link that
// has broken (a server restart, a cut network, a time-out), the link made
// again the same way and the statement run once more. `lost` tells that no
// connection could be had; the outcome's error then says why, and `full`
// whether the main server answered that it is full. A `repeatable` write
// leaves its row alone when it is there, so that a refusal of the attempt made
// again is the server's word on the write, whatever the first attempt did; any
// other statement refused then may have been refused for having run.
std::shared_ptr<Outcome> runStatement(const QString& sql, const QVariantList& values, int rounds, bool& lost,
                                      bool& full, bool repeatable = false)
{
    const hv::StatementWait statementWait;
    // A statement under a time limit is done without: whatever becomes of it
    // says nothing about the server (hv::StatementTimeLimit).
    const bool limited = hv::StatementTimeLimit::Holds();
    lost = false;
    full = false;
    if (gConnectionString.isEmpty())
        hv::StoreConnectionString();
    // The main server is known not to answer, and no probe has heard it
    // since: the statement is not made (it would hold the user's input for
    // its whole wait).
    if (hv::StatementsHeldForProbe()) {
        lost = true;
        auto out = std::make_shared<Outcome>();
        out->error = awayText();
        return out;
    }
    // While the main server is known to be failing (a periodic read found it
    // away, and none has got an answer since) or in doubt (a statement got no
    // answer), rounds of reconnection would hold the window for minutes: any
    // statement makes its one attempt.
    const bool single = sSingleAttempts > 0 || limited || hv::MainServerFailing() || hv::MainServerInDoubt();
    bool opened = false;
    OpenFailure failure;
    auto out = runOnce(sql, values, opened, failure);
    if ((out->unanswered || (!opened && failure.silent)) && !limited)
        hv::NoteStatementUnanswered();
    if (single && !out->ok) {
        // One attempt and no rounds. A link that broke under the statement is
        // closed, so that the next one starts afresh; the statement may have
        // run. A link a handler closed during the wait never ran it. A link
        // cut after no answer came is closed by the link's thread, unwaited.
        const bool replaced = opened && out->error == linkClosedText();
        // Under a time limit no check is made on the link (it would hold the
        // input beyond the limit): a link that broke fails the next statement,
        // which makes it again.
        if (opened && !replaced && !out->unanswered && !limited && linkBroken()) {
            closeLink();
            out->unanswered = true;
        }
        lost = !opened || replaced;
        if (!opened) {
            out->error = failure.error;
            out->refused = failure.refused;
            full = failure.full;
        }
        return out;
    }
    if (!opened && (failure.full || !failure.refused.isEmpty() || hv::MainServerInDoubt())) {
        // The server is full, refuses the settings, or gave no answer:
        // another attempt soon after would fare no better.
        lost = true;
        out->error = failure.error;
        out->refused = failure.refused;
        full = failure.full;
        return out;
    }
    if (!opened) {
        if (!failure.full)
            hv::Wait(hv::WaitKind::Server, 2);
        if (failure.full || !openRounds(rounds, 2, failure) || (out = runOnce(sql, values, opened, failure), !opened)) {
            lost = true;
            out->error = failure.error;
            out->refused = failure.refused;
            full = failure.full;
            return out;
        }
    }
    if (out->ok)
        return out;
    // A handler that ran during the wait closed or replaced the link: the
    // statement runs once more on the link as it is now, as on a broken one.
    const bool replaced = out->error == linkClosedText();
    // A statement with no answer in time had its link cut: the link is
    // broken whatever a probe on it may say.
    if (!replaced && !out->unanswered && !linkBroken())
        return out;
    // A link cut after no answer came is closed by the link's thread before
    // its next job: nothing waits on it here.
    if (!replaced && !out->unanswered)
        closeLink();
    // Failed on a link that broke under it: it may have run all the same.
    const bool unanswered = !replaced || out->unanswered;
    // In doubt (no answer came): once more on a new link, one attempt.
    const bool again = hv::MainServerInDoubt() ? (out = runOnce(sql, values, opened, failure), opened)
                                                : openRounds(rounds, 1, failure)
                                                      && (out = runOnce(sql, values, opened, failure), opened);
    if (out->unanswered)
        hv::NoteStatementUnanswered();
    if (!again) {
        lost = true;
        out->error = failure.error;
        out->refused = failure.refused;
        full = failure.full;
    }
    const bool refusedNow = !lost && !out->ok && !out->unanswered;
    if (!out->ok && !(repeatable && refusedNow))
        out->unanswered = out->unanswered || unanswered;
    return out;
}

// What became of a statement, recorded for the caller's scope.
hv::StatementOutcome recordOutcome(const Outcome& out, bool lost, bool full)
{
    // A statement under a time limit is done without: it tells nothing of
    // the server (hv::StatementTimeLimit).
    const bool limited = hv::StatementTimeLimit::Holds();
    hv::StatementOutcome outcome = hv::StatementOutcome::Done;
    if (out.ok)
        outcome = hv::StatementOutcome::Done;
    else if (out.unanswered)
        outcome = hv::StatementOutcome::Unknown;
    else if (!out.refused.isEmpty())
        outcome = hv::StatementOutcome::Refused; // the server's answer, not its silence
    else if (lost)
        outcome = hv::StatementOutcome::Unreachable;
    else
        outcome = hv::StatementOutcome::Refused;
    // The server answered this one: later statements are in no doubt.
    if (outcome == hv::StatementOutcome::Done || outcome == hv::StatementOutcome::Refused)
        hv::NoteStatementAnswered();
    else if (limited)
        hv::NoteStatementToldNothing();
    else
        hv::NoteStatementFoundServerAway();
    hv::StatementOutcomes::Record(outcome, full);
    return outcome;
}

} // namespace

hv::SingleAttemptStatements::SingleAttemptStatements() { ++sSingleAttempts; }
hv::SingleAttemptStatements::~SingleAttemptStatements() { --sSingleAttempts; }

void hv::StoreConnectionString() { gConnectionString = config().description; }

int hv::MainServerFailures() { return sFailures; }

QSqlDatabase GetOpenConnection()
{
    const hv::ServerWait wait;
    OpenFailure failure;
    openRounds(1, 1, failure);
    const Config& c = config();
    if (!c.postgres())
        return localLink().db();
    // The kept link lives on its own thread: the caller gets a connection of
    // its own thread, made from the same settings.
    QString error;
    sideLink().open(c, error);
    closeKeptLinksFirst();
    return sideLink().db();
}

std::shared_ptr<hv::RecordSet> RunSQL(const QString& sql, const QVariantList& values)
{
    bool lost = false;
    bool full = false;
    std::shared_ptr<Outcome> out;
    {
        const hv::ServerWait wait;
        out = runStatement(sql, values, 2, lost, full);
    }
    const hv::StatementOutcome outcome = recordOutcome(*out, lost, full);
    if (out->ok) {
        if (!out->select)
            return std::make_shared<hv::RecordSet>(QStringList(), QVector<QVariantList>());
        if (out->held)
            return std::make_shared<hv::RecordSet>(out->names, std::move(out->held));
        return std::make_shared<hv::RecordSet>(out->names, out->rows);
    }
    ++sFailures;
    if (lost) {
        reportFailure(QStringLiteral("RunSQL"), sql, out->error, true, full, outcome, out->refused);
        return nullptr;
    }
    return std::make_shared<hv::RecordSet>(hv::RecordSet::Unopened(out->error));
}

namespace {
// A statement by the rules of RunSQLNoRecords: one round of attempts, and a
// failure counted and, when `report`, shown in its box.
std::shared_ptr<Outcome> runWrite(const QString& sql, const QVariantList& values, bool report,
                                  hv::StatementOutcome& outcome, bool repeatable = false)
{
    std::shared_ptr<Outcome> out;
    bool lost = false;
    bool full = false;
    {
        const hv::ServerWait wait;
        out = runStatement(sql, values, 1, lost, full, repeatable);
    }
    outcome = recordOutcome(*out, lost, full);
    if (!out->ok) {
        ++sFailures;
        // A repeatable write that found no server or got no answer is made
        // again by its caller, who says so: a box saying it failed would be
        // wrong.
        if (report && !(repeatable && outcome != hv::StatementOutcome::Refused))
            reportFailure(QStringLiteral("RunSQLNoRecords"), sql, out->error, lost, full, outcome, out->refused);
    }
    return out;
}
} // namespace

int RunSQLNoRecords(const QString& sql, const QVariantList& values, bool* ok)
{
    hv::StatementOutcome outcome = hv::StatementOutcome::Done;
    const std::shared_ptr<Outcome> out = runWrite(sql, values, true, outcome);
    if (ok)
        *ok = out->ok;
    return out->ok ? out->affected : 0;
}

hv::StatementOutcome hv::RunRepeatableWrite(const QString& sql, const QVariantList& values, bool report,
                                            int* affected)
{
    StatementOutcome outcome = StatementOutcome::Done;
    const std::shared_ptr<Outcome> out = runWrite(sql, values, report, outcome, true);
    if (affected)
        *affected = out->ok ? out->affected : 0;
    return outcome;
}

void hv::CloseMainServerConnection()
{
    const hv::ServerWait wait;
    closeWorkerLink();
    localLink().close();
    sideLink().close();
}

QStringList SplitString(const QString& text)
{
    QStringList parts;
    parts << QString(); // element 0 holds no value
    const QChar sep(hv::kFieldSeparator);
    QString rest = text;
    qsizetype at;
    while ((at = rest.indexOf(sep)) >= 0) {
        parts << rest.left(at);
        rest = hv::TrimSpaces(rest.mid(at + 1));
    }
    rest = hv::TrimSpaces(rest);
    if (!rest.isEmpty())
        parts << rest;
    return parts;
}
