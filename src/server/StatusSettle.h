#pragma once
// A status change whose write got no answer may or may not have been made:
// what the main server holds is read once it answers, and that is what the
// user is shown.
#include "UserProfile.h"

#include <QString>
#include <functional>

namespace hv {

// What one periodic read of a player's status found.
struct PeriodicStatusRead {
    // The main server answered: `status` is what the row holds (empty when
    // the row holds no status, or the read could not make one of it).
    bool answered = false;
    QString status;
    // The box of a read the server refused (then not answered).
    QString refusal;
};

// Reads a player's status as a periodic read of the task `task`: one attempt,
// its failure counted with the other periodic reads' (an outage is reported
// once for all of them; this read never reports one itself), and skipped while
// the failing reads wait for their next probe. The box of a refusal is left
// to the caller.
PeriodicStatusRead ReadStatusPeriodically(const QString& task, const QString& uniqueID);

// Reads the profile's status on the main server as a periodic read, one
// probe interval from now and again every interval while the server does not
// answer. `done` gets the status the row holds, once, unless a newer settle
// replaced this one or the profile is no longer the active one. A read the
// server refuses ends the settle with its box.
void SettleStatus(const UserProfilePtr& profile, std::function<void(const QString& status)> done);

// Changes the profile's status on the main server: the one way every status
// change goes (the Status menu, a match's start and end). A write that is
// answered calls `shown(made)` at once. A write that got no answer may have
// been made: a line says that the main server did not confirm it, and once the
// server answers, what the row holds is read and kept in the profile, and
// `shown` gets whether it holds `status` (the status sound plays then when it
// does). A write that found no link was not made: a line says it is written
// when the server answers, and it is made again as a periodic task until the
// server takes it (no box); `shown` comes then. A later status change
// replaces a settle or a write still under way.
void WriteStatus(const UserProfilePtr& profile, const QString& status, int sound,
                 std::function<void(bool made)> shown);

// Forgets a settle, or a write made again, under way (a status written
// another way replaces it; tests).
void ResetStatusSettle();

// Quit's own status writes replace a change still made again: it is dropped,
// and its status returned (empty when none waited), so that a user who stays
// gets it written back.
QString DropStatusWrite();

} // namespace hv
