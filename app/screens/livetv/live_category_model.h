#pragma once

#include "domain/catalog.h"
#include "ui/theme/choice_model.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// One entry of the live TV page's category choice: a category key, its label and, for
// a catalog category, its channel count.
using LiveCategoryEntry = ChoiceEntry;

// The category choice of the live TV page: all channels, favourites, the best-now view
// when the list has football categories, then the list's own categories. The list
// choice is the same kind of list, of the catalog's lists.
class LiveCategoryModel : public ChoiceModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the live TV page")

public:
    static inline const QString kAll = QStringLiteral("__todos__");
    static inline const QString kFavorites = QStringLiteral("__favoritos__");
    static inline const QString kBest = QStringLiteral("__mejor__");

    explicit LiveCategoryModel(QObject* parent = nullptr);

    // The entries of a list with these live categories (in catalog order).
    [[nodiscard]] static QList<LiveCategoryEntry> entriesFor(const QList<Category>& categories);
    // The categories whose names say football.
    [[nodiscard]] static QList<Category> footballOf(const QList<Category>& categories);
};

} // namespace lumivo
