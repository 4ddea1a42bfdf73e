#pragma once
// The rows of a list view (the contact pane, the move list): text and a small
// icon number per row, rows numbered from 1, and one selected row. Views show
// it through Qt's model/view; the program's code only ever talks to this.
#include <QAbstractListModel>
#include <QString>
#include <QVector>

namespace hv {

class ImageList;

class ListViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ListViewModel(QObject* parent = nullptr);

    void Clear();
    // Adds a row at the end and returns its position (from 1).
    int Add(const QString& text, int smallIcon = 0);
    // Removes the row at a position (from 1); false when there is none.
    bool Remove(int position);
    int Count() const { return int(m_rows.size()); }
    QString Text(int position) const;
    void SetText(int position, const QString& text);
    int SmallIcon(int position) const;
    void SetSmallIcon(int position, int icon);
    // The selected row's position, 0 when none is selected.
    int SelectedIndex() const { return m_selected; }
    void Select(int position);
    QStringList Lines() const;

    // The image list that the small icon numbers index (not owned).
    void SetSmallIcons(const ImageList* icons) { m_icons = icons; }

    // The one column's header text (report style); none until set.
    void SetColumnHeader(const QString& text);
    QString ColumnHeader() const { return m_header; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void selectionChanged(int position);

private:
    bool isRow(int position) const { return position >= 1 && position <= Count(); }

    struct Row {
        QString text;
        int icon = 0;
    };
    QVector<Row> m_rows;
    int m_selected = 0;
    const ImageList* m_icons = nullptr;
    QString m_header;
};

} // namespace hv
