#pragma once

#include "screens/classic/in_place_rows.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace lumivo {

class XtreamList;

// One movie or series of a classic category, read once from the provider's map: what a
// tile shows and opens, and what the search and the sorts compare. The content home's
// poster rows show their cards through it too (without the search's fields).
struct ClassicPoster {
    // The item's place in the provider's reply (in its row, on the content home).
    qsizetype source = 0;
    QString id;
    QString name;
    // The cleaned title: the tile's text and the name the detail page gets.
    QString title;
    QString image;
    qint64 added = 0;
    // The search compares these.
    QString lowerName;
    QString lowerCleaned;

    // The entries of a category reply from `from` on, in its order (movies or series
    // fields).
    [[nodiscard]] static std::vector<ClassicPoster> readAll(const XtreamList& list, bool series,
                                                            qsizetype from = 0);
    // The first `count` entries (fewer when the reply holds fewer), read on this thread.
    [[nodiscard]] static std::vector<ClassicPoster> readFirst(const XtreamList& list, bool series,
                                                              qsizetype count);

    friend bool operator==(const ClassicPoster&, const ClassicPoster&) = default;
};

// The tiles of a classic category grid: the shown items, in their order, over the
// entries read once. A sort hands a new order (a reset); a search's result takes the
// rows in place (refreshRows), and a change of the watch-later marks only changes the
// marks.
class ClassicPosterModel : public InPlaceRowsModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the classic category page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, ImageRole, MarkedRole, ItemIdRole };

    using InPlaceRowsModel::InPlaceRowsModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_order.size()); }
    // The entry of a shown row; null outside the model.
    [[nodiscard]] const ClassicPoster* at(int row) const;

    void setEntries(std::shared_ptr<const std::vector<ClassicPoster>> entries,
                    std::vector<int> order);
    // More entries (the earlier ones among them, at their places) and the order shown
    // over them: when it starts with the rows shown, the new rows are added after them
    // and those shown stay as they are; otherwise the rows change in place.
    void extend(std::shared_ptr<const std::vector<ClassicPoster>> entries, std::vector<int> order);
    void setOrder(std::vector<int> order);
    // A search's order, taken in place (each keystroke hands one).
    void refreshRows(std::vector<int> order);
    [[nodiscard]] const std::vector<int>& order() const { return m_order; }
    void setMarked(QSet<QString> ids);

Q_SIGNALS:
    void countChanged();

private:
    std::shared_ptr<const std::vector<ClassicPoster>> m_entries;
    std::vector<int> m_order;
    QSet<QString> m_marked;
};

} // namespace lumivo
