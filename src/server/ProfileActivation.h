#pragma once
// Work that follows when another local profile has become the active one and
// has logged on (gMyProfile is then the new profile): for example the removal
// of relay commands still addressed to it from an earlier session. Libraries
// above this one register their work; the profile manager announces the change.
#include <functional>

namespace hv {

using ProfileActivatedHandler = std::function<void()>;

// Adds a handler; handlers run in the order they were added.
void AddProfileActivatedHandler(ProfileActivatedHandler handler);

// Runs every handler once. Called after a successful log-on of a profile that
// was made active, before its contact list is loaded.
void NotifyProfileActivated();

// Removes every handler (tests).
void ClearProfileActivatedHandlers();

} // namespace hv
