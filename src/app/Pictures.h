#pragma once
// The program's own pictures, drawn with QPainter when they are first needed:
// the piece pictures, the indicators and buttons of the main window, the status
// icons of the contact pane, the tray icons and the splash picture.
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace hv {
class ImageList;
}

namespace hv::Pictures {

// The keys of the twelve piece pictures, in the order of the image list.
QStringList PieceKeys();
// A 32 x 32 piece picture for a key such as "WKing"; a null pixmap for an unknown key.
QPixmap Piece(const QString& key);
// Fills an image list with the twelve piece pictures under their keys.
void FillPieceList(hv::ImageList& list);
// Fills an image list with the 24 status icons (18 x 18); entries 1 "Offline",
// 2 "Online", 12 "Awaiting A Challenge" and 24 "Playing In A Match" are drawn,
// the others are blank.
void FillStatusIcons(hv::ImageList& list);

// Captioned plates of the main window (indicators and image buttons).
QPixmap YourMove(const QSize& size);
QPixmap CheckMate(const QSize& size);
QPixmap StaleMate(const QSize& size);
QPixmap Concede(const QSize& size);
QPixmap SendTo(const QSize& size);
QPixmap DoubleClickHint(const QSize& size);
QPixmap Opponent(const QSize& size);
// The small icons: hide to the tray, clear the dialogue box.
QPixmap HideIcon(int size);
QPixmap ClearIcon(int size);
// The program's icon (also the normal tray icon) and the alternate tray icon.
QPixmap ProgramIcon(int size);
QPixmap AlternateIcon(int size);
QPixmap Splash(const QSize& size);

} // namespace hv::Pictures
