#pragma once
// What the challenge, the challenged side's set-up, the concession and the
// command dispatcher share: the window they draw on, the match-start steps
// both sides run, and the state of a set-up.
#include "modMain.h" // the colour codes

#include <QString>
#include <memory>

class Game;
class UserProfile;

namespace hv {
class MainSurface;

// The main window (hv::mainSurface); none in tests that make no window.
MainSurface* matchForm();

// A challenge or a challenged side's set-up is under way (it can wait on the
// network, the main server or a sound). A new-game command is refused then.
bool matchSetUpInProgress();
class SetUpInProgress {
public:
    SetUpInProgress();
    ~SetUpInProgress();
    SetUpInProgress(const SetUpInProgress&) = delete;
    SetUpInProgress& operator=(const SetUpInProgress&) = delete;
};

// The current match's commands go through the database relay (Game::Relayed).
bool currentMatchRelayed();

// Shows the opponent's picture (downloaded once into the data folder), or
// "nopic.gif" when there is none. Errors are ignored.
void showOpponentPicture(const UserProfile& opponent);

// Called at a challenger's match start where the drag source is forgotten
// (board input installs it).
void notifyMatchStarted();

} // namespace hv
