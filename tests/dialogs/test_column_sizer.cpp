// A list's columns sized to their texts: a short list at once, a long one a
// few columns per turn of the event loop, not drawn until it ends; the widths
// as the list's own measure gives them, none past the widest allowed.
#include "ColumnSizer.h"
#include "TestSupport.h"

#include <QEvent>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace {

constexpr int kColumns = 6;
constexpr int kMaxWidth = 300;

// A model of `rows` rows whose cells hold short texts, with a longer one in
// each column further down the list (inside the rows a measure reads), and a
// very long one in the last column.
std::unique_ptr<QStandardItemModel> makeModel(int rows)
{
    auto model = std::make_unique<QStandardItemModel>(rows, kColumns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c)
            model->setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    for (int c = 0; c < kColumns; ++c)
        model->item(rows * 2 / 3, c)->setText(QString(8 + c * 4, QLatin1Char('W')));
    model->item(rows / 2, kColumns - 1)->setText(QString(200, QLatin1Char('W')));
    return model;
}

// Counts the cells measured.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable int measured = 0;
};

// Counts the paints of a list's rows (installed before a sizing begins, it
// sees only the paints the sizing lets through).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QTreeView& view) { view.viewport()->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A list of rows of one height, as the player search's, shown.
void showList(QTreeView& view, QAbstractItemModel* model)
{
    view.setUniformRowHeights(true);
    view.setModel(model);
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
}

// The widths resizeColumnToContents gives a list of the same rows, each at
// most kMaxWidth.
QList<int> widthsAtOnce(QAbstractItemModel* model)
{
    QTreeView view;
    showList(view, model);
    QList<int> widths;
    for (int c = 0; c < kColumns; ++c) {
        view.resizeColumnToContents(c);
        widths << std::min(view.columnWidth(c), kMaxWidth);
    }
    return widths;
}

// A shown list of `rows` rows, the paints of its rows counted, and its sizer.
struct SizedList {
    explicit SizedList(int rows) : model(makeModel(rows))
    {
        showList(view, model.get());
        counter.paints = 0; // the paints of the showing
    }
    std::unique_ptr<QStandardItemModel> model;
    QTreeView view;
    PaintCounter counter{view};
    hv::ColumnSizer sizer{&view, kMaxWidth};
};

QList<int> widthsOf(const QTreeView& view)
{
    QList<int> widths;
    for (int c = 0; c < kColumns; ++c)
        widths << view.columnWidth(c);
    return widths;
}

} // namespace

class TestColumnSizer : public QObject {
    Q_OBJECT
private slots:
    // A short list: sized before Start returns, drawn as usual.
    void shortListIsSizedAtOnce()
    {
        SizedList list(40);
        list.sizer.Start();
        QVERIFY(!list.sizer.Busy());
        list.view.viewport()->repaint();
        QCOMPARE(list.counter.paints, 1);
        QCOMPARE(widthsOf(list.view), widthsAtOnce(list.model.get()));
    }

    // A long list: no turn of the event loop measures more than the cells of
    // a turn, the rows are not drawn meanwhile, and the widths end as they
    // would at once.
    void longListIsSizedAFewColumnsPerTurn()
    {
        const auto model = makeModel(1200);
        QTreeView view;
        CountingDelegate delegate;
        view.setItemDelegate(&delegate);
        showList(view, model.get());
        const QList<int> atOnce = widthsAtOnce(model.get());
        delegate.measured = 0;
        PaintCounter counter(view);
        hv::ColumnSizer sizer(&view, kMaxWidth);
        QList<int> perTurn;
        int last = 0;
        bool drawnWhileBusy = false;
        QTimer turns;
        turns.setInterval(0);
        connect(&turns, &QTimer::timeout, this, [&] {
            perTurn << delegate.measured - last;
            last = delegate.measured;
            drawnWhileBusy = drawnWhileBusy || (sizer.Busy() && counter.paints > 0);
        });
        turns.start();
        sizer.Start();
        perTurn << delegate.measured - last; // measured inside Start itself
        last = delegate.measured;
        QVERIFY(sizer.Busy());
        view.viewport()->repaint();
        QCOMPARE(counter.paints, 0);
        QVERIFY(widthsOf(view) != atOnce);
        QTRY_VERIFY(!sizer.Busy());
        turns.stop();
        // The last step may have run after the counting timer's last turn.
        perTurn << delegate.measured - last;
        last = delegate.measured;
        QVERIFY(!drawnWhileBusy);
        QTRY_VERIFY(counter.paints > 0); // drawn once sized
        // (the drawing at the end measures one row of its own for the height)
        QVERIFY(*std::max_element(perTurn.cbegin(), perTurn.cend()) <= hv::ColumnSizer::kCellsPerTurn + kColumns);
        QVERIFY2(std::count_if(perTurn.cbegin(), perTurn.cend(), [](int n) { return n > 0; }) >= 3,
                 qPrintable(QString::number(perTurn.size())));
        const QList<int> widths = widthsOf(view);
        QCOMPARE(widths, atOnce);
        QCOMPARE(widths.last(), kMaxWidth);
    }

    // A sizing stopped (a new search, the window closed) lets the rows be
    // drawn; one started again sizes every column.
    void stopAndStartAgain()
    {
        SizedList list(1200);
        list.sizer.Start();
        QVERIFY(list.sizer.Busy());
        list.sizer.Stop();
        QVERIFY(!list.sizer.Busy());
        list.view.viewport()->repaint();
        QCOMPARE(list.counter.paints, 1);
        list.sizer.Start();
        list.sizer.Start();
        QTRY_VERIFY(!list.sizer.Busy());
        list.view.viewport()->repaint();
        QVERIFY(list.counter.paints >= 2);
        QCOMPARE(widthsOf(list.view), widthsAtOnce(list.model.get()));
    }
};

HV_TEST_MAIN(TestColumnSizer)
#include "test_column_sizer.moc"
