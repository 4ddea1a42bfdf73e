#pragma once
// A relayed move of the user's whose command waits in the relay outbox (its
// write got no answer, or the main server could not be reached) stays made.
// Should the server refuse its row once it answers, the move is taken back
// while it is still the last one made and the opponent's turn: the board, the
// move list, the match's counts, the castling rights and the user's check as
// they were before it, and the turn to the user, with the line of a move that
// could not be sent. Any other refused command of the running match leaves it
// as a lost link does: the user is told and may concede.
#include "GameResult.h"
#include "RelayOutbox.h"

#include <QPixmap>
#include <QString>
#include <QVector>
#include <memory>

class Game;
class GameBoard;

namespace hv {

// The line of a move whose command could not be sent and that was taken back.
QString MoveNotSentLine();

// What a local move may change, as it stood before the drop.
class MovePosition {
public:
    // Read before the drop's validation, which sets castling flags.
    static std::shared_ptr<MovePosition> Of(const std::shared_ptr<GameBoard>& board);
    // Puts it back on the board (and the window's squares), the castling
    // rights and the match's counts; the move list loses the lines added since.
    void Restore(const std::shared_ptr<GameBoard>& board) const;
    bool InCheck() const { return m_inCheck; }
    int MoveLines() const { return m_moveLines; }

private:
    struct Piece {
        int type = 0;
        int color = 0;
        QString name;
        bool firstMove = false;
        QPixmap image;
    };
    QVector<Piece> m_pieces;
    bool m_castles[4] = {};
    bool m_inCheck = false;
    int m_moveLines = 0;
    GameResult m_result;
};

namespace MoveTakeBack {

// The drop's move went out as `commandText` and is not confirmed yet: the
// position before it is kept, until the next such move or another match.
void Keep(const std::shared_ptr<Game>& game, std::shared_ptr<MovePosition> before, const QString& commandText);
// The main server refused a command of the match `matchID` after it waited
// (the refused-command handler of the relay writers); `refusedLine` is the
// red line for a command of no running match.
RelayRefusal CommandRefused(const QString& matchID, const QString& commandText, const QString& refusedLine);
// A command of the match `matchID` never reaches the opponent (its stored
// row went before its release): the running match's link is lost, the user
// may concede.
void CommandLost(const QString& matchID);
// A drop has ended: a take-back that came during it is made now.
void DropEnded();
// Tests: nothing kept.
void Reset();

} // namespace MoveTakeBack
} // namespace hv
