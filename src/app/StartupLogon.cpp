#include "StartupLogon.h"

#include "MessageService.h"
#include "StatementOutcome.h"

namespace hv {

namespace {

// Runs a step under a scope that keeps its failures: true (and the one box)
// when the server answered it is full; otherwise the kept boxes are shown.
bool runTellingAFullServer(StatementOutcomes& outcomes, const std::function<void()>& step)
{
    step();
    if (outcomes.ServerFull()) {
        MessageService::information(
            QStringLiteral("The main server is full: too many players are connected. Try again later."));
        return true;
    }
    outcomes.ShowFailures();
    return false;
}

} // namespace

bool SayIfServerFull(const std::function<void()>& step)
{
    StatementOutcomes outcomes(StatementOutcomes::Failures::Kept);
    return runTellingAFullServer(outcomes, step);
}

LogonResult LogOnAtStartup(const UserProfilePtr& profile)
{
    StatementOutcomes outcomes(StatementOutcomes::Failures::Kept);
    bool done = false;
    if (runTellingAFullServer(outcomes, [&] { done = profile->Logon_ToMainServer(); }))
        return LogonResult::ServerFull;
    if (done)
        return LogonResult::LoggedOn;
    if (outcomes.Count(StatementOutcome::Done) > 0 && !outcomes.AnyFailed())
        return LogonResult::NotOnServer;
    return LogonResult::Failed;
}

QString ProfileNotOnServerText(const QString& userName)
{
    return QStringLiteral("Your player profile \"%1\" is not on this main server: it was made on another main "
                          "server, or it has been deleted from this one.  Create a profile on this main server in "
                          "the window that opens now.")
        .arg(userName);
}

} // namespace hv
