#pragma once
// How the rest of the program opens the profile dialogs.
#include "UserProfile.h"

class QWidget;
class frmUserProfile;
class frmUserProfiles;

namespace hv {

// Start-up with no local profile: shows the profile manager modally (it opens
// in add mode). True when a profile is active afterwards (gMyProfile: the
// first profile saved). False when the user closed it without saving one:
// the box NoProfileSavedText() has then been shown, and the caller ends the
// program without logging anything on.
bool ShowProfileManagerModal(QWidget* parent);
QString NoProfileSavedText();

// Settings > User Profiles...: shows the profile manager without blocking the
// caller; when it is open already it is brought to the front. It is deleted
// when closed, and the next opening shows the active profile afresh.
void ShowProfileManager(QWidget* parent);
// The open profile manager, or none.
frmUserProfiles* OpenProfileManager();

// "View Profile": shows the one profile view window (made on first use, or
// again after it was closed) without blocking, fills it with the profile
// (frmUserProfile::Init: the very object, not a copy) and captions it
// "Player Profile - " and the user name.
void ShowProfileView(const hv::UserProfilePtr& profile, QWidget* parent);
// The open profile view, or none.
frmUserProfile* OpenProfileView();

} // namespace hv
