#pragma once
// A status change whose write got no answer may or may not have been made:
// what the main server holds is read once it answers, and that is what the
// user is shown.
#include "UserProfile.h"

#include <QString>
#include <functional>

namespace hv {

// Reads the profile's status on the main server: now, and again every
// `intervalMs` while the server does not answer (each read one attempt, its
// boxes not shown: the periodic reads report an outage). `done` gets the
// status the row holds, once, unless a newer settle replaced this one or the
// profile is no longer the active one.
void SettleStatus(const UserProfilePtr& profile, std::function<void(const QString& status)> done,
                  int intervalMs = 2000);

// Changes the profile's status on the main server: the one way every status
// change goes (the Status menu, a match's start and end). A write that is
// answered calls `shown(made)` at once. A write that got no answer may have
// been made: a line says that the main server did not confirm it, and once the
// server answers, what the row holds is read and kept in the profile, and
// `shown` gets whether it holds `status` (the status sound plays then when it
// does). A later status change replaces a settle still under way.
void WriteStatus(const UserProfilePtr& profile, const QString& status, int sound,
                 std::function<void(bool made)> shown);

// Tests: forgets a settle under way.
void ResetStatusSettle();

} // namespace hv
