#pragma once
// Starting and ending matches from the local side: the challenge of the
// selected contact, the challenged side's set-up, and the concession.
#include <QString>

namespace hv {
class SocketElement;
}

// "Challenge at Halvoren" on the contact pane's selected row.
void mChallengeAtHalvoren_Click();
// The challenged side's set-up, run when a new-game command arrives.
void StartChallengedMatch(const QString& vsChallengerID, hv::SocketElement* roConnection, bool vbRelayed);
// The concede image (and its button twin).
void imgConcede_Click();
// Installs the dispatcher of received game commands on the peer link.
void InstallGameCommandDispatcher();
