/*
 * Turns raw channel maps into tiles and serves them as list rows. fromMap() reads the shown fields
 * once and keeps the whole map beside them, so maps() can hand the originals back in the current
 * row order. Favourites are a separate set of ids that data() looks up, which lets them change
 * without touching the rows.
 */
#include "screens/classic/channel_tile_model.h"

#include "utils/credentials_utils.h"

namespace lumivo {

namespace {

const QString kDefaultName = QStringLiteral("Canal");

} // namespace

ChannelTile ChannelTile::fromMap(QVariantMap map) {
    ChannelTile tile;
    tile.id = CredentialsUtils::stringForm(map.value(QStringLiteral("stream_id")));
    const QVariant name = map.value(QStringLiteral("name"));
    // A missing or null name is shown as "Canal", but nameLower then stays empty, so the
    // placeholder is not kept as lower-case text.
    tile.name = name.isNull() ? kDefaultName : CredentialsUtils::stringForm(name);
    const QVariant icon = map.value(QStringLiteral("stream_icon"));
    // Only a real string is taken as a logo; a number or a null leaves the field at its default.
    if (icon.typeId() == QMetaType::QString)
        tile.logo = icon.toString().trimmed();
    tile.nameLower = name.isNull() ? QString() : tile.name.toLower();
    tile.number = CredentialsUtils::stringForm(map.value(QStringLiteral("num")));
    // Moved last, since the fields above are read from it.
    tile.map = std::move(map);
    return tile;
}

QList<ChannelTile> ChannelTile::fromMaps(const QList<QVariantMap>& maps) {
    QList<ChannelTile> tiles;
    tiles.reserve(maps.size());
    for (const QVariantMap& map : maps)
        tiles.append(fromMap(map));
    return tiles;
}

int ChannelTileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChannelTileModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChannelTile& row = m_rows.at(index.row());
    switch (role) {
    case StreamIdRole:
        return row.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case LogoRole:
        return row.logo;
    case FavoriteRole:
        return m_favorites.contains(row.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelTileModel::roleNames() const {
    return {{StreamIdRole, "streamId"},
            {NameRole, "name"},
            {LogoRole, "logo"},
            {FavoriteRole, "favorite"}};
}

QList<QVariantMap> ChannelTileModel::maps() const {
    QList<QVariantMap> out;
    out.reserve(m_rows.size());
    for (const ChannelTile& row : m_rows)
        out.append(row.map);
    return out;
}

int ChannelTileModel::indexOf(const QString& id) const {
    // The first match wins when an id occurs twice; -1 means there is none.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id == id)
            return i;
    return -1;
}

QString ChannelTileModel::nameAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).name : QString();
}

void ChannelTileModel::reset(QList<ChannelTile> rows) {
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void ChannelTileModel::refreshRows(QList<ChannelTile> rows) {
    // The new size is worked out before the call, and the rows are moved only when the lambda runs
    // inside it.
    if (replaceInPlace(count(), int(rows.size()), [&] { m_rows = std::move(rows); }))
        Q_EMIT countChanged();
}

void ChannelTileModel::setFavorites(QSet<QString> ids) {
    // The new set must be in place before dataChanged, because views answer it by reading data().
    // The old set shows which rows differ: going from {1, 2} to {2, 3} signals the rows of 1 and 3
    // and leaves 2 alone.
    const QSet<QString> before = std::exchange(m_favorites, std::move(ids));
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString& id = m_rows.at(i).id;
        if (before.contains(id) != m_favorites.contains(id))
            Q_EMIT dataChanged(index(i), index(i), {FavoriteRole});
    }
}

void ChannelTileModel::removeId(const QString& id) {
    bool removed = false;
    // Goes from the end, so a removal does not shift rows still to be visited. Every row with the
    // id goes, each with its own remove signal, and countChanged follows once.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (m_rows.at(i).id != id)
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        Q_EMIT countChanged();
}

// Both positions are final row numbers. Moving row 1 to 3 gives beginMoveRows() a destination of
// 4, while the list's own move takes 3; moving 3 to 1 uses 1 for both. Equal positions must return
// early, as Qt refuses a move onto itself.
void ChannelTileModel::move(int from, int to) {
    if (from < 0 || from >= m_rows.size() || to < 0 || to >= m_rows.size() || from == to)
        return;
    // The model's move counts the destination before the row is taken out.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows.move(from, to);
    endMoveRows();
}

} // namespace lumivo
