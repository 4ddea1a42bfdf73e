#pragma once
// The piece on a square. An empty square holds a piece of type 0.
//   PieceType: 0 none, 1 Pawn, 2 Knight, 3 Bishop, 4 Rook, 5 Queen, 6 King
//   PieceColor: 0 Black, 1 White, 2 no piece
// A new piece reads type 0, colour 0, the empty name, no picture and
// IsFirstMove false; the board set-up gives empty squares colour 2.
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <memory>

// The piece type codes of PieceType.
namespace hv::piece {
constexpr int None = 0;
constexpr int Pawn = 1;
constexpr int Knight = 2;
constexpr int Bishop = 3;
constexpr int Rook = 4;
constexpr int Queen = 5;
constexpr int King = 6;
} // namespace hv::piece
#include <optional>

class GameBoard;
class GameSquare;

class GamePiece {
public:
    // Written out so that making a piece (the rules make many) sets only the
    // members, with no zeroing of the whole object first.
    GamePiece() {}

    // The number setters store the value as a 32-bit whole number, a half going
    // to the even number; a value that does not fit (or is not a number) is
    // refused: false, and the property keeps its value.
    int PieceType() const { return m_PieceType; }
    bool SetPieceType(double vNewValue);

    // The piece's picture from the piece image list (shared, not copied); a
    // null picture means none.
    const QPixmap& Image() const { return m_Image ? *m_Image : noImage(); }
    void SetImage(const QPixmap& vNewValue)
    {
        if (vNewValue.isNull())
            m_Image.reset();
        else
            m_Image = vNewValue;
    }

    int PieceColor() const { return m_PieceColor; }
    bool SetPieceColor(double vNewValue);

    const QString& PieceName() const { return m_PieceName; }
    void SetPieceName(const QString& vNewValue) { m_PieceName = vNewValue; }

    bool IsFirstMove() const { return m_IsFirstMove; }
    void SetIsFirstMove(bool vNewValue) { m_IsFirstMove = vNewValue; }

    // The legal-move calculations. Each refills the target list (AllValidMoves)
    // for the piece standing on voCurrentGameSquare of voGameBoard; only move
    // validation passes a proposed square.
    void CalculateAllValidMoves(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                const std::shared_ptr<GameBoard>& voGameBoard = nullptr,
                                const std::shared_ptr<GameSquare>& voProposedGameSquare = nullptr);
    void CalculateAllValidMovesForOpponentsKing(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                                const std::shared_ptr<GameBoard>& voGameBoard = nullptr,
                                                const std::shared_ptr<GameSquare>& voProposedGameSquare = nullptr);
    void CalculateAllValidMovesForMyKing(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                         const std::shared_ptr<GameBoard>& voGameBoard = nullptr,
                                         const std::shared_ptr<GameSquare>& voProposedGameSquare = nullptr);
    void CalculateAllValidMovesForOpponentsPiece(const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                                                 const std::shared_ptr<GameBoard>& voGameBoard = nullptr,
                                                 const std::shared_ptr<GameSquare>& voProposedGameSquare = nullptr);

    // The target list of the last calculation: target texts "file,rank"
    // (e4 is "5,4") in the order the move generators found them; empty before
    // the first calculation.
    const QStringList& AllValidMoves() const { return m_AllValidMoves; }

private:
    friend class GameBoard; // board copies take the data over without the setters' checks

    static const QPixmap& noImage();

    int m_PieceType = 0;
    std::optional<QPixmap> m_Image; // none: no picture (most pieces the rules make have none)
    int m_PieceColor = 0;
    QString m_PieceName;
    bool m_IsFirstMove = false;

    QStringList m_AllValidMoves;
    // The origin of the last calculation. The origin square holds this piece,
    // so the piece refers back to it without owning it.
    std::weak_ptr<GameSquare> m_CurrentSquare;
    // The proposed destination while a calculation runs, or none.
    std::shared_ptr<GameSquare> m_ProposedSquare;

    // --- Move generation and the king-safety filters (GamePieceMoves.cpp).
    // A generator lists the squares this piece reaches from m_CurrentSquare by
    // its movement rules alone; pieces of colour viTeam are never targets. No
    // list (nullopt) after an error.
    std::optional<QStringList> RooksMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard);
    std::optional<QStringList> KnightsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard);
    std::optional<QStringList> BishopsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard);
    std::optional<QStringList> QueensMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard);
    std::optional<QStringList> PawnsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard);
    std::optional<QStringList> KingsMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard);
    bool SquareIsBesideOpponentsKing(const std::shared_ptr<GameSquare>& voGameSquare, int viDirection, int viTeam,
                                     const std::shared_ptr<GameBoard>& voGameBoard);
    bool PutsMyKingInCheck(const std::shared_ptr<GameSquare>& voAttackerSquare,
                           const std::shared_ptr<GameBoard>& voGameBoard);
    bool PutsOpponentsKingInCheck(const std::shared_ptr<GameSquare>& voAttackerSquare,
                                  const std::shared_ptr<GameBoard>& voGameBoard);
    enum class Calculation { Mine, OpponentsKing, MyKing, OpponentsPiece };
    void calculate(Calculation kind, const std::shared_ptr<GameSquare>& voCurrentGameSquare,
                   const std::shared_ptr<GameBoard>& voGameBoard,
                   const std::shared_ptr<GameSquare>& voProposedGameSquare);
    // The square the piece stands on; a piece on no square fails as not set.
    std::shared_ptr<GameSquare> placedSquare() const;
    std::optional<QStringList> slidingMoves(int viTeam, const std::shared_ptr<GameBoard>& voGameBoard,
                                            const int (*rays)[2], int rayCount);
};
