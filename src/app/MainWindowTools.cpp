/*
 * Registers the main window's tooltips with a Tooltip object. The seven named controls get fixed
 * titles and help texts of several lines. Then each of the 64 board squares gets its name as the
 * title and its occupant as the text, read from the current board at the moment of the call.
 */
#include "MainWindowTools.h"

#include "BoardInput.h"
#include "GameBoard.h"
#include "GameSquare.h"
#include "modChess.h"
#include "PictureBox.h"
#include "Tooltip.h"
#include "frmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

namespace hv {

namespace {
// Fore colour of every tool.
constexpr quint32 kWhite = 0xFFFFFF;
// Back colour of every tool: the same number as hv::kFlashBlue, which BoardInput.h gives as (0, 0,
// 255).
constexpr quint32 kBlue = 0xFF0000;
// Separates the lines of the help texts, the same separator the square texts use.
const QString kCrLf = QStringLiteral("\r\n");

// The control is found by its object name; the title and text are what its tool shows.
struct NamedTool {
    const char* control;
    const char* title;
    QString text;
};
} // namespace

int AddMainWindowTools(Tooltip& tip, frmMain& form)
{
    const NamedTool named[] = {
        {"ListView1", "Halvoren Contact List",
         QStringLiteral("SEND MESSAGE: Select a contact, type your message and then click [SendTo]. ") + kCrLf
             + QStringLiteral("ADD CONTACTS: Go to Settings->Contact List, do a search and then click [Add Contact]. ")
             + kCrLf + QStringLiteral("SINGLE PLAYER MODE: ")
             + QStringLiteral("Go to Settings->Contact List, do a search for HVGameEngine and then click [Add Contact].  "
                              "Then double-click HVGameEngine in your contact list and Challenge At Halvoren.")},
        {"Image1", "Minimize Halvoren",
         QStringLiteral("This button hides Halvoren from your boss while you are playing at work.")},
        {"Image2", "Clear Halvoren Dialogue", QStringLiteral("This button clears the Halvoren dialogue box.")},
        {"imgConcede", "Concede Match",
         QStringLiteral("This button will concede the current match in progress.  Your opponent will be awarded the "
                        "victory and you will be awarded a loss.")},
        {"Text1", "Message Text",
         QStringLiteral("Type your message in this text area and click [Send To] to send a message to the contact.")},
        {"lblCurrentContact", "Currently Selected Contact",
         QStringLiteral("The contact you are currently corresponding with.")},
        {"imgSendTo", "Send Message Text",
         QStringLiteral("This button will send the message text to the currently selected contact.")},
    };
    int added = 0;
    for (const NamedTool& t : named) {
        // A name with no matching child gives a null control here; only tools that AddTool accepts
        // are counted, so the result can be below 71.
        QWidget* control = form.findChild<QWidget*>(QLatin1String(t.control));
        if (tip.AddTool(control, t.text, kWhite, kBlue, true, QLatin1String(t.title), 1, 0, 0, true, false, 1, 0))
            ++added;
    }
    // The board is held locally for the whole loop. With no board, or with fewer than 64 squares,
    // each missing square still gets a tool, with an empty title and text.
    const std::shared_ptr<GameBoard> board = gGameBoard;
    const QVector<std::shared_ptr<GameSquare>> squares = board ? board->Squares() : QVector<std::shared_ptr<GameSquare>>();
    for (int i = 0; i < 64; ++i) {
        const std::shared_ptr<GameSquare> square = i < squares.size() ? squares[i] : nullptr;
        const QString title = square ? GetSquareDescription(*square) : QString();
        const QString text = square ? GetSquarePieceDescription(*square) : QString();
        if (tip.AddTool(form.imgPiece(i), text, kWhite, kBlue, false, title, 0, 0, 0, false, false, 0, 0))
            ++added;
    }
    return added;
}

} // namespace hv
