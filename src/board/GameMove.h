#pragma once
// One move of one piece, from CurrentSquare to ProposedSquare (the board's own
// squares). Init validates a move the local player makes; received moves, the
// engine's and simulated moves are built by setting the two squares.
#include <memory>

class GameSquare;

class GameMove {
public:
    // Validates the move of the piece on voCurrentSquare to voProposedSquare
    // (squares of gGameBoard): stores both squares, sets IsValidMove when the
    // destination is among the piece's legal targets and then clears the
    // piece's IsFirstMove at once. A king's castling sets its castling-pending
    // flag. Appends three records to the debug log, also for an invalid move.
    void Init(const std::shared_ptr<GameSquare>& voCurrentSquare, const std::shared_ptr<GameSquare>& voProposedSquare);

    // False until Init has found the destination among the legal targets.
    bool IsValidMove() const { return m_IsValidMove; }

    // The squares; reading one that was never set makes a new square, so
    // neither is ever empty when read.
    std::shared_ptr<GameSquare> ProposedSquare();
    void SetProposedSquare(std::shared_ptr<GameSquare> vNewValue) { m_ProposedSquare = std::move(vNewValue); }
    std::shared_ptr<GameSquare> CurrentSquare();
    void SetCurrentSquare(std::shared_ptr<GameSquare> vNewValue) { m_CurrentSquare = std::move(vNewValue); }

private:
    std::shared_ptr<GameSquare> m_CurrentSquare;
    std::shared_ptr<GameSquare> m_ProposedSquare;
    bool m_IsValidMove = false;
};
