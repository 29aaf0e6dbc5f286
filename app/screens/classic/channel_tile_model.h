#pragma once

#include "screens/classic/in_place_rows.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// One channel of the classic screens as the provider sent it (the map kept as a
// favourite and handed to the player), with what the tiles and rows read from it.
struct ChannelTile {
    QVariantMap map;
    // "stream_id" as text.
    QString id;
    // "name" as sent; "Canal" without one.
    QString name;
    // "stream_icon" when it is a non-empty text.
    QString logo;
    // What the filter compares: the name in lower case and "num" as text.
    QString nameLower;
    QString number;

    [[nodiscard]] static ChannelTile fromMap(QVariantMap map);
    [[nodiscard]] static QList<ChannelTile> fromMaps(const QList<QVariantMap>& maps);
};

// The channels of a classic grid or list, in order, with their favourite mark. A mark,
// a removal or a move changes only the rows it touches, so the view keeps its focus
// and scroll position; a reload replaces them all, and a filter's list takes the rows in
// place.
class ChannelTileModel : public InPlaceRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the classic channel pages")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        StreamIdRole = Qt::UserRole + 1,
        NameRole,
        LogoRole,
        FavoriteRole,
    };

    using InPlaceRowsModel::InPlaceRowsModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const QList<ChannelTile>& rows() const { return m_rows; }
    [[nodiscard]] QList<QVariantMap> maps() const;
    [[nodiscard]] int indexOf(const QString& id) const;
    // The name of the row, empty outside the list.
    Q_INVOKABLE [[nodiscard]] QString nameAt(int row) const;

    void reset(QList<ChannelTile> rows);
    // A filter's list, taken in place (each keystroke hands one).
    void refreshRows(QList<ChannelTile> rows);
    void setFavorites(QSet<QString> ids);
    // Every row with that id leaves.
    void removeId(const QString& id);
    // The row at `from` ends at `to` (both positions in the list as it is now).
    void move(int from, int to);

Q_SIGNALS:
    void countChanged();

private:
    QList<ChannelTile> m_rows;
    QSet<QString> m_favorites;
};

} // namespace lumivo
