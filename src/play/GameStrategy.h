#pragma once
// One recorded move together with the whole position it was played from: a
// row of T_HVSTRATEGIES. The self-play writes one per ply; the engine and the
// hint page read them back by position (GameStrategies).
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>

class GameBoard;
class GamePiece;

class GameStrategy {
public:
    // Writes one row: the position of voGameBoard (the position BEFORE the
    // move), the match, the player that moved, the commentary and the move
    // text "from,to". True exactly when the main server reports one row
    // written. The object's own fields are neither read nor changed.
    bool SaveGameStrategyToMainServer(const std::shared_ptr<GameBoard>& voGameBoard, const QString& vsMatchUniqueID,
                                      const QString& vsPlayerWhoMovedUniqueID, const QString& vsDescription,
                                      const QString& vsTheMove);

    // The four fields. A setter takes a value of any type and keeps its text.
    QString MatchUniqueID() const { return m_MatchUniqueID; }
    void SetMatchUniqueID(const QVariant& vNewValue) { m_MatchUniqueID = vNewValue.toString(); }
    QString TheMove() const { return m_TheMove; }
    void SetTheMove(const QVariant& vNewValue) { m_TheMove = vNewValue.toString(); }
    QString Description() const { return m_Description; }
    void SetDescription(const QVariant& vNewValue) { m_Description = vNewValue.toString(); }
    QString MatchDateTimeStamp() const { return m_MatchDateTimeStamp; }
    void SetMatchDateTimeStamp(const QVariant& vNewValue) { m_MatchDateTimeStamp = vNewValue.toString(); }

private:
    QString m_MatchUniqueID;
    QString m_TheMove;
    QString m_Description;
    QString m_MatchDateTimeStamp;
};

namespace hv {
// The stored cell of square n: "n,type,colour" ("0,4,0" for a black rook on
// a8, "36,0,2" for an empty e4).
QString PositionCell(int n, const GamePiece& piece);

// The position key that the writer stores beside the 64 cells and the lookup
// searches by (the table's index): per square, in index order, its type digit
// and its colour digit, 128 characters in all. Two boards with equal cells
// have equal keys. The empty text for a board that lacks squares.
QString PositionKey(const std::shared_ptr<GameBoard>& voGameBoard);

// The 64 cells of a board in index order; empty for a board that lacks squares.
QStringList PositionCells(const std::shared_ptr<GameBoard>& voGameBoard);

// The text of a move from one square index to another: "52,36".
QString MoveText(int from, int to);

// The two square indices of a move text "from,to", each 0..63 written in one
// or two decimal digits; no value for any other text.
std::optional<std::pair<int, int>> SquaresOfMoveText(const QString& vsMove);
} // namespace hv
