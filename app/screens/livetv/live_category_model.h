#pragma once

#include "domain/catalog.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivo {

// One entry of the live TV page's category choice: a category key, its label and, for
// a catalog category, its channel count.
struct LiveCategoryEntry {
    QString key;
    QString label;
    std::optional<qint64> count;

    friend bool operator==(const LiveCategoryEntry&, const LiveCategoryEntry&) = default;
};

// The category choice of the live TV page: all channels, favourites, the best-now view
// when the list has football categories, then the list's own categories. The selected
// entry moves with dataChanged; a new list brings new entries. The list choice is the
// same kind of list, of the catalog's lists.
class LiveCategoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the live TV page")

public:
    static inline const QString kAll = QStringLiteral("__todos__");
    static inline const QString kFavorites = QStringLiteral("__favoritos__");
    static inline const QString kBest = QStringLiteral("__mejor__");

    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, CountRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The entries of a list with these live categories (in catalog order).
    [[nodiscard]] static QList<LiveCategoryEntry> entriesFor(const QList<Category>& categories);
    // The categories whose names say football.
    [[nodiscard]] static QList<Category> footballOf(const QList<Category>& categories);

    void setEntries(QList<LiveCategoryEntry> entries);
    [[nodiscard]] const QList<LiveCategoryEntry>& entries() const { return m_entries; }
    void setSelected(const QString& key);
    [[nodiscard]] const QString& selected() const { return m_selected; }
    [[nodiscard]] bool contains(const QString& key) const;
    // The row of the selected entry, or -1.
    Q_INVOKABLE [[nodiscard]] int selectedRow() const { return rowOf(m_selected); }

private:
    [[nodiscard]] int rowOf(const QString& key) const;

    QList<LiveCategoryEntry> m_entries;
    QString m_selected = kAll;
};

} // namespace lumivo
