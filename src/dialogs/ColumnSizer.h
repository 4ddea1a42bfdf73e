#pragma once
// Sizes the columns of a list to their texts a few at a time. Each column's
// measure reads up to a thousand rows through the list's delegate (the
// header's resize precision), which for a list of many columns holds the
// window for a while; a short list is sized at once. A list whose sizing goes
// on over later turns of the event loop is not drawn until it ends, so that
// it shows once, with its widths.
#include <QObject>
#include <QTimer>

class QTreeView;

namespace hv {

class ColumnSizer : public QObject {
public:
    // The cells one turn of the event loop measures at the most, whole
    // columns at a time (at least one column).
    static constexpr qsizetype kCellsPerTurn = 2000;

    // No column wider than maxWidth pixels.
    ColumnSizer(QTreeView* view, int maxWidth);

    // The rows are not drawn from now until the sizing that Start begins
    // has ended: called before they change, so that they never show with
    // the columns of the rows before.
    void Hold();
    // Sizes every column as resizeColumnToContents does: at once when the
    // list is short, else over the next turns of the event loop. A sizing
    // under way starts again.
    void Start();
    // Ends a sizing under way where it is; the rows are drawn again.
    void Stop();
    bool Busy() const { return m_next >= 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sizeSome();

    QTreeView* m_view;
    int m_maxWidth;
    int m_next = -1; // the next column to size; -1 when none is under way
    bool m_held = false;
    QTimer m_timer;
};

} // namespace hv
