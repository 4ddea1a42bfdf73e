#include "MoveTakeBack.h"

#include "Game.h"
#include "GameBoard.h"
#include "GameCommandQueue.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "ListViewModel.h"
#include "MainSurface.h"
#include "MatchEnd.h"
#include "MatchSupport.h"
#include "MatchTurn.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modChess.h"

#include <utility>

namespace {

// The user's last relayed move whose command may still be refused.
struct Kept {
    std::weak_ptr<Game> game;
    std::shared_ptr<hv::MovePosition> before;
    QString commandText;
};
Kept sKept;
// Its command was refused while a drop was under way: it is taken back when
// the drop ends, or else told with this red line.
bool sPending = false;
QString sPendingLine;

hv::ListViewModel* moveList()
{
    hv::MainSurface* form = hv::matchForm();
    return form ? form->lsvMoveList() : nullptr;
}

// Takes the kept move back when it is still the running match's last move
// and the opponent's turn; false when it is not.
bool takeBack()
{
    const Kept kept = std::exchange(sKept, Kept{});
    const std::shared_ptr<Game> game = gGame;
    const std::shared_ptr<GameBoard> board = gGameBoard;
    if (!game || !kept.before || kept.game.lock() != game || gMyTurn || hv::MatchHasEnded() || !board ||
        !gGameResult)
        return false;
    // A move of the opponent's since then adds its line.
    if (const hv::ListViewModel* list = moveList(); list && list->Count() != kept.before->MoveLines() + 1)
        return false;
    // Commands that arrive meanwhile are handled afterwards, and a drop the
    // user makes while the line is written waits for the position it is made on.
    hv::GameCommandQueue::Busy busy;
    const hv::BoardHold hold;
    kept.before->Restore(board);
    hv::MatchTurn::MoveTakenBack(kept.before->InCheck());
    hv::WriteDialogueLine(hv::MoveNotSentLine(), hv::colour::Red);
    return true;
}

// The refused command leaves the running match as a lost link does; a
// command of no running match has its red line.
void tellRefused(const QString& refusedLine)
{
    if (gGame && !hv::MatchHasEnded())
        hv::MatchTurn::MoveRefusedOnLostLink();
    else
        hv::WriteDialogueLine(refusedLine, hv::colour::Red);
}

} // namespace

QString hv::MoveNotSentLine()
{
    const hv::UserProfilePtr opponent = gOpponentProfile;
    return QStringLiteral("Your move could not be sent to ") + (opponent ? opponent->UniqueUserName : QString()) +
           QStringLiteral(".  It was taken back; you can make it again.");
}

std::shared_ptr<hv::MovePosition> hv::MovePosition::Of(const std::shared_ptr<GameBoard>& board)
{
    auto position = std::make_shared<MovePosition>();
    if (board) {
        for (const std::shared_ptr<GameSquare>& square : board->Squares()) {
            Piece piece;
            if (square) {
                const std::shared_ptr<GamePiece> p = square->Piece();
                piece = Piece{p->PieceType(), p->PieceColor(), p->PieceName(), p->IsFirstMove(), p->Image()};
            }
            position->m_pieces << piece;
        }
    }
    position->m_castles[0] = gCastleBlackQueenSide;
    position->m_castles[1] = gCastleBlackKingSide;
    position->m_castles[2] = gCastleWhiteQueenSide;
    position->m_castles[3] = gCastleWhiteKingSide;
    position->m_inCheck = gInCheck;
    if (const hv::ListViewModel* list = moveList())
        position->m_moveLines = list->Count();
    if (const std::shared_ptr<GameResult> result = gGameResult)
        position->m_result = *result;
    return position;
}

void hv::MovePosition::Restore(const std::shared_ptr<GameBoard>& board) const
{
    hv::MainSurface* form = board ? board->GameForm() : nullptr;
    if (!form)
        form = hv::matchForm();
    const QVector<std::shared_ptr<GameSquare>> squares = board ? board->Squares() : QVector<std::shared_ptr<GameSquare>>();
    for (int i = 0; i < squares.size() && i < m_pieces.size(); ++i) {
        if (!squares.at(i))
            continue;
        const Piece& was = m_pieces.at(i);
        const std::shared_ptr<GamePiece> piece = squares.at(i)->Piece();
        piece->SetPieceType(was.type);
        piece->SetPieceColor(was.color);
        piece->SetPieceName(was.name);
        piece->SetIsFirstMove(was.firstMove);
        piece->SetImage(was.image);
        if (form)
            form->SetSquarePicture(i, was.image);
    }
    gCastleBlackQueenSide = m_castles[0];
    gCastleBlackKingSide = m_castles[1];
    gCastleWhiteQueenSide = m_castles[2];
    gCastleWhiteKingSide = m_castles[3];
    if (const std::shared_ptr<GameResult> result = gGameResult)
        *result = m_result;
    if (hv::ListViewModel* list = moveList()) {
        while (list->Count() > m_moveLines)
            list->Remove(list->Count());
    }
}

void hv::MoveTakeBack::Keep(const std::shared_ptr<Game>& game, std::shared_ptr<MovePosition> before,
                            const QString& commandText)
{
    sKept = Kept{game, std::move(before), commandText};
    sPending = false;
}

hv::RelayRefusal hv::MoveTakeBack::CommandRefused(const QString& matchID, const QString& commandText,
                                                  const QString& refusedLine)
{
    const std::shared_ptr<Game> game = gGame;
    if (!game || game->GameID() != matchID || hv::MatchHasEnded()) {
        hv::WriteDialogueLine(refusedLine, hv::colour::Red);
        return RelayRefusal::Told;
    }
    if (sKept.game.lock() == game && sKept.commandText == commandText) {
        if (hv::MatchTurn::DropInProgress()) {
            // The drop may be carrying this very move out: it is taken back
            // once the drop is over.
            sPending = true;
            sPendingLine = refusedLine;
            return RelayRefusal::TakenBack;
        }
        if (takeBack())
            return RelayRefusal::TakenBack;
    }
    tellRefused(refusedLine);
    return RelayRefusal::Told;
}

void hv::MoveTakeBack::CommandLost(const QString& matchID)
{
    const std::shared_ptr<Game> game = gGame;
    if (game && game->GameID() == matchID && !hv::MatchHasEnded())
        hv::MatchTurn::MoveRefusedOnLostLink();
}

void hv::MoveTakeBack::DropEnded()
{
    if (!sPending)
        return;
    sPending = false;
    if (!takeBack())
        tellRefused(sPendingLine);
}

void hv::MoveTakeBack::Reset()
{
    sKept = Kept{};
    sPending = false;
    sPendingLine.clear();
}
