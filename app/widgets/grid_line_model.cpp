/*
 * Presents a source model's flat rows as lines of m_columns cells by turning the source's change
 * signals into signals of its own. Those signals lead either to a full reset, to follow(), which
 * adds or drops lines at the end, or straight to changeLines(), which reports lines whose items
 * differ. rowCount() is worked out from m_itemCount, so that count may change the number of lines
 * only between the begin and end calls of a reset, insert or removal.
 */
#include "widgets/grid_line_model.h"

#include <QVariantList>

#include <algorithm>

namespace lumivo {

int GridLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : linesFor(m_itemCount);
}

QHash<int, QByteArray> GridLineModel::roleNames() const {
    QHash<int, QByteArray> names{{FirstRole, "first"}, {CellsRole, "cells"}};
    for (int at = 0; at < m_itemRoles.size(); ++at)
        names.insert(FirstItemRole + at, m_itemRoleNames.at(at));
    return names;
}

int GridLineModel::lineRole(int itemRole) const {
    const auto at = m_itemRoles.indexOf(itemRole);
    return at < 0 ? -1 : FirstItemRole + int(at);
}

QVariant GridLineModel::data(const QModelIndex& index, int role) const {
    if (!m_source ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int first = index.row() * m_columns;
    // The items may already be fewer than the lines say, between their removal and ours.
    const int end = std::min({first + m_columns, m_itemCount, m_source->rowCount()});
    if (role == FirstRole)
        return first;
    if (role == CellsRole)
        return std::max(0, end - first);
    const int at = role - FirstItemRole;
    if (at < 0 || at >= m_itemRoles.size())
        return {};
    const int itemRole = m_itemRoles.at(at);
    QVariantList values;
    values.reserve(std::max(0, end - first));
    for (int item = first; item < end; ++item)
        values.append(m_source->data(m_source->index(item, 0), itemRole));
    return values;
}

void GridLineModel::setSource(QAbstractItemModel* source) {
    if (source == m_source)
        return;
    beginResetModel();
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    // Roles are read inside the reset because views ask for roleNames() again once it ends; the
    // modelReset handler keeps the same order.
    takeRoles();
    m_itemCount = source ? source->rowCount() : 0;
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                &GridLineModel::beginResetModel);
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            takeRoles();
            m_itemCount = m_source->rowCount();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid())
                        follow(first, m_itemCount + last - first + 1);
                });
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid())
                        follow(first, m_itemCount - (last - first + 1));
                });
        connect(source, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                    changeLines(std::min(start, row), std::max(end, row));
                });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    changeLines(from.row(), to.row(), roles);
                });
        connect(source, &QAbstractItemModel::layoutChanged, this,
                [this] { changeLines(0, m_itemCount - 1); });
        // A page takes its state and its grid down in either order.
        connect(source, &QObject::destroyed, this, [this] {
            // Qt has cleared m_source by the time destroyed is emitted, so data() already answers
            // nothing and only the count is left to bring to zero.
            beginResetModel();
            m_itemCount = 0;
            endResetModel();
        });
    }
    endResetModel();
    Q_EMIT sourceChanged();
}

void GridLineModel::setColumns(int columns) {
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    endResetModel();
    Q_EMIT columnsChanged();
}

int GridLineModel::linesFor(int itemCount) const {
    // Rounds up: 10 items in 4 columns give (10 + 3) / 4 = 3 lines, and no items give 3 / 4 = 0.
    // setColumns() keeps the divisor at 1 or more.
    return (std::max(0, itemCount) + m_columns - 1) / m_columns;
}

void GridLineModel::restart() {
    beginResetModel();
    m_itemCount = m_source ? m_source->rowCount() : 0;
    endResetModel();
}

void GridLineModel::takeRoles() {
    m_itemRoles.clear();
    m_itemRoleNames.clear();
    if (!m_source)
        return;
    const QHash<int, QByteArray> names = m_source->roleNames();
    QList<int> roles = names.keys();
    // The hash hands out its keys in no fixed order; sorting by number gives the same roles the
    // same line roles after each reset.
    std::sort(roles.begin(), roles.end());
    for (const int role : roles) {
        const QByteArray& name = names.value(role);
        // A line's own roles keep their names.
        if (name == "first" || name == "cells")
            continue;
        m_itemRoles.append(role);
        m_itemRoleNames.append(name);
    }
}

void GridLineModel::follow(int from, int count) {
    if (count < 0) {
        restart();
        return;
    }
    const int before = linesFor(m_itemCount);
    const int after = linesFor(count);
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_itemCount = count;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_itemCount = count;
        endRemoveRows();
    } else {
        m_itemCount = count;
    }
    // The lines that were there before and hold other items now.
    changeLines(from, std::min(before, after) * m_columns - 1);
}

void GridLineModel::changeLines(int fromItem, int toItem, const QList<int>& itemRoles) {
    const int lines = linesFor(m_itemCount);
    const int first = std::max(0, fromItem) / m_columns;
    const int last = std::min(lines - 1, toItem / m_columns);
    if (toItem < 0 || first > last)
        return;
    // An empty list tells views that all roles changed. That is right when itemRoles came in
    // empty, but not when the filter below drops each of its roles.
    QList<int> roles;
    for (const int itemRole : itemRoles) {
        const int role = lineRole(itemRole);
        if (role >= 0)
            roles.append(role);
    }
    // Changes to roles the lines do not show change nothing.
    if (!itemRoles.isEmpty() && roles.isEmpty())
        return;
    Q_EMIT dataChanged(index(first), index(last), roles);
}

} // namespace lumivo
