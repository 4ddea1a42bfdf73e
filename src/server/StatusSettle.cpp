#include "StatusSettle.h"

#include "MainSurface.h"
#include "MessageService.h"
#include "ServerOutage.h"
#include "Sound.h"
#include "modMain.h"
#include "StatementOutcome.h"
#include "Wait.h"
#include "modLookups.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// The settle under way: a newer one replaces it.
int sGeneration = 0;
// The status of a change that found no link and is made again (empty: none).
QString sRewriteStatus;

// The settle's reads are a periodic task of their own.
QString settleTask() { return QStringLiteral("status settle"); }

void readLater(int generation, const std::weak_ptr<UserProfile>& weak,
               const std::shared_ptr<std::function<void(const QString&)>>& done);

void tryRead(int generation, const std::weak_ptr<UserProfile>& weak,
             const std::shared_ptr<std::function<void(const QString&)>>& done)
{
    if (generation != sGeneration)
        return; // replaced, and the task with it
    const hv::UserProfilePtr profile = weak.lock();
    if (!profile || profile != gMyProfile) {
        hv::EndPeriodicTask(settleTask());
        return;
    }
    const hv::PeriodicStatusRead read = hv::ReadStatusPeriodically(settleTask(), profile->UniqueID);
    // The read waits: a newer settle or another profile may have come.
    if (generation != sGeneration)
        return;
    if (profile != gMyProfile) {
        hv::EndPeriodicTask(settleTask());
        return;
    }
    if (!read.refusal.isEmpty()) {
        hv::EndPeriodicTask(settleTask());
        hv::MessageService::critical(read.refusal);
        return;
    }
    if (!read.answered) {
        readLater(generation, weak, done);
        return;
    }
    profile->OnOffLineStatus = read.status;
    (*done)(read.status);
}

void readLater(int generation, const std::weak_ptr<UserProfile>& weak,
               const std::shared_ptr<std::function<void(const QString&)>>& done)
{
    QTimer::singleShot(hv::OutageProbeInterval(), QCoreApplication::instance(),
                       [generation, weak, done] { tryRead(generation, weak, done); });
}

// A status change that found no link: made again every probe interval, until
// the main server takes it or a newer change replaces it. Not while the
// server is known away with no probe heard since (it would not be made), nor
// inside another statement's wait.
void writeLater(int generation, const std::weak_ptr<UserProfile>& weak, const QString& status, int sound,
                const std::shared_ptr<std::function<void(bool)>>& shown);

void tryWrite(int generation, const std::weak_ptr<UserProfile>& weak, const QString& status, int sound,
              const std::shared_ptr<std::function<void(bool)>>& shown);

// A write that got no answer: once the server answers, the row is read. When
// it still holds what it held before the change, the write was not carried
// out (its statement was cut before it ran), and it is made again; anything
// else the row holds is what the user is shown.
void settleWrite(const hv::UserProfilePtr& profile, const QString& status, const QString& before, int sound,
                 const std::shared_ptr<std::function<void(bool)>>& shown)
{
    const std::weak_ptr<UserProfile> weak = profile;
    hv::SettleStatus(profile, [weak, status, before, sound, shown](const QString& held) {
        if (held != status && held == before) {
            sRewriteStatus = status;
            tryWrite(sGeneration, weak, status, sound, shown);
            return;
        }
        const bool made = held == status;
        if (made && gSoundsOn)
            gSound().PlaySound(sound);
        (*shown)(made);
    });
}

void tryWrite(int generation, const std::weak_ptr<UserProfile>& weak, const QString& status, int sound,
              const std::shared_ptr<std::function<void(bool)>>& shown)
{
    if (generation != sGeneration)
        return; // replaced
    const hv::UserProfilePtr profile = weak.lock();
    if (!profile || profile != gMyProfile) {
        sRewriteStatus.clear();
        return;
    }
    if (hv::StatementWait::Active() || hv::StatementsHeldForProbe()) {
        writeLater(generation, weak, status, sound, shown);
        return;
    }
    const QString before = profile->OnOffLineStatus;
    const UserProfile::StatusChange change = profile->ChangeStatus(status, sound);
    // The write waits: a newer change or another profile may have come.
    if (generation != sGeneration)
        return;
    if (profile != gMyProfile) {
        sRewriteStatus.clear();
        return;
    }
    if (change == UserProfile::StatusChange::Unreachable) {
        writeLater(generation, weak, status, sound, shown);
        return;
    }
    sRewriteStatus.clear();
    if (change == UserProfile::StatusChange::Unknown)
        settleWrite(profile, status, before, sound, shown);
    else
        (*shown)(change == UserProfile::StatusChange::Made);
}

void writeLater(int generation, const std::weak_ptr<UserProfile>& weak, const QString& status, int sound,
                const std::shared_ptr<std::function<void(bool)>>& shown)
{
    QTimer::singleShot(hv::OutageProbeInterval(), QCoreApplication::instance(),
                       [generation, weak, status, sound, shown] { tryWrite(generation, weak, status, sound, shown); });
}

} // namespace

hv::PeriodicStatusRead hv::ReadStatusPeriodically(const QString& task, const QString& uniqueID)
{
    PeriodicStatusRead read;
    PeriodicServerTick tick(task);
    if (tick.Skipped())
        return read;
    const QString status = GetUserProfileStatusFromMainServerFromUniqueID(uniqueID);
    const StatementOutcomes& outcomes = *tick.Outcomes();
    if (!outcomes.AnyFailed()) {
        read.answered = true;
        read.status = status;
    } else if (!outcomes.ServerAway()) {
        read.refusal = outcomes.KeptFailures().value(0);
    }
    return read;
}

void hv::SettleStatus(const UserProfilePtr& profile, std::function<void(const QString& status)> done)
{
    const int generation = ++sGeneration;
    readLater(generation, profile, std::make_shared<std::function<void(const QString&)>>(std::move(done)));
}

void hv::WriteStatus(const UserProfilePtr& profile, const QString& status, int sound,
                     std::function<void(bool made)> shown)
{
    if (!profile)
        return;
    // What the row holds after this write is what counts now.
    ResetStatusSettle();
    // Plays the status sound when made, and waits with events running.
    const QString before = profile->OnOffLineStatus;
    const UserProfile::StatusChange change = profile->ChangeStatus(status, sound);
    if (change == UserProfile::StatusChange::Unreachable) {
        WriteDialogueLine(QStringLiteral("The main server cannot be reached: ") + profile->UniqueUserName +
                              QStringLiteral("'s status \"") + status +
                              QStringLiteral("\" will be written when it answers again."),
                          colour::Black);
        sRewriteStatus = status;
        writeLater(sGeneration, profile, status, sound, std::make_shared<std::function<void(bool)>>(std::move(shown)));
        return;
    }
    if (change != UserProfile::StatusChange::Unknown) {
        shown(change == UserProfile::StatusChange::Made);
        return;
    }
    WriteDialogueLine(QStringLiteral("The main server did not confirm ") + profile->UniqueUserName +
                          QStringLiteral("'s status change; Halvoren shows what it holds once it answers."),
                      colour::Red);
    settleWrite(profile, status, before, sound, std::make_shared<std::function<void(bool)>>(std::move(shown)));
}

void hv::ResetStatusSettle()
{
    ++sGeneration;
    sRewriteStatus.clear();
    EndPeriodicTask(settleTask());
}

QString hv::DropStatusWrite()
{
    const QString status = sRewriteStatus;
    ResetStatusSettle();
    return status;
}
