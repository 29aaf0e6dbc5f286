#pragma once

#include "domain/catalog.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// One result of the catalog search: the item and the name of its list (empty once the
// list is gone).
struct SearchResult {
    CatalogItem item;
    QString listName;

    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// The rows of the search page in result order: name, the kind's word with the year and
// the list's name, the logo and the kind's icon. Each search replaces them all.
class SearchResultModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the search page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SubtitleRole,
        LogoRole,
        IconRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const SearchResult& at(int row) const { return m_rows.at(row); }
    void setResults(QList<SearchResult> rows);
    // The lists' names as they are now (a list that is gone has none); the rows whose
    // name changed are refreshed.
    void renameLists(const QHash<qint64, QString>& names);

    // "Canal · Lista", "Película · 2019 · Lista", "Serie · " for a list that is gone.
    [[nodiscard]] static QString subtitleOf(const SearchResult& result);
    // The theme icon of a kind: live TV, movie or video collection.
    [[nodiscard]] static QString iconOf(ItemKind kind);

Q_SIGNALS:
    void countChanged();

private:
    QList<SearchResult> m_rows;
};

} // namespace lumivo
