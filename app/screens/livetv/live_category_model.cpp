#include "screens/livetv/live_category_model.h"

#include "media/channel_ranking.h"

namespace lumivo {

using namespace Qt::StringLiterals;

int LiveCategoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

QHash<int, QByteArray> LiveCategoryModel::roleNames() const {
    return {
        {KeyRole, "key"}, {LabelRole, "label"}, {CountRole, "count"}, {SelectedRole, "selected"}};
}

QVariant LiveCategoryModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LiveCategoryEntry& entry = m_entries.at(index.row());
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

QList<Category> LiveCategoryModel::footballOf(const QList<Category>& categories) {
    QList<Category> football;
    for (const Category& c : categories) {
        if (ChannelRanking::isFootball(c.name))
            football.append(c);
    }
    return football;
}

QList<LiveCategoryEntry> LiveCategoryModel::entriesFor(const QList<Category>& categories) {
    QList<LiveCategoryEntry> entries{{kAll, u"Todos los canales"_s, std::nullopt},
                                     {kFavorites, u"★ Favoritos"_s, std::nullopt}};
    if (!footballOf(categories).isEmpty())
        entries.append({kBest, u"★ Mejor ahora · Fútbol"_s, std::nullopt});
    for (const Category& c : categories)
        entries.append({c.extId, c.name, c.count});
    return entries;
}

void LiveCategoryModel::setEntries(QList<LiveCategoryEntry> entries) {
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void LiveCategoryModel::setSelected(const QString& key) {
    if (key == m_selected)
        return;
    const int before = rowOf(m_selected);
    m_selected = key;
    const int after = rowOf(m_selected);
    for (int row : {before, after}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

bool LiveCategoryModel::contains(const QString& key) const {
    return rowOf(key) >= 0;
}

int LiveCategoryModel::rowOf(const QString& key) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key)
            return i;
    }
    return -1;
}

} // namespace lumivo
