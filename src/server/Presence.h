#pragma once
// The presence refresh: every 30 seconds (and once at start-up) the contacts'
// statuses are read again and lblUserStatuses shows how many players the main
// server lists under each status.
#include <QString>

// The tick of tmrRefreshContactList. Runs never overlap. A main server that
// cannot be reached is reported once for all periodic tasks
// (hv::PeriodicServerTick); meanwhile the label keeps its last line, and the
// first tick that gets through refreshes everything again.
void tmrRefreshContactList_Timer();

namespace hv {
// The counts line: "Online n ~ Offline n ~ Playing Match n ~ Awaiting A Challenge n".
QString UserStatusesLine(qint64 online, qint64 offline, qint64 playing, qint64 awaiting);

// The statement that counts the players of one status (its one value).
QString StatusCountStatement();
} // namespace hv
