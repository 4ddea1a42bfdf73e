/*
 * Both readers wrap a file or an in-memory buffer in a QImageReader and pass it to readBounded,
 * which decodes only when the header's size is within the limit.
 */
#include "ProfilePicture.h"

#include <QBuffer>
#include <QImageReader>

namespace {

QImage readBounded(QImageReader& reader)
{
    const QSize size = reader.size();
    // A size the header does not give is invalid and is refused like an oversized one.
    if (!size.isValid() || size.width() > hv::kMaxProfilePictureSide || size.height() > hv::kMaxProfilePictureSide)
        return {};
    return reader.read();
}

} // namespace

QImage hv::ReadProfilePicture(const QString& path)
{
    QImageReader reader(path);
    return readBounded(reader);
}

QImage hv::ReadProfilePicture(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return readBounded(reader);
}
