#pragma once
// The local move: a piece of the user's dropped from one square on another
// (the window's drop handler enters here with the two squares, 0..63). The
// drop passes the gate (the user's turn, a piece of the user's, another
// square), is validated, is sent to the opponent in a network match, and only
// once its command went out (written to the link, or stored on the relay) is
// it carried out on the board; the turn then passes. In a match against the
// engine the engine's reply follows within the same drop and the turn comes
// back to the user.
//
// Refused and illegal drops change nothing, send nothing and say nothing (the
// outcome tells the caller which it was). A
// move whose command could not be sent is not carried out: the board stays as
// it was before the drop, the turn stays with the user, and one red line says
// that the move was not sent and can be made again. Waits (sounds, dialogue
// lines, relay retries) run other handlers; when one of them ends or replaces
// the match, the drop stops and leaves the window to them. A failure shows the
// error box naming frmMain and imgPiece_DragDrop.
namespace hv {
// What became of a drop.
enum class DropOutcome {
    Made,         // carried out (against the engine with its reply)
    NoMatch,      // no match runs
    NotYourTurn,  // the turn is the opponent's
    NotYourPiece, // no piece of the user's on the origin, or dropped on it
    Illegal,      // not one of the piece's legal moves
    Stopped,      // not sent (its line said so), a failure (its box), or its match ended or was replaced
};
DropOutcome PlayLocalMove(int from, int to);
} // namespace hv
