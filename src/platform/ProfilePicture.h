#pragma once
// A player's picture as the program reads it: from a file or a downloaded
// body. Its size is read from the picture's header before anything is
// decoded, and a picture larger than a profile picture needs is refused, so
// that a small file that unpacks to a huge image never reaches the decoder.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace hv {

// The largest width and height a profile picture may have, in pixels: several
// times the picture boxes (about 130 by 140 pixels).
constexpr int kMaxProfilePictureSide = 1024;

// The decoded picture; a null image when it does not read as a picture, its
// size cannot be read first, or it is wider or taller than the limit.
QImage ReadProfilePicture(const QString& path);
QImage ReadProfilePicture(const QByteArray& data);

} // namespace hv
