/*
 * Records what program code sets on the main window's surface so tests can read it back. The
 * constructor gives the contacts list 24 coloured status icons, and FillPieceImages builds the
 * piece pictures when a test asks for them. The square accessors keep each of the 64 squares'
 * picture, back colour and enabled flag in the squares array. Timer switches are stored as current
 * state and also appended to an ordered log.
 */
#include "FakeSurface.h"

FakeSurface::FakeSurface()
{
    // Hues step by 15 degrees, so the 24 icons get 24 different hues: 15, 30, up to 345, and then
    // 360 wraps to 0.
    for (int i = 1; i <= 24; ++i) {
        QPixmap pm(18, 18);
        pm.fill(QColor::fromHsv((i * 15) % 360, 200, 200));
        statusIcons.Add(pm);
    }
    contacts.SetSmallIcons(&statusIcons);
}

void FakeSurface::FillPieceImages(const QStringList& except)
{
    pieces.Clear();
    const QStringList keys = {"BPawn", "BKnight", "BBishop", "BRook", "BKing", "BQueen",
                              "WPawn", "WKnight", "WBishop", "WRook", "WQueen", "WKing"};
    int n = 0;
    for (const QString& key : keys) {
        ++n;
        if (except.contains(key))
            continue;
        QPixmap pm(32, 32);
        // n counts every key, skipped or not, so a piece keeps its colour whatever is excluded.
        // WPawn (n=7) gets hue 203. White pieces get full brightness and black ones 90.
        pm.fill(QColor::fromHsv((n * 29) % 360, 255, key.startsWith('W') ? 255 : 90));
        pieces.Add(pm, key);
    }
}

// Getters answer an index outside 0..63 with an empty pixmap, -1 or false. Setters return false
// for such an index and leave every square untouched.
static bool inRange(int index) { return index >= 0 && index < 64; }

bool FakeSurface::SetSquarePicture(int index, const QPixmap& picture)
{
    if (!inRange(index))
        return false;
    squares[index].picture = picture;
    return true;
}

QPixmap FakeSurface::SquarePicture(int index) const { return inRange(index) ? squares[index].picture : QPixmap(); }

bool FakeSurface::SetSquareBackColor(int index, int colour)
{
    if (!inRange(index))
        return false;
    squares[index].backColor = colour;
    return true;
}

int FakeSurface::SquareBackColor(int index) const { return inRange(index) ? squares[index].backColor : -1; }

bool FakeSurface::SetSquareEnabled(int index, bool enabled)
{
    if (!inRange(index))
        return false;
    squares[index].enabled = enabled;
    return true;
}

bool FakeSurface::SquareEnabled(int index) const { return inRange(index) && squares[index].enabled; }

void FakeSurface::SetTimerEnabled(Timer which, bool enabled)
{
    timers[which] = enabled;
    // Each call is logged, even one that repeats the current value, so tests can check the order
    // of switches as well as the final state.
    timerChanges.append({which, enabled});
}

