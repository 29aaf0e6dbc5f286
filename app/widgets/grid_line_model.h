#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The items of a list model in lines of `columns`, for a grid drawn as a list of lines:
// a list view recycles the lines that scroll away for the ones coming into view, cells
// and all, where a grid view makes every cell anew as it scrolls in and throws it away
// as it scrolls out.
//
// A line carries `first` (the index in the items of its first cell), `cells` (how many
// items it holds; the last line may hold fewer than `columns`) and each of the items'
// own roles, under the same name, as the list of its cells' values. The lines follow
// the items in place, so the view keeps its place and its focus: items added or taken
// change the lines from theirs to the end and add or take lines at the end, a move
// changes the lines between its two places, an item's change its line. A reset of the
// items, or another number of columns, starts the lines over.
class GridLineModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)

public:
    enum Role {
        FirstRole = Qt::UserRole + 1,
        CellsRole,
        // The items' roles follow, in the order of their names.
        FirstItemRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QAbstractItemModel* source() const { return m_source; }
    void setSource(QAbstractItemModel* source);
    [[nodiscard]] int columns() const { return m_columns; }
    void setColumns(int columns);

    // The line role that carries the items' role `itemRole`, or -1 when they have none.
    [[nodiscard]] int lineRole(int itemRole) const;

Q_SIGNALS:
    void sourceChanged();
    void columnsChanged();

private:
    [[nodiscard]] int linesFor(int itemCount) const;
    void restart();
    void takeRoles();
    // The items now number `count`; the lines from the one holding `from` changed.
    void follow(int from, int count);
    void changeLines(int fromItem, int toItem, const QList<int>& itemRoles = {});

    QPointer<QAbstractItemModel> m_source;
    int m_columns = 1;
    // The items the lines stand for; follows the items' inserts, removals and resets.
    int m_itemCount = 0;
    // The items' roles, by line role minus FirstItemRole, with their names.
    QList<int> m_itemRoles;
    QList<QByteArray> m_itemRoleNames;
};

} // namespace lumivo
