#pragma once
// Starting and ending matches from the local side: the challenge of the
// selected contact, the challenged side's set-up, and the concession.
#include <QString>
#include <functional>

namespace hv {
class SocketElement;
}

// "Challenge at Halvoren" on the contact pane's selected row (and the pane's
// double-click). With no contact at all it opens the player search instead.
void mChallengeAtHalvoren_Click();
// The challenged side's set-up, run when a new-game command is accepted.
// vsChallengerID: the identifier the command carried; roConnection: the link
// it came on (element 0 of sckServer for a relayed command); vsMatchID: a
// relayed command's match identifier, which the match takes as its own so
// that every relay row of the match names the same match; vsPeerAddress: the
// address a direct link's command came from, which must be the address the
// challenger's row holds.
void StartChallengedMatch(const QString& vsChallengerID, hv::SocketElement* roConnection, bool vbRelayed,
                          const QString& vsMatchID = QString(), const QString& vsPeerAddress = QString());
// The concede image and its button twin: the same concession.
void imgConcede_Click();
void cmdConcede_Click();
namespace hv {
// The user quits during a match: the same concession on either turn. True
// when no match is left afterwards (the program may end).
bool ConcedeToQuit();
// Every match end writes its result row as a concession does: one attempt,
// and a row that could not reach the main server waits with the relay outbox.
void InstallMatchResultStore();
} // namespace hv
// Installs the dispatcher of received game commands on the peer link, tells
// the peer link which link is the current match's (gGame's connection), and
// installs the watch on the match's link. Called once at start-up.
namespace hv {
void InstallGameCommandDispatcher();
} // namespace hv

namespace hv {
// Called when the challenger's match starts, where the board's drag source is
// forgotten (board input installs it).
void SetMatchStartedHandler(std::function<void()> handler);

// A challenge or a challenged side's set-up is under way: the board may show
// the new match before the turn is given.
bool MatchSetUpUnderWay();
// Runs `action` from the event loop once no match set-up is under way (soon,
// when none is).
void WhenMatchSetUpDone(std::function<void()> action);
} // namespace hv
