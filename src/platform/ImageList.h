#pragma once
// A list of pictures reached by key or by 1-based position, as the program's
// image lists are used: the piece pictures by key, the status icons by number.
#include <QPixmap>
#include <QString>
#include <QVector>
#include <optional>

namespace hv {

class ImageList {
public:
    // Adds a picture; the key may be empty (reachable by position only).
    void Add(const QPixmap& picture, const QString& key = {});
    int Count() const { return int(m_items.size()); }
    bool Contains(const QString& key) const;
    // The picture under a key, or none when the list lacks the key.
    std::optional<QPixmap> Picture(const QString& key) const;
    // The picture at a position counted from 1, or none outside 1..Count().
    std::optional<QPixmap> Picture(int position) const;
    void Clear() { m_items.clear(); }

private:
    struct Item {
        QString key;
        QPixmap picture;
    };
    QVector<Item> m_items;
};

} // namespace hv
