#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

namespace lumivo {

// A list model of rows that each carry an `id`, updated in place: rows whose id is no
// longer there are removed, new ones are inserted at their place and changed ones are
// reported with dataChanged, so a view keeps its delegates, focus and scroll position.
// `Row` needs an `id` member and operator==. Subclasses give data() and roleNames().
template <typename Row> class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    // The row at `index`, or null for an index outside the model.
    [[nodiscard]] const Row* rowAt(const QModelIndex& index) const {
        if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
            return nullptr;
        return &m_rows.at(index.row());
    }
    [[nodiscard]] const Row* find(qint64 id) const {
        for (const Row& row : m_rows)
            if (row.id == id)
                return &row;
        return nullptr;
    }

    // Brings the rows to `rows`, in their order. Answers whether the count changed.
    bool update(const QList<Row>& rows) {
        const int before = count();
        QSet<qint64> wanted;
        for (const Row& row : rows)
            wanted.insert(row.id);
        for (int at = int(m_rows.size()) - 1; at >= 0; --at) {
            if (wanted.contains(m_rows.at(at).id))
                continue;
            beginRemoveRows({}, at, at);
            m_rows.removeAt(at);
            endRemoveRows();
        }
        for (int at = 0; at < rows.size(); ++at) {
            const Row& row = rows.at(at);
            if (at < m_rows.size() && m_rows.at(at).id == row.id) {
                if (!(m_rows.at(at) == row)) {
                    m_rows[at] = row;
                    Q_EMIT dataChanged(index(at), index(at));
                }
                continue;
            }
            // A row further down (an order that changed) leaves its old place first.
            for (int later = at + 1; later < m_rows.size(); ++later) {
                if (m_rows.at(later).id != row.id)
                    continue;
                beginRemoveRows({}, later, later);
                m_rows.removeAt(later);
                endRemoveRows();
                break;
            }
            beginInsertRows({}, at, at);
            m_rows.insert(at, row);
            endInsertRows();
        }
        return count() != before;
    }

private:
    QList<Row> m_rows;
};

} // namespace lumivo
