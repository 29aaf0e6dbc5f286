#pragma once

#include "screens/catalog/vod_item_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The posters of the browser in lines of `columns`, for a list of rows that recycles
// them: a line that scrolls out of sight is given to the one coming into it, with its
// cards, instead of every poster being made anew and thrown away (a grid view does that
// on every scroll). A page appended to the items fills the last line and adds lines with
// row inserts, so the view keeps its place and its focus; a reset of the items or
// another number of columns starts the lines over.
class VodRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(VodItemModel* items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)

public:
    enum Role {
        // The index in the items of the line's first poster.
        FirstRole = Qt::UserRole + 1,
        // How many posters the line holds (the last one may hold fewer than `columns`).
        CellsRole,
        TitlesRole,
        ImagesRole,
        SubtitlesRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] VodItemModel* items() const { return m_items; }
    void setItems(VodItemModel* items);
    [[nodiscard]] int columns() const { return m_columns; }
    void setColumns(int columns);

Q_SIGNALS:
    void itemsChanged();
    void columnsChanged();

private:
    [[nodiscard]] int linesFor(int itemCount) const;
    void restart();
    void onItemsInserted(int first, int last);

    QPointer<VodItemModel> m_items;
    int m_columns = 1;
    // The items the lines stand for; follows the items' inserts and resets.
    int m_itemCount = 0;
};

} // namespace lumivo
