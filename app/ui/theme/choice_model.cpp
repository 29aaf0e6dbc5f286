/*
 * Serves a flat list of entries to views and marks as selected the row whose key equals a
 * separately stored one. The stored key outlives setEntries and need not match a row.
 */
#include "ui/theme/choice_model.h"

namespace lumivo {

int ChoiceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QHash<int, QByteArray> ChoiceModel::roleNames() const {
    return {
        {KeyRole, "key"}, {LabelRole, "label"}, {CountRole, "count"}, {SelectedRole, "selected"}};
}

QVariant ChoiceModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChoiceEntry& entry = m_entries.at(index.row());
    switch (role) {
    case KeyRole:
        return entry.key;
    case Qt::DisplayRole:
    case LabelRole:
        return entry.label;
    case CountRole:
        return entry.count ? QVariant(*entry.count) : QVariant();
    case SelectedRole:
        return entry.key == m_selected;
    default:
        return {};
    }
}

void ChoiceModel::setEntries(QList<ChoiceEntry> entries) {
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void ChoiceModel::setSelected(const QString& key) {
    if (key == m_selected)
        return;
    // The old row must be found before m_selected is overwritten. Either row may be -1, when no
    // entry has that key, and is then skipped: moving from row 2 to an unlisted key sends one
    // dataChanged, for row 2, and contains() tells a caller beforehand whether a key is listed.
    const int before = rowOf(m_selected);
    m_selected = key;
    const int after = rowOf(m_selected);
    for (int row : {before, after}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

bool ChoiceModel::contains(const QString& key) const {
    return rowOf(key) >= 0;
}

int ChoiceModel::rowOf(const QString& key) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key)
            return i;
    }
    return -1;
}

} // namespace lumivo
