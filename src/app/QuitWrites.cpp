#include "QuitWrites.h"

#include "MainSurface.h"
#include "MessageService.h"
#include "RelayOutbox.h"
#include "StatusSettle.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modMain.h"

#include <QStringList>

namespace {

// The group of the log-off while it waits in the outbox.
const QString kLogOffGroup = QStringLiteral("log-off");
// The status of a change that found no link and was still made again when
// Quit began: the log-off replaced it, and a user who stays gets it back.
QString sStatusBeforeQuit;

// A write of the user's own status, as Quit's writes are: one attempt, or it
// waits behind the others (the row then says the status only after what they
// carry).
hv::RelaySend writeOwnStatus(const hv::UserProfilePtr& me, const std::pair<QString, QVariantList>& statement,
                             const QString& status, const QString& what, const QString& group = {})
{
    hv::RelayWrite write;
    write.sql = statement.first;
    write.values = statement.second;
    write.what = what;
    write.refusedLine =
        QStringLiteral("Could not update ") + me->UniqueUserName + QStringLiteral("'s status to ") + status + QLatin1Char('.');
    write.group = group;
    return hv::SendRelayWriteUnlessOthersWait(std::move(write));
}

void logOffWhileQuitting(bool& logOffHandled)
{
    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    logOffHandled = true;
    // Written again after the log-off, it would show the user present after
    // the program has ended.
    sStatusBeforeQuit = hv::DropStatusWrite();
    if (writeOwnStatus(me, me->LogOffWrite(), QStringLiteral("Offline"),
                       QStringLiteral("your log-off (your status \"Offline\")"), kLogOffGroup) == hv::RelaySend::NotSent)
        hv::WriteDialogueLine(QStringLiteral("Could not update ") + me->UniqueUserName +
                                  QStringLiteral("'s status to Offline."),
                              hv::colour::Red);
}

// The user stays after all: the log-off that waits is dropped, and the row is
// given back the status the user has (a log-off that got no answer may have
// been stored).
void keepLoggedOn(bool& logOffHandled)
{
    logOffHandled = false;
    hv::DropWaitingRelayWrites(kLogOffGroup);
    const hv::UserProfilePtr me = gMyProfile;
    if (!me)
        return;
    const QString status = sStatusBeforeQuit.isEmpty() ? me->OnOffLineStatus : sStatusBeforeQuit;
    sStatusBeforeQuit.clear();
    writeOwnStatus(me, me->StatusWrite(status), status, QStringLiteral("your status \"%1\"").arg(status));
}

} // namespace

bool hv::StoreWritesBeforeQuit(int storeMs, bool& logOffHandled)
{
    logOffWhileQuitting(logOffHandled);
    if (!hv::RelayWritesWaiting())
        return true;
    hv::WriteDialogueLine(QStringLiteral("Storing your last commands on the main server\u2026"), hv::colour::Black);
    {
        // The window's events run; the user's input waits, under the busy cursor.
        const hv::ServerWait wait;
        if (hv::StoreWaitingRelayWrites(storeMs))
            return true;
    }
    QStringList lost = hv::WaitingRelayWriteNames();
    lost.removeDuplicates();
    lost.removeAll(QString());
    if (lost.isEmpty())
        return true; // stored meanwhile
    // The outbox goes on trying while the question is open: once the server
    // has stored them all, nothing is lost by quitting, and the question
    // answers itself.
    if (hv::MessageService::question(
            QStringLiteral("The main server has not stored your last commands in time.  If you quit now, these will "
                           "never arrive: ") +
                lost.join(QStringLiteral(", ")) + QStringLiteral(".\n\nDo you want to quit anyway?"),
            [] { return !hv::RelayWritesWaiting(); }))
        return true;
    keepLoggedOn(logOffHandled);
    return false;
}
