#include "StatusSettle.h"

#include "MainSurface.h"
#include "MessageService.h"
#include "Sound.h"
#include "modMain.h"
#include "StatementOutcome.h"
#include "modFunctions.h"
#include "modLookups.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// The settle under way: a newer one replaces it.
int sGeneration = 0;

void tryRead(int generation, const std::weak_ptr<UserProfile>& weak,
             const std::shared_ptr<std::function<void(const QString&)>>& done, int intervalMs)
{
    const hv::UserProfilePtr profile = weak.lock();
    if (generation != sGeneration || !profile || profile != gMyProfile)
        return;
    QString status;
    bool failed = false;
    {
        const hv::SingleAttemptStatements once;
        hv::CriticalBoxHold hold;
        const hv::StatementOutcomes outcomes;
        status = GetUserProfileStatusFromMainServerFromUniqueID(profile->UniqueID);
        failed = outcomes.AnyFailed() || status.isEmpty();
        hold.takeBoxes();
    }
    // The read waits: a newer settle or another profile may have come.
    if (generation != sGeneration || profile != gMyProfile)
        return;
    if (failed) {
        QTimer::singleShot(intervalMs, QCoreApplication::instance(),
                           [generation, weak, done, intervalMs] { tryRead(generation, weak, done, intervalMs); });
        return;
    }
    profile->OnOffLineStatus = status;
    (*done)(status);
}

} // namespace

void hv::SettleStatus(const UserProfilePtr& profile, std::function<void(const QString& status)> done, int intervalMs)
{
    const int generation = ++sGeneration;
    tryRead(generation, profile, std::make_shared<std::function<void(const QString&)>>(std::move(done)), intervalMs);
}

void hv::WriteStatus(const UserProfilePtr& profile, const QString& status, int sound,
                     std::function<void(bool made)> shown)
{
    if (!profile)
        return;
    // What the row holds after this write is what counts now.
    ResetStatusSettle();
    // Plays the status sound when made, and waits with events running.
    const UserProfile::StatusChange change = profile->ChangeStatus(status, sound);
    if (change != UserProfile::StatusChange::Unknown) {
        shown(change == UserProfile::StatusChange::Made);
        return;
    }
    WriteDialogueLine(QStringLiteral("The main server did not confirm ") + profile->UniqueUserName +
                          QStringLiteral("'s status change; Halvoren shows what it holds once it answers."),
                      colour::Red);
    SettleStatus(profile, [status, sound, shown = std::move(shown)](const QString& held) {
        const bool made = held == status;
        if (made && gSoundsOn)
            gSound().PlaySound(sound);
        shown(made);
    });
}

void hv::ResetStatusSettle() { ++sGeneration; }
