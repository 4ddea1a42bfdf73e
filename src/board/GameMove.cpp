/*
 * Implements GameMove's square getters and Init, which validates a local move against gGameBoard.
 * Init stores both squares and has the piece recalculate its targets with the proposed square
 * passed in. It then looks for the destination's "file,rank" text in the piece's AllValidMoves.
 * Any failure inside Init goes through the RunTrapped error trap.
 */
#include "GameMove.h"

#include "ErrorTrap.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "RulesSupport.h"
#include "modChess.h"
#include "modFileStuff.h"

using namespace hv::board::rules;

std::shared_ptr<GameSquare> GameMove::ProposedSquare()
{
    // A square made here holds default data; it only keeps the getter from ever returning empty.
    if (!m_ProposedSquare)
        m_ProposedSquare = std::make_shared<GameSquare>();
    return m_ProposedSquare;
}

std::shared_ptr<GameSquare> GameMove::CurrentSquare()
{
    if (!m_CurrentSquare)
        m_CurrentSquare = std::make_shared<GameSquare>();
    return m_CurrentSquare;
}

void GameMove::Init(const std::shared_ptr<GameSquare>& voCurrentSquare,
                    const std::shared_ptr<GameSquare>& voProposedSquare)
{
    const QString crlf = QStringLiteral("\r\n");
    const QString title = QStringLiteral("GameMove.Init");
    hv::RunTrapped("GameMove", "Init", [&] {
        if (!voCurrentSquare || !voProposedSquare)
            hv::ThrowNotSet();
        const bool log = hv::DebugLogEnabled();
        const QString path = log ? hv::LogPath() : QString();
        if (log)
            WriteToLog(path, title + crlf + crlf + QStringLiteral("CurrentSquare - ") + QString::number(voCurrentSquare->Index())
                             + crlf + QStringLiteral("Proposed Square - ") + QString::number(voProposedSquare->Index())
                             + crlf);
        if (!gGameBoard)
            hv::ThrowNotSet();
        if (log)
            WriteToLog(path, title + crlf + crlf + PrintGameBoard(gGameBoard));

        m_CurrentSquare = voCurrentSquare;
        m_ProposedSquare = voProposedSquare;

        const std::shared_ptr<GamePiece> piece = m_CurrentSquare->Piece();
        // Passing the proposed square lets the king's generator consider castling only toward it
        // and set or clear the castling-pending flags.
        piece->CalculateAllValidMoves(m_CurrentSquare, gGameBoard, m_ProposedSquare);

        m_IsValidMove = piece->AllValidMoves().contains(
            MoveTargetText(m_ProposedSquare->HorizontalIndex(), m_ProposedSquare->VerticalIndex()));
        // Pawn double steps and castling read IsFirstMove, so later calculations no longer offer
        // them to this piece.
        if (m_IsValidMove)
            piece->SetIsFirstMove(false);

        if (!gGameBoard)
            hv::ThrowNotSet();
        if (log)
            WriteToLog(path, QStringLiteral("GameMove.Init - Finish") + crlf + crlf + PrintGameBoard(gGameBoard));
    });
}
