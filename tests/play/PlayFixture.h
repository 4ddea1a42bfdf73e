#pragma once
// A match on a fake main window for the move-operation tests: a surface with
// piece pictures, a current match of a given colour, positions laid out from
// a short notation, a recording command sender and the user's profiles.
#include "FakeSurface.h"
#include "TestSupport.h"

#include <QList>
#include <memory>
#include <QString>
#include <QStringList>

class GameBoard;

namespace hvtest {

struct SentCommand {
    int type;
    bool relayed;
    QString gameID;
};

class PlayFixture {
public:
    PlayFixture();
    ~PlayFixture();

    // Makes a new current match (gGame) in which the local player has vTeam,
    // a fresh board in the starting position, a new result record (Player1
    // White), both clocks running and the profiles below. Clears the sent
    // commands. singlePlayer: the set-up against the engine.
    void StartMatch(int vTeam, bool singlePlayer = false);

    // Empties every square of gGameBoard, then puts the pieces: "Wk e1",
    // "Bp h7" (colour W/B, piece p n b r q k, square). IsFirstMove false.
    void SetPosition(const QStringList& pieces);
    // The square's piece as the notation writes it ("Wq a8"), or "" for an
    // empty square; index 0..63.
    QString PieceAt(int index) const;

    // Moves a piece on a board that is not on screen (a copy): the
    // destination takes the piece's values, the origin becomes empty.
    static void Shift(const std::shared_ptr<GameBoard>& board, int from, int to);

    // Square index of "e4".
    static int IndexOf(const QString& square);
    // The picture a piece of that notation shows ("Wq" -> "WQueen").
    QPixmap PictureOf(const QString& colourAndPiece) const;

    // Applies a move from one square to another of gGameBoard.
    enum class Op { Network, Human, Engine };
    void Move(Op op, const QString& from, const QString& to, int vTeam);

    // Every square of the window is enabled (true) / disabled (false).
    bool AllSquaresEnabled(bool enabled) const;

    // The debug log's text appended since the last call of MarkLog().
    void MarkLog();
    QString LogSinceMark() const;

    // Rows of T_HVGAMERESULTS: all of them; those under one key; the result
    // code of the single row under a key (-1 when there is not exactly one).
    static int ResultRowCount();
    static int ResultRows(const QString& key);
    static int ResultCode(const QString& key);

    FakeSurface surface;
    QList<SentCommand> sent;

private:
    qint64 m_logMark = 0;
};

} // namespace hvtest
