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
// Refused and illegal drops change nothing, send nothing and say nothing. A
// move whose command could not be sent is not carried out: the board stays as
// it was before the drop, the turn stays with the user, and one red line says
// that the move was not sent and can be made again. Waits (sounds, dialogue
// lines, relay retries) run other handlers; when one of them ends or replaces
// the match, the drop stops and leaves the window to them. A failure shows the
// error box naming frmMain and imgPiece_DragDrop.
namespace hv {
void PlayLocalMove(int from, int to);
} // namespace hv
