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

// Tests: forgets a settle under way.
void ResetStatusSettle();

} // namespace hv
