#pragma once
// Read-only lookups of one player's current row, one column of it, or the
// current client version on the main server. Nothing is cached: every call
// runs one query. Another player's password is never read.
#include "UserProfile.h"

#include <QString>

// A new profile from the row with that identifier; none when there is not
// exactly one row, or after an error (standard error box).
hv::UserProfilePtr GetUserProfileFromMainServerFromUniqueID(const QString& vsUniqueID);

// A new profile from the only row at that address; none when no player or
// several players are at it, or after an error.
hv::UserProfilePtr GetUserProfileFromMainServerFromCurrentIPAddress(const QString& vsCurrentIPAddress);

// One player "Awaiting A Challenge" other than the active profile (gMyProfile),
// or none.
hv::UserProfilePtr GetUserProfileAwaitingAChallenge();

// The player's status, "Deleted" when there is not exactly one row, the empty
// text after an error.
QString GetUserProfileStatusFromMainServerFromUniqueID(const QString& vsUniqueID);

// The player's current address / adapter address; the empty text when there
// is not exactly one row or after an error.
QString GetUserProfileCurrentIPAddressFromMainServerFromUniqueID(const QString& vsUniqueID);
QString GetUserProfileCurrentMACAddressFromMainServerFromUniqueID(const QString& vsUniqueID);

// The current client version as a number: the version text without its dots
// (1.0.5 gives 105). 0 when the version table does not hold exactly one row,
// or after an error (a text that is no number without its dots: error box).
// When rVersionText is given it receives the trimmed version text as stored
// ("1.0.12"), or the empty text whenever the result is 0; compare versions
// part by part with that text (QVersionNumber), since the joined digits put
// 1.1.0 (110) below 1.0.12 (1012).
double GetHVCurrentVersionFromMainServer(QString* rVersionText = nullptr);
