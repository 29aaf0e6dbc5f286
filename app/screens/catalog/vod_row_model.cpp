/*
 * Presents a flat item model as lines of m_columns items, computing each line from the items on
 * request rather than storing it. setItems() wires the source's signals to this model, and
 * m_itemCount records how many items the announced lines cover. That count changes only together
 * with this model's own row signals, so rowCount() stays in step with what views were told.
 */
#include "screens/catalog/vod_row_model.h"

#include <QStringList>

#include <algorithm>

namespace lumivo {

int VodRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : linesFor(m_itemCount);
}

QHash<int, QByteArray> VodRowModel::roleNames() const {
    return {{FirstRole, "first"},
            {CellsRole, "cells"},
            {TitlesRole, "titles"},
            {ImagesRole, "images"},
            {SubtitlesRole, "subtitles"}};
}

QVariant VodRowModel::data(const QModelIndex& index, int role) const {
    if (!m_items ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int first = index.row() * m_columns;
    // With 5 columns and 12 items, row 2 starts at item 10 and ends at min(15, 12) = 12, so it
    // holds 2 cells.
    const int end = std::min(first + m_columns, m_itemCount);
    switch (role) {
    case FirstRole:
        return first;
    case CellsRole:
        return end - first;
    case TitlesRole:
    case ImagesRole:
    case SubtitlesRole: {
        QStringList texts;
        texts.reserve(end - first);
        for (int i = first; i < end; ++i) {
            const CatalogItem& item = m_items->at(i);
            texts.append(role == TitlesRole   ? item.name
                         : role == ImagesRole ? item.logo.value_or(QString())
                                              : VodItemModel::subtitleOf(item));
        }
        return texts;
    }
    default:
        return {};
    }
}

void VodRowModel::setItems(VodItemModel* items) {
    if (items == m_items)
        return;
    beginResetModel();
    // Without this the old model's inserts and resets would still change the lines.
    if (m_items)
        disconnect(m_items, nullptr, this, nullptr);
    m_items = items;
    m_itemCount = items ? items->count() : 0;
    if (items) {
        // The source's reset is passed on in its two halves: views are warned before the items go,
        // and the new count is read only once they are in place.
        connect(items, &QAbstractItemModel::modelAboutToBeReset, this,
                &VodRowModel::beginResetModel);
        connect(items, &QAbstractItemModel::modelReset, this, [this] {
            m_itemCount = m_items->count();
            endResetModel();
        });
        connect(items, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { onItemsInserted(first, last); });
        // The items only grow at their end or start over; anything else starts over.
        connect(items, &QAbstractItemModel::rowsRemoved, this, &VodRowModel::restart);
        connect(items, &QAbstractItemModel::rowsMoved, this, &VodRowModel::restart);
        // The page takes its state and its grid down in either order.
        connect(items, &QObject::destroyed, this, [this] {
            // The items are being destroyed, so the count is set to 0 without asking them for it.
            beginResetModel();
            m_itemCount = 0;
            endResetModel();
        });
    }
    endResetModel();
    Q_EMIT itemsChanged();
}

void VodRowModel::setColumns(int columns) {
    // At least 1, because linesFor() divides by it.
    columns = std::max(1, columns);
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    endResetModel();
    Q_EMIT columnsChanged();
}

int VodRowModel::linesFor(int itemCount) const {
    // Rounds up: 12 items in 5 columns give 16 / 5 = 3 lines, and 0 items give 4 / 5 = 0.
    return (itemCount + m_columns - 1) / m_columns;
}

void VodRowModel::restart() {
    beginResetModel();
    m_itemCount = m_items ? m_items->count() : 0;
    endResetModel();
}

void VodRowModel::onItemsInserted(int first, int last) {
    // Only an insert right after the known items can be told as added lines; anywhere else it
    // would shift the posters of later lines.
    if (first != m_itemCount) {
        restart();
        return;
    }
    const int before = linesFor(m_itemCount);
    const bool lastLineShort = m_itemCount % m_columns != 0;
    const int after = linesFor(last + 1);
    // With 5 columns, going from 12 to 20 items adds row 3 and refreshes row 2, which was short.
    // Going from 12 to 14 adds no row, and the refresh of row 2 is all the view gets.
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        m_itemCount = last + 1;
        endInsertRows();
    } else {
        m_itemCount = last + 1;
    }
    // The line that was short takes the first of the new posters.
    if (lastLineShort) {
        const QModelIndex line = index(before - 1);
        Q_EMIT dataChanged(line, line);
    }
}

} // namespace lumivo
