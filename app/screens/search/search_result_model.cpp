/*
 * Feeds the search page's view from one list of rows, m_rows, which is either replaced whole or
 * has only its list names changed in place. setResults resets the model, while renameLists leaves
 * the rows where they are and signals just their subtitle. data() derives the subtitle and the
 * icon at each read, so a new name needs nothing else updated.
 */
#include "screens/search/search_result_model.h"

namespace lumivo {

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString kindWord(ItemKind kind) {
    switch (kind) {
    case ItemKind::live:
        return QStringLiteral("Canal");
    case ItemKind::vod:
        return QStringLiteral("Película");
    case ItemKind::series:
        return QStringLiteral("Serie");
    }
    // Reached only by a value outside the three kinds; the subtitle then begins with an empty
    // word.
    return {};
}

} // namespace

int SearchResultModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
    // Turns away an index that is out of range, of another model or has a parent, so at() below
    // gets a row that exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SearchResult& row = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return row.item.name;
    case SubtitleRole:
        return subtitleOf(row);
    case LogoRole:
        return row.item.logo.value_or(QString());
    case IconRole:
        return iconOf(row.item.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultModel::roleNames() const {
    return {{NameRole, "name"}, {SubtitleRole, "subtitle"}, {LogoRole, "logo"}, {IconRole, "icon"}};
}

void SearchResultModel::setResults(QList<SearchResult> rows) {
    // Compared before the move replaces the old rows; the signal itself waits until after the
    // reset, when count() gives the new size.
    const bool counted = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (counted)
        Q_EMIT countChanged();
}

void SearchResultModel::renameLists(const QHash<qint64, QString>& names) {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // A list missing from the names gives an empty string, which is how a deleted list loses
        // its name here.
        const QString name = names.value(m_rows[i].item.sourceId);
        if (name == m_rows[i].listName)
            continue;
        m_rows[i].listName = name;
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {SubtitleRole});
    }
}

QString SearchResultModel::subtitleOf(const SearchResult& result) {
    QStringList parts{kindWord(result.item.kind)};
    if (result.item.year)
        parts.append(QString::number(*result.item.year));
    // Always there, empty for a list that is gone: the line then ends in the separator.
    parts.append(result.listName);
    return parts.join(kSeparator);
}

QString SearchResultModel::iconOf(ItemKind kind) {
    switch (kind) {
    case ItemKind::live:
        return QStringLiteral("live");
    case ItemKind::vod:
        return QStringLiteral("movie");
    case ItemKind::series:
        return QStringLiteral("series");
    }
    return QStringLiteral("movie");
}

} // namespace lumivo
