#pragma once
// The contact pane (ListView1) and its pop-up menu: a click shows the selected
// contact's name and photo, a double-click pops up "Challenge at Halvoren",
// "View Profile", "Refresh Photo" and "Delete Contact". Every entry works on
// the contact of the pane's selected row (row k is gContactList contact k).
#include <QString>

class frmMain;

// Shows the selected contact's user name in lblCurrentContact and the photo
// in picContact: the cached picture file, else a fresh download, else the
// placeholder "nopic.gif" (also for a player without a picture, or one the
// main server no longer lists). Shows no message.
void ListView1_Click(frmMain& form);
// Pops up the contact menu at the mouse.
void ListView1_DblClick(frmMain& form);
// Shows the contact's profile (the list's own object) in the profile view.
void mViewProfile_Click(frmMain& form);
// Downloads the contact's picture again and shows it (the placeholder when
// the player has none or the download fails).
void mRefreshPhoto_Click(frmMain& form);
// Asks, then removes the contact; the contact refresh is paused meanwhile.
void mDeleteContact_Click(frmMain& form);

namespace hv {

// The picture shown for a player without one, from the install folder.
QString NoPictureFile();

// Connects the pane's click and double-click and the pop-up menu's entries.
void ConnectContactPane(frmMain* form);

} // namespace hv
