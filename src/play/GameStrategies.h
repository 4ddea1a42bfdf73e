#pragma once
// The recorded moves for one exact position. A new object serves each lookup.
#include <QList>
#include <memory>

class GameBoard;
class GameStrategy;

class GameStrategies {
public:
    // Appends one record per distinct recorded move (compared as trimmed,
    // case-sensitive text, first occurrence kept, in the server's row order)
    // for exactly the position of voGameBoard. viGetMovesForTeamColor is taken
    // and not consulted: the side to move is not part of a stored position.
    // True when at least one row matched. A failed query is reported as the
    // statement runner reports it (through the caller's outcome scope) and
    // gives false with the collection unchanged.
    bool GetGameStrategiesFromMainServer(const std::shared_ptr<GameBoard>& voGameBoard, int viGetMovesForTeamColor);

    // The records, in the order they were appended (the first is record 1).
    QList<std::shared_ptr<GameStrategy>> Strategies;
};

namespace hv {
// How long the recorded moves may keep the user waiting: about a second's
// wait at most, for a read that takes a few milliseconds when the main
// server answers.
inline constexpr int kRecordedMovesWaitMs = 750;

// The recorded moves for the position of `board`, for the computer's reply
// and the hint page: welcome, never needed. One attempt under a time limit of
// kRecordedMovesWaitMs (hv::StatementTimeLimit): made only on an open link,
// ended by the server itself when slow, and whatever becomes of it the main
// server is in no doubt for it; a read that fails is a debug-log record,
// never a box in the middle of a match. True when at least one row matched.
bool ReadRecordedMoves(GameStrategies& strategies, const std::shared_ptr<GameBoard>& board, int team);
} // namespace hv
