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
    // True when at least one row matched. A failed query shows the error box
    // and gives false with the collection unchanged.
    bool GetGameStrategiesFromMainServer(const std::shared_ptr<GameBoard>& voGameBoard, int viGetMovesForTeamColor);

    // The records, in the order they were appended (the first is record 1).
    QList<std::shared_ptr<GameStrategy>> Strategies;
};
