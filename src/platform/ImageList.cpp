/*
 * Pictures stay in insertion order; a key lookup scans and returns the first match, so a duplicate
 * key is shadowed.
 */
#include "ImageList.h"

namespace hv {

void ImageList::Add(const QPixmap& picture, const QString& key) { m_items.push_back({key, picture}); }

bool ImageList::Contains(const QString& key) const { return Picture(key).has_value(); }

std::optional<QPixmap> ImageList::Picture(const QString& key) const
{
    // Empty keys never match: keyless pictures are reached by position only.
    if (key.isEmpty())
        return std::nullopt;
    for (const Item& item : m_items)
        if (item.key == key)
            return item.picture;
    return std::nullopt;
}

std::optional<QPixmap> ImageList::Picture(int position) const
{
    if (position < 1 || position > int(m_items.size()))
        return std::nullopt;
    return m_items[position - 1].picture;
}

} // namespace hv
