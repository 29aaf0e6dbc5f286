/*
 * Holds the loaded catalog items as list rows for QML. append() adds a page at the end, clear()
 * empties the model, and data() derives each role from the item on request; both changes emit
 * countChanged only when rows really came or went.
 */
#include "screens/catalog/vod_item_model.h"

#include <QStringList>

#include <cmath>

namespace lumivo {

int VodItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> VodItemModel::roleNames() const {
    return {{TitleRole, "title"}, {ImageRole, "imageUrl"}, {SubtitleRole, "subtitle"}};
}

QVariant VodItemModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CatalogItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return item.name;
    case ImageRole:
        return item.logo.value_or(QString());
    case SubtitleRole:
        return subtitleOf(item);
    default:
        return {};
    }
}

void VodItemModel::clear() {
    if (m_items.isEmpty())
        return;
    beginResetModel();
    m_items.clear();
    endResetModel();
    Q_EMIT countChanged();
}

void VodItemModel::append(const QList<CatalogItem>& page) {
    // An empty page would give beginInsertRows() a last row below its first. With 120 rows, a page
    // of 30 announces rows 120 to 149.
    if (page.isEmpty())
        return;
    beginInsertRows({}, count(), count() + int(page.size()) - 1);
    m_items.append(page);
    endInsertRows();
    Q_EMIT countChanged();
}

QString VodItemModel::subtitleOf(const CatalogItem& item) {
    QStringList parts;
    if (item.year)
        parts.append(QString::number(*item.year));
    // Infinite, NaN and negative ratings are left out too. A year of 2019 and a rating of 7.46
    // give "2019 · ★ 7.5"; with neither, the text is empty.
    if (item.rating && std::isfinite(*item.rating) && *item.rating > 0)
        parts.append(QStringLiteral("★ ") + QString::number(*item.rating, 'f', 1));
    return parts.join(QStringLiteral(" · "));
}

} // namespace lumivo
