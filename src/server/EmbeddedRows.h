#pragma once
// The rows a statement on the embedded file read, kept as SQLite gave them.
#include "RecordSet.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <vector>

namespace hv::mainserver {

// The rows of a statement on the embedded file in one block: a cell per
// field, texts and blobs side by side in one buffer. A field becomes a
// QVariant when it is read, of the type Qt's SQLite driver gives it.
class EmbeddedRows final : public hv::RowSource {
public:
    explicit EmbeddedRows(int columns) : m_columns(columns) {}

    qsizetype RowCount() const override { return m_columns > 0 ? qsizetype(m_cells.size()) / m_columns : 0; }

    QVariant Value(qsizetype row, int column) const override
    {
        const Cell& cell = m_cells[size_t(row * m_columns + column)];
        switch (cell.type) {
        case SQLITE_INTEGER: return QVariant(qlonglong(cell.integer));
        case SQLITE_FLOAT: return QVariant(cell.real);
        case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
        case SQLITE_BLOB: return QVariant(QByteArray(m_bytes.constData() + cell.bytes.at, cell.bytes.size));
        default: return QVariant(QString::fromUtf8(m_bytes.constData() + cell.bytes.at, cell.bytes.size));
        }
    }

    // Appends the fields of the row the statement stands on.
    void append(sqlite3_stmt* stmt)
    {
        for (int c = 0; c < m_columns; ++c) {
            Cell cell;
            cell.type = sqlite3_column_type(stmt, c);
            switch (cell.type) {
            case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(stmt, c); break;
            case SQLITE_FLOAT: cell.real = sqlite3_column_double(stmt, c); break;
            case SQLITE_NULL: break;
            default: {
                const char* data = cell.type == SQLITE_BLOB
                                       ? static_cast<const char*>(sqlite3_column_blob(stmt, c))
                                       : reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                cell.bytes.at = m_bytes.size();
                cell.bytes.size = sqlite3_column_bytes(stmt, c);
                m_bytes.append(data, cell.bytes.size);
            }
            }
            m_cells.push_back(cell);
        }
    }

private:
    struct Cell {
        union {
            qint64 integer;
            double real;
            struct {
                qsizetype at;
                qsizetype size;
            } bytes;
        };
        int type = SQLITE_NULL;
    };
    int m_columns;
    std::vector<Cell> m_cells;
    QByteArray m_bytes;
};

} // namespace hv::mainserver
