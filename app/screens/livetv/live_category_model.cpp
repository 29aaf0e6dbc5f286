/*
 * Builds the live TV category choice: fixed entries under reserved keys first, then the catalog's
 * categories in the order given, with their counts.
 */
#include "screens/livetv/live_category_model.h"

#include "media/channel_ranking.h"

namespace lumivo {

using namespace Qt::StringLiterals;

LiveCategoryModel::LiveCategoryModel(QObject* parent)
    : ChoiceModel(parent) {
    // Starts on all channels, an entry that entriesFor() always supplies.
    setSelected(kAll);
}

QList<Category> LiveCategoryModel::footballOf(const QList<Category>& categories) {
    QList<Category> football;
    for (const Category& c : categories) {
        if (ChannelRanking::isFootball(c.name))
            football.append(c);
    }
    return football;
}

QList<LiveCategoryEntry> LiveCategoryModel::entriesFor(const QList<Category>& categories) {
    QList<LiveCategoryEntry> entries{{kAll, u"Todos los canales"_s, std::nullopt},
                                     {kFavorites, u"★ Favoritos"_s, std::nullopt}};
    // One football category is enough; with it and one other, the result has five entries.
    if (!footballOf(categories).isEmpty())
        entries.append({kBest, u"★ Mejor ahora · Fútbol"_s, std::nullopt});
    for (const Category& c : categories)
        entries.append({c.extId, c.name, c.count});
    return entries;
}

} // namespace lumivo
