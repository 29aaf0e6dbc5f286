#include "screens/classic/classic_poster_model.h"

#include "api/xtream_list.h"
#include "screens/classic/classic_titles.h"

namespace lumivo {

namespace {

qint64 wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

std::vector<ClassicPoster> ClassicPoster::readAll(const XtreamList& list, bool series) {
    const QString idKey = series ? QStringLiteral("series_id") : QStringLiteral("stream_id");
    const QString nameKey = QStringLiteral("name");
    const QString iconKey = QStringLiteral("stream_icon");
    const QString coverKey = QStringLiteral("cover");
    const QString addedKey = QStringLiteral("added");
    const QString untitled = series ? QStringLiteral("Serie") : QStringLiteral("Película");
    // Only what a tile shows, opens, searches and sorts by is decoded: a category holds
    // thousands of items of a dozen members each.
    const QByteArrayList read{idKey.toUtf8(), nameKey.toUtf8(), iconKey.toUtf8(), coverKey.toUtf8(),
                              addedKey.toUtf8()};
    std::vector<ClassicPoster> entries;
    entries.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject item = list.membersAt(i, read);
        ClassicPoster entry;
        entry.source = i;
        entry.id = ClassicTitles::field(item, idKey);
        const bool named = item.contains(nameKey) && !item.value(nameKey).isNull();
        entry.name = ClassicTitles::field(item, nameKey);
        entry.title = ClassicTitles::cleanAndFormatTitle(named ? entry.name : untitled, series);
        if (series) {
            const QString cover = ClassicTitles::field(item, coverKey);
            entry.image = !cover.isEmpty() ? cover : ClassicTitles::field(item, iconKey);
        } else {
            entry.image = ClassicTitles::field(item, iconKey);
            entry.added = wholeNumber(ClassicTitles::field(item, addedKey));
        }
        entry.lowerName = entry.name.toLower();
        entry.lowerCleaned = ClassicTitles::cleanAndFormatTitle(entry.lowerName, series).toLower();
        entries.push_back(std::move(entry));
    }
    return entries;
}

int ClassicPosterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

const ClassicPoster* ClassicPosterModel::at(int row) const {
    if (!m_entries || row < 0 || row >= count())
        return nullptr;
    return &(*m_entries)[size_t(m_order[size_t(row)])];
}

QVariant ClassicPosterModel::data(const QModelIndex& index, int role) const {
    const ClassicPoster* entry = at(index.row());
    if (!entry)
        return {};
    switch (role) {
    case TitleRole:
        return entry->title;
    case ImageRole:
        return entry->image;
    case MarkedRole:
        return !entry->id.isEmpty() && m_marked.contains(entry->id);
    case ItemIdRole:
        return entry->id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ClassicPosterModel::roleNames() const {
    return {{TitleRole, "title"}, {ImageRole, "image"}, {MarkedRole, "marked"},
            {ItemIdRole, "itemId"}};
}

void ClassicPosterModel::setEntries(std::shared_ptr<const std::vector<ClassicPoster>> entries,
                                    std::vector<int> order) {
    beginResetModel();
    m_entries = std::move(entries);
    m_order = std::move(order);
    endResetModel();
    Q_EMIT countChanged();
}

void ClassicPosterModel::setOrder(std::vector<int> order) {
    beginResetModel();
    m_order = std::move(order);
    endResetModel();
    Q_EMIT countChanged();
}

void ClassicPosterModel::refreshRows(std::vector<int> order) {
    if (replaceInPlace(count(), int(order.size()), [&] { m_order = std::move(order); }))
        Q_EMIT countChanged();
}

void ClassicPosterModel::setMarked(QSet<QString> ids) {
    if (ids == m_marked)
        return;
    m_marked = std::move(ids);
    if (count() > 0)
        Q_EMIT dataChanged(index(0), index(count() - 1), {MarkedRole});
}

} // namespace lumivo
