#pragma once
// Whether a move or castling received from the opponent is one the opponent
// may make on the board on screen. The rules run on a copy of the board;
// neither the board nor any castling flag changes.
#include <QString>
#include <optional>

namespace hv {

struct SquarePair {
    int from = -1;
    int to = -1;
};

// A move text "from,to": two whole numbers 0..63 written in digits. None for
// anything else.
std::optional<SquarePair> parseMoveText(const QString& text);

// A castling text "king move-rook move"; none unless both halves are move texts.
struct CastlingMoves {
    SquarePair king;
    SquarePair rook;
};
std::optional<CastlingMoves> parseCastlingText(const QString& text);

// The piece on `from` is the opponent's (gGame's OpponentsTeam) and `to` is
// among its legal targets on gGameBoard. A king's two-square step is not a
// plain move: castlings come as castling commands.
bool isLegalOpponentMove(const SquarePair& move);

// The castling is one of the opponent's two and it is legal on gGameBoard.
bool isLegalOpponentCastling(const CastlingMoves& castling);

// What the opponent may announce about the user's king, and whether it holds
// on gGameBoard as it stands: check (the king is attacked), checkmate (it is
// attacked and the user has no legal move) or stalemate (it is not attacked
// and the user has no legal move, or only the two kings are left). False
// without a match or board.
enum class KingClaim { Check, CheckMate, StaleMate };
bool kingClaimHolds(KingClaim claim);

} // namespace hv
