#pragma once

#include "data/db/viewing_repository.h"
#include "data/sources/source_credentials.h"
#include "domain/catalog.h"
#include "screens/player/player_request.h"
#include "ui/player/channel_group.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace lumivo {

class CatalogService;
class PageState;

// Where a live channel was opened from: the rows around it and the id of that list
// ("favoritos", "recientes"; none for a category or anything else). Only live items
// look at it, and only at the rows of the opened channel's own list.
struct OpenContext {
    QList<CatalogItem> channelContext;
    std::optional<QString> contextId;
    // The rows are the page's own zap list as they stand (the live TV page's loaded
    // channels): used whatever their number, labelled "Esta categoría", and the picker
    // offers no group of the item's category beside them.
    bool zapListAsGiven = false;
};

// The one way the catalog pages put an item on screen: a live channel plays with its
// zap list and the picker's groups, a movie or a series opens its detail page, a movie
// plays with its resume position, an episode gets its player request with the offer of
// the next one. Stateless; everything runs on the UI thread and reads the catalog
// through the catalog service, the list's secret through its secure store.
//
// A page plays or opens an item with
//
//     launch(CatalogActions::open(this, item, {.channelContext = rows, .contextId = id}),
//            QStringLiteral("Abrir elemento"));
//
// The operations that push a page complete when that page leaves, so the caller can
// refresh itself then. Nothing is pushed or shown once `page` has closed; a list that
// was deleted meanwhile shows nothing either. A secure store that fails throws its
// error out of the task (launch() shows its message).
class CatalogActions {
public:
    static constexpr int kCategoryLimit = 2000;

    static inline const QString kPlayerPage = QStringLiteral("PlayerPage");
    static inline const QString kMoviePage = QStringLiteral("MovieDetailPage");
    static inline const QString kSeriesPage = QStringLiteral("SeriesDetailPage");

    static inline const QString kCategoryId = QStringLiteral("categoria");
    static inline const QString kFavoritesId = QStringLiteral("favoritos");
    static inline const QString kRecentsId = QStringLiteral("recientes");
    static inline const QString kThisCategory = QStringLiteral("Esta categoría");
    static inline const QString kFavoritesLabel = QStringLiteral("Favoritos");
    static inline const QString kRecentsLabel = QStringLiteral("Recientes");
    static inline const QString kNoFavoritesText =
        QStringLiteral("Aún no tienes favoritos. En la lista de canales, pulsa ☰ o mantén OK "
                       "sobre un canal.");
    static inline const QString kNoRecentsText =
        QStringLiteral("Aquí aparecerán los últimos canales que veas.");
    static inline const QString kNoLiveCredentials =
        QStringLiteral("Faltan las credenciales de esta lista. Vuelve a añadirla en Mis listas.");
    static inline const QString kNoMovieCredentials =
        QStringLiteral("Faltan las credenciales de esta lista.");

    // Live: playLive. A movie or a series: its detail page, with the item as its `item`.
    static QCoro::Task<> open(PageState* page, CatalogItem item, OpenContext context = {});
    static QCoro::Task<> playLive(PageState* page, CatalogItem item, OpenContext context = {});
    // With `fromStart` the stored position is set to 0 of 0 first, so the player offers
    // no resume.
    static QCoro::Task<> playMovie(PageState* page, CatalogItem item, bool fromStart = false);

    // Toggles the item's favourite on the catalog's background connection (the write may
    // wait for an import); answers whether it is a favourite now.
    static QCoro::Task<bool> toggleFavorite(CatalogItem item);

    // Pushes the player page with `request`; completes when it leaves.
    static QCoro::Task<> showPlayer(PlayerRequest request);

    // The player request of one episode, not pushed; none without the list's user name
    // and password.
    [[nodiscard]] static std::optional<PlayerRequest>
    episodePlayer(CatalogService& service, const Source& source,
                  const std::optional<SourceSecret>& secret, const CatalogItem& series,
                  const SeriesInfo& info, const Episode& episode);

    // The picker's groups for one list: the category of `categoryFor` (when given and not
    // empty), then favourites and recently watched channels of this list, each unless
    // `exceptId` names it.
    [[nodiscard]] static QList<ChannelGroup>
    pickerGroups(CatalogService& service, const Source& source,
                 const std::optional<SourceSecret>& secret,
                 const std::optional<CatalogItem>& categoryFor = std::nullopt,
                 const std::optional<QString>& exceptId = std::nullopt);

    // None when the list keeps no secret; the store's failures reach the caller.
    static QCoro::Task<std::optional<SourceSecret>> secretFor(CatalogService& service,
                                                              Source source);

    // The live channels of the item's category in list order, at most kCategoryLimit;
    // empty without a category.
    [[nodiscard]] static QList<CatalogItem> categoryOf(CatalogService& service,
                                                       const CatalogItem& item);
    // The name of the item's live category, "Esta categoría" when it has none.
    [[nodiscard]] static QString categoryName(CatalogService& service, const CatalogItem& item);

    [[nodiscard]] static ChannelEntry channelEntry(const Source& source, const CatalogItem& item,
                                                   const std::optional<SourceSecret>& secret);
    // "Serie · T1 · E2 · Título": what an episode plays under.
    [[nodiscard]] static QString episodeTitle(const CatalogItem& series, const Episode& episode);
    // "T1 · E3 · Título": the offer of the next episode.
    [[nodiscard]] static QString nextEpisodeLabel(const Episode& episode);

private:
    // What playing an item takes: its list, the list's secret and the item's address.
    struct Playable {
        CatalogService* service = nullptr;
        Source source;
        std::optional<SourceSecret> secret;
        QString url;
    };

    static QCoro::Task<> showPage(PageState* page, QString pageName, CatalogItem item);
    // None, having said why when the user should know, when the item cannot be played
    // or the page closed meanwhile.
    static QCoro::Task<std::optional<Playable>> playable(PageState* page, CatalogItem item,
                                                         QString noAddressText);
};

} // namespace lumivo
