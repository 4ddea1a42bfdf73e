#include "Presence.h"

#include "ContactList.h"
#include "ErrorBox.h"
#include "ReentryGuard.h"
#include "ServerOutage.h"
#include "MainSurface.h"
#include "MessageService.h"
#include "modFunctions.h"

#include <array>

namespace {

const std::array<QString, 4> kCountedStatuses = {
    QStringLiteral("Online"),
    QStringLiteral("Offline"),
    QStringLiteral("Playing In A Match"),
    QStringLiteral("Awaiting A Challenge"),
};

} // namespace

QString hv::UserStatusesLine(qint64 online, qint64 offline, qint64 playing, qint64 awaiting)
{
    return QStringLiteral("Online %1 ~ Offline %2 ~ Playing Match %3 ~ Awaiting A Challenge %4")
        .arg(online)
        .arg(offline)
        .arg(playing)
        .arg(awaiting);
}

QString hv::StatusCountStatement()
{
    // The main server keeps the number of players per status (V_HVSTATUSCOUNTS,
    // kept by triggers on the player table): a few rows, whatever the number
    // of registered players. A status nobody has counts 0.
    return QStringLiteral("SELECT COALESCE((SELECT Players FROM V_HVSTATUSCOUNTS WHERE OnOffLineStatus = ?), 0)");
}

void tmrRefreshContactList_Timer()
{
    static bool running = false;
    const hv::ReentryGuard guard(running);
    if (!guard.Entered())
        return;

    // The statements report failures in boxes; during an outage that would be
    // a box (or several) every 30 seconds. The failures of the tick's own
    // statements count as the outage and are reported once; boxes of other
    // handlers that run during the waits are shown when the tick ends.
    std::array<qint64, 4> counts{};
    hv::PeriodicServerTick tick(QStringLiteral("presence"), QStringLiteral("tmrRefreshContactList_Timer"));
    if (tick.Skipped())
        return;
    if (const auto list = gContactList)
        list->Refresh();
    bool failed = tick.StatementFailed();
    for (size_t i = 0; i < kCountedStatuses.size() && !failed; ++i) {
        const auto rows = RunSQL(hv::StatusCountStatement(), {kCountedStatuses[i]});
        bool ok = rows && rows->RecordCount() == 1;
        if (ok) {
            rows->MoveFirst();
            counts[i] = rows->Fields(0).toLongLong(&ok);
        }
        failed = !ok;
    }
    if (failed)
        tick.Fail(hv::ErrorBoxText(QStringLiteral("frmMain"), QStringLiteral("tmrRefreshContactList_Timer"),
                                   hv::err::DatabaseError, QStringLiteral("The player counts could not be read.")));
    if (!tick.Finish())
        return; // the label keeps its last line
    if (hv::mainSurface)
        hv::mainSurface->SetUserStatusesText(hv::UserStatusesLine(counts[0], counts[1], counts[2], counts[3]));
}
