// The main window as the surface the lower layers draw on: the squares, the
// indicators and timers, the clock, status and contact labels, the caption,
// the message box and the busy pointer.
#include "frmMain.h"

#include "frmContacts.h"

#include "ContactPane.h"
#include "PictureBox.h"
#include "ProfilePicture.h"
#include "Tray.h"
#include "Twips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

// imgPiece gives nullptr outside 0..63, so an index out of range returns false and changes no
// square; GameBoard::Init turns that false into an error box.
bool frmMain::SetSquarePicture(int index, const QPixmap& picture)
{
    hv::PictureBox* square = imgPiece(index);
    if (!square)
        return false;
    square->SetPicture(picture);
    return true;
}

// An index with no square gives a null QPixmap. GameBoard::Init reads this back to give each piece
// the very picture its square shows.
QPixmap frmMain::SquarePicture(int index) const
{
    const hv::PictureBox* square = imgPiece(index);
    return square ? square->Picture() : QPixmap();
}

bool frmMain::SetSquareBackColor(int index, int colour)
{
    hv::PictureBox* square = imgPiece(index);
    if (!square)
        return false;
    square->SetBackColor(colour);
    return true;
}

int frmMain::SquareBackColor(int index) const
{
    const hv::PictureBox* square = imgPiece(index);
    return square ? square->BackColor() : 0;
}

// False for an index outside 0..63. LockBoard and UnLockBoard call this for all 64 squares and
// stop at the first false.
bool frmMain::SetSquareEnabled(int index, bool enabled)
{
    hv::PictureBox* square = imgPiece(index);
    if (!square)
        return false;
    square->SetInputEnabled(enabled);
    return true;
}

// A missing square reads as disabled, the same as a locked one.
bool frmMain::SquareEnabled(int index) const
{
    const hv::PictureBox* square = imgPiece(index);
    return square && square->InputEnabled();
}

void frmMain::ScrollMoveListToEnd() { m_lsvMoveList->scrollToBottom(); }

// Maps each Indicator to its control; a value outside the listed cases gives nullptr, so
// SetIndicatorVisible does nothing and IndicatorVisible returns false.
QWidget* frmMain::indicatorWidget(Indicator which) const
{
    switch (which) {
    case Indicator::lblCheck: return m_lblCheck;
    case Indicator::lblOpponentInCheck: return m_lblOpponentInCheck;
    case Indicator::picCheckMate: return m_picCheckMate;
    case Indicator::picStaleMate: return m_picStaleMate;
    case Indicator::picYourMOve: return m_picYourMOve;
    case Indicator::imgConcede: return m_imgConcede;
    }
    return nullptr;
}

void frmMain::SetIndicatorVisible(Indicator which, bool visible)
{
    if (QWidget* w = indicatorWidget(which))
        w->setVisible(visible);
}

bool frmMain::IndicatorVisible(Indicator which) const
{
    // The control's own Visible setting, also while the window is hidden to the tray.
    const QWidget* w = indicatorWidget(which);
    return w && !w->isHidden();
}

// An unknown timer is ignored. QTimer::start on a running timer restarts it, so enabling an active
// timer begins its interval again.
void frmMain::SetTimerEnabled(Timer which, bool enabled)
{
    QTimer* timer = TimerControl(which);
    if (!timer)
        return;
    if (enabled)
        timer->start();
    else
        timer->stop();
}

bool frmMain::TimerEnabled(Timer which) const
{
    const QTimer* timer = TimerControl(which);
    return timer && timer->isActive();
}

// Resizes to the text's size hint and keeps the top-left corner, so a label grows or shrinks to
// the right and down.
void frmMain::autoSize(QLabel* label) { label->resize(label->sizeHint()); }

void frmMain::SetGameClockText(const QString& text)
{
    m_lblGameTimer->setText(text);
    autoSize(m_lblGameTimer);
}

void frmMain::SetMoveClockText(const QString& text)
{
    m_lblMoveTimer->setText(text);
    autoSize(m_lblMoveTimer);
}

// Worked case: x = max(0, min(left, maxRight - width)). A label that fits between left and
// maxRight stays at left. One 100 pixels too wide moves 100 pixels left. One wider than maxRight
// is pinned at x 0. The y position is kept.
void frmMain::placeStatusLabel()
{
    // The status label starts near the right edge; a text too long to fit is
    // moved left so that it stays readable inside the window.
    autoSize(m_Label3);
    const int left = hv::Px(9240);
    const int maxRight = ClientSize().width() - hv::Px(60);
    m_Label3->move(std::max(0, std::min(left, maxRight - m_Label3->width())), m_Label3->y());
}

// The text is set before placing, because placeStatusLabel measures the new text's size hint.
void frmMain::SetStatusText(const QString& text)
{
    m_Label3->setText(text);
    placeStatusLabel();
}

QString frmMain::StatusText() const { return m_Label3->text(); }

void frmMain::SetCaption(const QString& text) { setWindowTitle(text); }

void frmMain::SetCurrentContact(const QString& userName)
{
    m_lblCurrentContact->setText(userName);
    autoSize(m_lblCurrentContact);
}

QString frmMain::CurrentContact() const { return m_lblCurrentContact->text(); }

QString frmMain::MessageText() const { return m_Text1->text(); }

void frmMain::SetMessageText(const QString& text) { m_Text1->setText(text); }

void frmMain::SetUserStatusesText(const QString& text)
{
    m_lblUserStatuses->setText(text);
    m_lblUserStatuses->adjustSize();
}

QString frmMain::UserStatusesText() const { return m_lblUserStatuses->text(); }

// Asks the platform to alert the user for 500 milliseconds. Qt does this only when the window is
// not the active one.
void frmMain::FlashWindow() { QApplication::alert(this, 500); }

void frmMain::ShowPlayerSearch() { frmContacts::ShowContacts(); }

// Does nothing when no "picOpponent" box exists. Otherwise the box is shown even when the fallback
// picture also fails to read and the pixmap is null.
void frmMain::SetOpponentPicture(const QString& filePath)
{
    if (hv::PictureBox* box = Picture(QStringLiteral("picOpponent"))) {
        // A file that is no picture, or one too large, gives way to "no picture".
        QImage picture = hv::ReadProfilePicture(filePath);
        if (picture.isNull())
            picture = hv::ReadProfilePicture(hv::NoPictureFile());
        box->SetPicture(QPixmap::fromImage(picture));
        box->setVisible(true);
    }
}

// Qt stacks override cursors, and each set needs one restore. The m_busy guard means repeated
// calls with true push only once, so one call with false brings the normal pointer back.
void frmMain::SetBusyCursor(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Both flash calls go to the tray object that AddTrayIcon creates.
void frmMain::FlashMoveIcon() { m_tray->FlashMoveIcon(); }

void frmMain::FlashTrayIcon() { m_tray->FlashTrayIcon(); }
