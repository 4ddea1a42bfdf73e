#pragma once
// The turn of the current match and everything that shows it: the one writer,
// outside the self-play, of gMyTurn, gInCheck and gMoveTimer and of the turn
// indicators picYourMOve and imgConcede, and the one place that hands the turn
// over (a local move, the engine's reply, a received move) and that notices a
// lost opponent. The check labels lblCheck and lblOpponentInCheck are shown by
// the move operations of play, with their sounds; the turn hides them when a
// match starts and when a move has lifted the check, and shows lblCheck for a
// received check command.
//
// The concession image follows one rule: it shows while a match runs that has
// not ended, no local move is being carried out, and either it is the user's
// turn or the opponent is lost (the link closed, the opponent's row no longer
// "Playing In A Match", or an opponent silent for the time the setting
// "Network"/"OpponentSilence" holds: counted from the start of the opponent's
// turn, started again only by a move or castling, and not counted while the
// user has the turn, a relay write of ours is unconfirmed, the main server
// fails or a statement waits for its answer).
#include <QString>
#include <memory>

class Game;

namespace hv {
enum class CommandSource;

namespace MatchTurn {

// A match set-up is under way: nobody has the turn yet.
void SetUpStarts();
// The match `game` has been set up: both clocks anew, the turn to the user
// when myTurn (the challenger), the check indicators hidden, gInCheck false,
// the your-move picture as the turn, the concession image by its rule.
void Start(const std::shared_ptr<Game>& game, bool myTurn);

// A local move is being carried out (after its command went out, before the
// board shows it): the turn leaves the user at once, the your-move picture
// and the concession image are hidden, so that neither stands beside an end
// picture that the move brings.
void MoveUnderWay();
// The local move's command could not be sent: the turn stays with the user,
// as before the drop.
void KeepTurn();
// The user's last move, carried out, has been taken back (its command was
// refused after it waited): the turn is the user's again, with a new move
// clock, and the check (gInCheck, lblCheck) as it stood before the move.
void MoveTakenBack(bool inCheck);
// The local move (or the engine's reply, engineMoved) has been carried out on
// `game`. While the match goes on: a new move clock; after the user's move
// lblCheck is hidden and gInCheck cleared, and the wait for the opponent
// begins. When the move ended the match: the match is over (MatchOver) and
// released. False when the match was released here.
bool MoveCarriedOut(const std::shared_ptr<Game>& game, bool engineMoved);
// The engine's reply is being built and carried out.
void EngineToMove();
// After the engine's reply: the turn comes back to the user (picture, sound,
// tray flash); gInCheck as the reply left the user's king. False when a wait
// let another handler end or replace `game`.
bool HandBackAfterEngine(const std::shared_ptr<Game>& game, bool engineChecked);

// A received move or castling has been carried out on `game`: the turn comes
// back to the user unless it ended the match (then the match is released).
// False when a wait let another handler end or replace the match.
bool OpponentMoved(const std::shared_ptr<Game>& game, CommandSource source);
// A check command arrived: lblCheck shown, gInCheck true.
void Checked();

// The match has ended on this client (checkmate, stalemate, a concession
// either way, or it was put away): nobody has the turn, the your-move
// picture and the concession image are hidden and both clocks stop. Call it
// before an end picture shows.
void MatchOver();

// The user's concession is about to go out: from now on the match is ending,
// and the opponent's presence says nothing more (the opponent may take the
// concession and go back to "Online" before this client has ended it).
void ConcessionGoesOut();

// The concession image by its rule (see above).
void ShowConcedeByRule();
// A drop is being handled: the concession image is hidden until it ends.
void SetDropInProgress(bool inProgress);
bool DropInProgress();

// A move or castling of the current match's opponent has arrived: the silence
// count starts again and a silence notice is lifted.
void OpponentHeard();
// The current match's opponent is lost: "The connection to <name> was lost."
// (once per match) and the concession image on either turn.
void OpponentLost();
// The opponent of the current match is lost or has been silent too long: the
// user may concede on either turn, and nothing goes over a closed link.
bool OpponentGone();
// The current match's link has closed.
bool MatchLinkLost();
void SetMatchLinkLost();
// A local move cannot reach the opponent: the match's link has closed (found
// now, by a send that failed on it, or before). The link counts as lost, and
// the user reads "The connection to <name> was lost." again, with the
// concession image on either turn.
void MoveRefusedOnLostLink();

// At each presence refresh, while a relayed match waits for the opponent
// (not during a set-up): the opponent's row is read; any status other than
// "Playing In A Match" counts as a lost opponent, except "Awaiting A
// Challenge" of the opponent the user challenged, before that opponent's
// first move (the new game not read yet). Nothing is read, nor judged, once
// the match is ending on this client (MatchOver, ConcessionGoesOut).
void CheckOpponentPresence();

// While one lives, gInCheck reads false: a received castling of the opponent
// is judged without the user's own check. The value comes back afterwards.
class CheckSetAside {
public:
    CheckSetAside();
    ~CheckSetAside();
    CheckSetAside(const CheckSetAside&) = delete;
    CheckSetAside& operator=(const CheckSetAside&) = delete;

private:
    bool m_inCheck;
};

// Tests: forget every notice and stop the silence count.
void Reset();

} // namespace MatchTurn
} // namespace hv
