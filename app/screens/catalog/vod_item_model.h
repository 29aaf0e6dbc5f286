#pragma once

#include "domain/catalog.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The posters of the movie and series browser: the items loaded so far, in list order.
// Pages are appended with row inserts, so the grid keeps its place and its focus while
// the next page comes in; a new list or filter starts over with a reset.
class VodItemModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the movie and series browser")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, ImageRole, SubtitleRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_items.size()); }
    [[nodiscard]] const QList<CatalogItem>& items() const { return m_items; }
    [[nodiscard]] const CatalogItem& at(int row) const { return m_items.at(row); }

    void clear();
    void append(const QList<CatalogItem>& page);

    // The line under a poster: the year and the rating with one decimal after a star,
    // each when known (a rating of 0 is not), joined by " · ".
    [[nodiscard]] static QString subtitleOf(const CatalogItem& item);

Q_SIGNALS:
    void countChanged();

private:
    QList<CatalogItem> m_items;
};

} // namespace lumivo
