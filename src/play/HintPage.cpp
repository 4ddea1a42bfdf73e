/*
 * Renders the recorded moves for the current position as a one-line HTML page and writes it over
 * strategies.htm in the data folder. A page is built from a fixed header, a body and a footer. The
 * footer's links are built from the main-server host setting on each call. The body has one
 * paragraph per record whose move names two squares that exist on gGameBoard. The two Display
 * procedures differ only in their body. Both go through writePage, which appends a CRLF, encodes
 * the page as UTF-8 and reports an open or write failure through the error box under the
 * procedure's name.
 */
#include "HintPage.h"

#include "ErrorBox.h"
#include "Folders.h"
#include "GameBoard.h"
#include "GameBoardMoves.h"
#include "GamePiece.h"
#include "GameSquare.h"
#include "GameStrategies.h"
#include "GameStrategy.h"
#include "Settings.h"
#include "WholeFile.h"
#include "modChess.h"


namespace {

// The source name that every error box from this file is shown under.
const QString kSource = QStringLiteral("modFunctions");

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString header()
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC ") + quoted(QStringLiteral("-//W3C//DTD HTML 4.0 Transitional//EN")) +
           QStringLiteral(">") + QStringLiteral("<HTML><HEAD><META http-equiv=Content-Type content=") +
           quoted(QStringLiteral("text/html; charset=utf-8")) + QStringLiteral(">") + QStringLiteral("<META content=") +
           quoted(QStringLiteral("MSHTML 6.00.2600.0")) + QStringLiteral(" name=GENERATOR></HEAD><BODY>") +
           QStringLiteral("<P align=center><STRONG><FONT face=") + quoted(QStringLiteral("Book Antiqua")) +
           QStringLiteral(" size=5>Halvoren Strategies</FONT></STRONG></P><P><FONT face=Arial size=2> </FONT></P>");
}

QString footer()
{
    // The links point at the main server's host (a setting).
    const QString host =
        hv::GetSettingText(hv::setting::MainServerHost).trimmed().toHtmlEscaped();
    const auto address = [&host](const char* path) {
        return quoted(QStringLiteral("http://") + host + QString::fromLatin1(path));
    };
    return QStringLiteral("<DIV dir=ltr align=center><FONT face=Arial size=2><HR style=") +
           quoted(QStringLiteral("LEFT: 40px; TOP: 1871px")) + QStringLiteral(" align=center></FONT></DIV>") +
           QStringLiteral("<DIV dir=ltr align=center><A href=") + address("/faq.htm") +
           QStringLiteral(">Halvoren FAQ</A>&nbsp;&nbsp;&nbsp;&nbsp; <A href=") + address("/etiquette.htm") +
           QStringLiteral(">Halvoren Etiquette</A>&nbsp;&nbsp;&nbsp;&nbsp; <A ") + QStringLiteral("href=") +
           address("/rules.htm") + QStringLiteral(">The Rules Of Chess</A>&nbsp;&nbsp;&nbsp; <A ") +
           QStringLiteral("href=") + address("/hvworldrankings.htm") + QStringLiteral(">World Rankings</A>&nbsp;&nbsp;") +
           QStringLiteral("&nbsp;<A href=") + address("/hvtodaysresults.asp") +
           QStringLiteral(">Today's Results</A>&nbsp; <FONT size=4><FONT face=Arial>") +
           QStringLiteral("<HR align=center></FONT></DIV>") + QStringLiteral("</BODY></HTML>");
}

// The move-list line of a recorded move, from the squares of the board on
// screen and the colour of the piece on its from-square (the empty text when
// that square is empty); no value when the move text is not two square indices.
std::optional<QString> moveDescription(const QString& theMove, const QVector<std::shared_ptr<GameSquare>>& squares)
{
    const auto move = hv::SquaresOfMoveText(theMove);
    // QVector::value gives a null pointer for an index past the end. When gGameBoard is null the
    // vector is empty, so every record is rejected here instead of indexing out of range.
    if (!move || !squares.value(move->first) || !squares.value(move->second))
        return std::nullopt;
    GameSquare& from = *squares[move->first];
    // MoveListLine's text is escaped before it goes into the page.
    return hv::MoveListLine(from, *squares[move->second], from.Piece()->PieceColor()).toHtmlEscaped();
}

void writePage(const QString& procedure, const QString& page)
{
    QString error;
    // The page is always written with a CRLF line end. Only the two failure results show a box,
    // each with its own error number.
    switch (hv::WriteWholeFile(hv::HintPagePath(), (page + QStringLiteral("\r\n")).toUtf8(), &error)) {
    case hv::WholeFileResult::Written: break;
    case hv::WholeFileResult::OpenFailed:
        hv::ShowErrorBox(kSource, procedure, hv::err::PathFileAccessError, error);
        break;
    case hv::WholeFileResult::WriteFailed:
        hv::ShowErrorBox(kSource, procedure, hv::err::DeviceIOError, error);
        break;
    }
}

} // namespace

QString hv::HintPagePath() { return hv::DataFile(QStringLiteral("strategies.htm")); }

QString hv::NoGameStrategiesPage() { return header() + QStringLiteral("<P>None avaliable.</P>") + footer(); }

QString hv::GameStrategiesPage(const GameStrategies& voGameStrategies)
{
    // Without gGameBoard the squares stay empty, and the page then holds only the header and
    // footer.
    QVector<std::shared_ptr<GameSquare>> squares;
    if (gGameBoard)
        squares = gGameBoard->Squares();
    QString body;
    // k counts only the records that are shown. Records "52,36", "99,1" and "12,28" therefore
    // become Strategy 1 and Strategy 2, with no gap.
    int k = 0;
    for (const auto& strategy : voGameStrategies.Strategies) {
        if (!strategy)
            continue;
        const std::optional<QString> move = moveDescription(strategy->TheMove(), squares);
        if (!move)
            continue;
        body += QStringLiteral("<P>Strategy ") + QString::number(++k) + QStringLiteral(": Move=") + *move;
        // The commentary part is added only when the description is non-empty. It follows the move
        // text directly inside the same paragraph.
        if (!strategy->Description().isEmpty())
            body += QStringLiteral("Commentary: ") + strategy->Description().toHtmlEscaped();
        body += QStringLiteral("</P> ");
    }
    return header() + body + footer();
}

void DisplayGameStrategiesInBrowser(const GameStrategies& voGameStrategies)
{
    // This is checked before the page is built, so a missing board shows the box and leaves the
    // file untouched.
    if (!gGameBoard || !gGameBoard->HasSquares()) {
        hv::ShowErrorBox(kSource, QStringLiteral("DisplayGameStrategiesInBrowser"), hv::NotSetError());
        return;
    }
    writePage(QStringLiteral("DisplayGameStrategiesInBrowser"), hv::GameStrategiesPage(voGameStrategies));
}

void DisplayNoGameStrategiesInBrowser(const GameStrategies& /*voGameStrategies*/)
{
    writePage(QStringLiteral("DisplayNoGameStrategiesInBrowser"), hv::NoGameStrategiesPage());
}
