/*
 * Turns the six reply bodies of one Xtream account into catalog rows through a single
 * CatalogWriter run. Categories of the three kinds go in first, then live streams, films and
 * series, which name their category by the provider's own id. One XtreamReader walks each body and
 * hands the wanted members to a lambda, which fills an ImportRow and passes it to the writer. The
 * run lies between begin() and commit(), and an exception on the way leads to rollback() and is
 * passed on to the caller.
 */
#include "data/import/catalog_importers.h"

#include "data/import/item_names.h"
#include <chrono>

namespace lumivo {

namespace {

// A provider's name as the pages show it; none when nothing is left of it.
std::optional<QString> shownName(const std::optional<QString>& sent) {
    if (!sent)
        return std::nullopt;
    // Decoding comes first, so that a blank or line break written as a character reference also
    // goes through oneLine().
    QString name = item_names::oneLine(item_names::decodeCharacterReferences(*sent));
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace

ImportReport importXtream(CatalogDb& db, qint64 sourceId, const XtreamCatalogData& data,
                          CatalogWriter::CancelTest isCancelled) {
    using List = XtreamCatalogData::List;
    using SteadyClock = std::chrono::steady_clock;
    // Taken before the writer exists, so the reported time includes begin() and the reading of the
    // lists.
    const SteadyClock::time_point start = SteadyClock::now();
    CatalogWriter writer(db, sourceId, std::move(isCancelled));
    writer.begin();
    try {
        XtreamReader reader;
        static constexpr std::string_view kCategoryKeys[] = {"category_id", "category_name"};
        // The position restarts at 0 for each list and grows only for categories that are written:
        // if the second of three has no id, the others get 0 and 1. Such a category is dropped
        // without being counted in the warning.
        const auto categories = [&](List list, ItemKind kind) {
            qint64 sort = 0;
            reader.forEachObject(
                data.body(list), kCategoryKeys, [&](std::span<const XtreamField> f) {
                    const std::optional<QString> id = f[0].text();
                    if (!id)
                        return;
                    // Unlike an item, a category without a usable name is kept under a
                    // placeholder, because items may still refer to its id.
                    writer.category(kind, *id,
                                    shownName(f[1].text()).value_or(QStringLiteral("Sin nombre")),
                                    sort++);
                });
        };
        categories(List::liveCategories, ItemKind::live);
        categories(List::vodCategories, ItemKind::vod);
        categories(List::seriesCategories, ItemKind::series);

        // Shared by the three item lists, so the report gives one total.
        qint64 ignored = 0;
        // Every kind's row starts from its id and name; without either it is skipped.
        const auto startRow = [&](ItemKind kind, const XtreamField& id,
                                  const XtreamField& name) -> std::optional<ImportRow> {
            std::optional<QString> extId = id.text();
            std::optional<QString> title = shownName(name.text());
            if (!extId || !title) {
                // Counts the element once, even when both id and name are missing.
                ++ignored;
                return std::nullopt;
            }
            ImportRow row;
            row.kind = kind;
            row.extId = std::move(*extId);
            row.name = std::move(*title);
            return row;
        };

        // The lambda reads its fields by position in this array: f[2] is tv_archive. A key added
        // or moved here shifts the indexes below.
        static constexpr std::string_view kLiveKeys[] = {
            "stream_id",   "name",        "tv_archive",     "tv_archive_duration",
            "category_id", "stream_icon", "epg_channel_id", "added"};
        reader.forEachObject(
            data.body(List::liveStreams), kLiveKeys, [&](std::span<const XtreamField> f) {
                std::optional<ImportRow> row = startRow(ItemKind::live, f[0], f[1]);
                if (!row)
                    return;
                // An absent or unreadable tv_archive gives an empty optional, which is not equal
                // to 1, so the catch-up fields stay unset.
                if (f[2].integer() == 1) {
                    row->catchupType = QStringLiteral("xtream");
                    row->catchupDays = f[3].integer();
                }
                row->categoryExtId = f[4].text();
                row->logo = f[5].text();
                row->epgChannelId = f[6].text();
                row->addedAt = f[7].integer();
                writer.item(*row);
            });

        static constexpr std::string_view kVodKeys[] = {
            "stream_id",           "name",  "category_id", "stream_icon",
            "container_extension", "added", "rating",      "year"};
        reader.forEachObject(data.body(List::vodStreams), kVodKeys,
                             [&](std::span<const XtreamField> f) {
                                 std::optional<ImportRow> row = startRow(ItemKind::vod, f[0], f[1]);
                                 if (!row)
                                     return;
                                 row->categoryExtId = f[2].text();
                                 row->logo = f[3].text();
                                 row->containerExt = f[4].text();
                                 row->addedAt = f[5].integer();
                                 // Read as number(), not integer(), to keep the fraction: "7.5"
                                 // stays 7.5.
                                 row->rating = f[6].number();
                                 row->year = f[7].integer();
                                 writer.item(*row);
                             });

        static constexpr std::string_view kSeriesKeys[] = {
            "series_id", "name",   "category_id", "cover",      "last_modified",
            "added",     "rating", "year",        "releaseDate"};
        reader.forEachObject(
            data.body(List::series), kSeriesKeys, [&](std::span<const XtreamField> f) {
                std::optional<ImportRow> row = startRow(ItemKind::series, f[0], f[1]);
                if (!row)
                    return;
                row->categoryExtId = f[2].text();
                row->logo = f[3].text();
                row->addedAt = f[4].integer();
                // Falls back to "added" only when last_modified yields no integer; a 0 counts as a
                // value and is kept.
                if (!row->addedAt)
                    row->addedAt = f[5].integer();
                row->rating = f[6].number();
                row->year = f[7].integer();
                if (!row->year) {
                    if (const std::optional<QString> released = f[8].text()) {
                        // "2019-05-14" gives "2019", and a text without a dash is taken whole. The
                        // part is held in a named string because XtreamField keeps just a view of
                        // it.
                        const std::string yearPart = released->section(u'-', 0, 0).toStdString();
                        row->year = XtreamField::string(yearPart).integer();
                    }
                }
                writer.item(*row);
            });

        QStringList warnings;
        if (ignored > 0)
            warnings << QString::number(ignored) +
                            QStringLiteral(" elementos sin id o nombre se han ignorado.");
        // Still inside the try block, so a commit that throws is rolled back too. The duration is
        // computed before the commit starts and does not include it.
        return writer.commit(
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start),
            warnings);
    } catch (...) {
        writer.rollback();
        throw;
    }
}

} // namespace lumivo
