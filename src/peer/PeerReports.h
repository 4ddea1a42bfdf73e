#pragma once
// What one peer causes us to write is rate-limited: at most one red dialogue
// line and one log record of its own a second for each peer, and a few a
// second for all peers together, so that no peer can flood the dialogue box
// or the disk. Lines and records are counted apart: a record never keeps the
// user from the next line. The current match's peer is not counted with the
// others: peers on many networks cannot keep the opponent's lines from the user.
// A peer is named by its network (PeerOf) or, for relay rows, by PeerOfRelay:
// a relay row's sender cannot be trusted, so all rows count as one peer.
#include <QString>

class QHostAddress;

namespace hv {

QString PeerOf(const QString& address);
QString PeerOfRelay();

// Writes a log record "Peer link: <line>" and the line in red in the
// dialogue box. The current match's peer has one line a second of its own;
// every other peer's line shares the budget of the refused new games below
// (folded with theirs), whatever it is about. True when written now.
bool ReportPeerProblem(const QString& peer, const QString& line);
// The same for a log record alone (counted apart from the lines).
bool LogPeerEvent(const QString& peer, const QString& record);

// A new game was refused: its line and record, or those of all refused
// meanwhile (and of the other peers' lines) folded into one, at most once a
// second for all networks together, and less often while they go on (each
// folded line doubles the time to the next, up to 16 s; a quiet second sets
// it back), so that many networks cannot push the user's lines out of the
// dialogue box. A line in a time that already had its line is told when
// that time is over: alone by its own line, else as "N new games from M
// networks were refused" (when all were refused new games), "N links or
// commands from M networks were closed or ignored" (when none was), or both
// counts in one line. The folded lines' records are kept as LogPeerEvent's.
void ReportRefusedNewGame(const QString& peer, const QString& line);

// Tests: every peer may report again.
void ResetPeerReports();

} // namespace hv
