/*
 * Holds the program-wide board and castling flags and looks squares up by coordinates. It also
 * produces a tab-separated text dump of a board, stamped with the local date and time, and the two
 * text forms of a square's position. Lookup indexes directly when the board reports a plain layout
 * and otherwise scans every square.
 */
#include "modChess.h"

#include "ErrorBox.h"
#include "GameBoard.h"
#include "GamePiece.h"
#include "GameSquare.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

std::shared_ptr<GameBoard> gGameBoard;
bool gCastleWhiteQueenSide = false;
bool gCastleWhiteKingSide = false;
bool gCastleBlackQueenSide = false;
bool gCastleBlackKingSide = false;

namespace {
// The local date and time with seconds, in the user's regional format.
QString localDateTimeText()
{
    const QLocale locale = QLocale::system();
    // The long form may name the time zone; the dump does without it.
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    // The zone-free time format is cached and rebuilt only when the locale's long time format
    // differs from the one seen on the last call.
    static QString longFormat;
    static QString timeFormat;
    if (const QString format = locale.timeFormat(QLocale::LongFormat); format != longFormat) {
        longFormat = format;
        timeFormat = format;
        // Removes each run of 't' letters together with the spaces before it, so "h:mm:ss t"
        // becomes "h:mm:ss".
        timeFormat.remove(zone);
    }
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(now.time(), timeFormat);
}
} // namespace

std::shared_ptr<GameSquare> GetGameSquare(int H, int V, const std::shared_ptr<GameBoard>& Board)
{
    // An empty Board falls back to the global board; the reference binds to whichever shared
    // pointer is set, without copying it.
    const std::shared_ptr<GameBoard>& board = Board ? Board : gGameBoard;
    if (!board)
        return nullptr;
    if (board->plainLayout())
        return H >= 1 && H <= 8 && V >= 1 && V <= 8 ? board->squaresView()[(8 - V) * 8 + (H - 1)] : nullptr;
    const auto& squares = board->squaresView();
    for (const auto& square : squares) {
        if (square && square->HorizontalIndex() == H && square->VerticalIndex() == V)
            return square;
    }
    return nullptr;
}

QString PrintGameBoard(const std::shared_ptr<GameBoard>& Board)
{
    if (!Board) {
        hv::ShowErrorBox(QStringLiteral("modChess"), QStringLiteral("PrintGameBoard"), hv::NotSetError());
        return QString();
    }
    static const QString crlf = QStringLiteral("\r\n");
    const auto squares = Board->Squares();
    QString text = localDateTimeText() + crlf;
    for (int row = 0; row < 8; ++row) {
        QStringList indices, colours, names, firstMoves;
        for (int i = row * 8; i < row * 8 + 8; ++i) {
            const auto& square = squares[i];
            if (!square) { // a board that holds no squares: empty fields
                indices << QString();
                colours << QString();
                names << QString();
                firstMoves << QString();
                continue;
            }
            const auto& piece = square->StoredPiece();
            indices << QString::number(square->Index());
            // A square without a stored piece prints colour 0, an empty name and False;
            // StoredPiece is read so that dumping creates no pieces.
            colours << QString::number(piece ? piece->PieceColor() : 0);
            names << (piece ? piece->PieceName() : QString());
            firstMoves << ((piece && piece->IsFirstMove()) ? QStringLiteral("True") : QStringLiteral("False"));
        }
        const QChar tab = QLatin1Char('\t');
        text += indices.join(tab) + crlf + colours.join(tab) + crlf + names.join(tab) + crlf + firstMoves.join(tab)
            + crlf + crlf + crlf;
    }
    return text;
}

QString GetPosition_Alpha(int viNumber, int viLetterIndex)
{
    if (viLetterIndex < 1 || viLetterIndex > 8)
        return QString();
    // The letter is 'A' plus viLetterIndex - 1, so 1..8 map to A..H.
    return QLatin1Char('(') + QChar(QLatin1Char('A').unicode() + viLetterIndex - 1) + QLatin1Char(',')
        + QString::number(viNumber) + QLatin1Char(')');
}

QString MoveTargetText(int H, int V) { return QString::number(H) + QLatin1Char(',') + QString::number(V); }
