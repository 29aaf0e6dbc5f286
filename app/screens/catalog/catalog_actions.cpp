/*
 * Turns a catalog item into a page on screen, and for playback first into a PlayerRequest. Live
 * channels and movies both go through playable(), which finds the list, its secret and the
 * address; a helper then builds the request and showPlayer() pushes it. These playback coroutines
 * take a page guard before their first wait and test it afterwards, because the page may close in
 * between. Catalog reads for a request happen directly on the calling thread, while writes go
 * through CatalogAsync.
 */
#include "screens/catalog/catalog_actions.h"

#include "api/xtream_urls.h"
#include "core/app_logger.h"
#include "data/catalog_playback.h"
#include "data/catalog_service.h"
#include "ui/catalog_async.h"
#include "ui/navigator.h"
#include "ui/page_state.h"
#include "ui/snackbar.h"

#include <QCoreApplication>

#include <chrono>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");
const QString kSeparator = QStringLiteral(" · ");
const QString kRequestKey = QStringLiteral("request");
const QString kItemKey = QStringLiteral("item");
const QString kMp4 = QStringLiteral("mp4");
const QString kMarkFailed = QStringLiteral("No se pudo anotar el canal visto");

QVariantMap pageProperties(const QString& key, const QVariant& value) {
    return {{key, value}};
}

// Empty parts are dropped before joining, so no separator is left dangling: "Serie", "T1 · E2" and
// an empty title give "Serie · T1 · E2".
QString joined(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(kSeparator);
}

// The history mark is a write: it goes to the catalog's background connection, and a
// failure (an import holding the write lock too long) costs only the mark.
QCoro::Task<> markWatchedTask(qint64 sourceId, QString extId) {
    std::function<void(CatalogSession&)> work = [sourceId, extId](CatalogSession& s) {
        s.viewing.markWatched(sourceId, extId);
    };
    // Nobody looks at this task's result, so exceptions end here as a warning; the second handler
    // takes those not derived from std::exception.
    try {
        co_await CatalogAsync::instance().run<void>(std::move(work));
    } catch (const std::exception& e) {
        AppLogger::warn(kMarkFailed, LogError(e), kChannel);
    } catch (...) {
        AppLogger::warn(kMarkFailed, LogError(), kChannel);
    }
}

// Starts the mark without waiting for it. The application object is the context, so the mark does
// not depend on the page that asked for it still being open.
void markWatched(qint64 sourceId, const QString& extId) {
    QCoro::connect(markWatchedTask(sourceId, extId), QCoreApplication::instance(), [] {});
}

// There is no wait inside: QCoro starts a task at once, so the catalog queries run on the calling
// thread before the task is handed back. The parameters are values because the coroutine frame
// must own them.
QCoro::Task<QList<ChannelGroup>> loadGroups(CatalogService* service, Source source,
                                            std::optional<SourceSecret> secret,
                                            std::optional<CatalogItem> categoryFor,
                                            QString exceptId) {
    QList<ChannelGroup> groups =
        CatalogActions::pickerGroups(*service, source, secret, categoryFor, exceptId);
    co_return groups;
}

QString contextLabelFor(const std::optional<QString>& contextId) {
    if (contextId == CatalogActions::kFavoritesId)
        return CatalogActions::kFavoritesLabel;
    if (contextId == CatalogActions::kRecentsId)
        return CatalogActions::kRecentsLabel;
    return CatalogActions::kThisCategory;
}

// Keeps one entry per item in the same order, so a position among the items is also the position
// among the entries; liveRequest() relies on that for its index.
QList<ChannelEntry> entriesOf(const Source& source, const QList<CatalogItem>& items,
                              const std::optional<SourceSecret>& secret) {
    QList<ChannelEntry> entries;
    entries.reserve(items.size());
    for (const CatalogItem& item : items)
        entries.append(CatalogActions::channelEntry(source, item, secret));
    return entries;
}

QList<CatalogItem> ofList(const QList<CatalogItem>& items, qint64 sourceId) {
    QList<CatalogItem> kept;
    for (const CatalogItem& item : items) {
        if (item.sourceId == sourceId)
            kept.append(item);
    }
    return kept;
}

// Chooses the zap list from the rows around the channel or, failing that, from its category. The
// rows, their label and their id are decided together, since the picker uses the id to leave out
// the group already being zapped through.
PlayerRequest liveRequest(CatalogService& catalog, const Source& source,
                          const std::optional<SourceSecret>& secret, const CatalogItem& item,
                          const QString& url, const OpenContext& context) {
    // The rows a channel is opened from may hold several lists (home's favourites and
    // recents), while every zap entry is built with this list's server and secret: a
    // channel of another list would play its id on this list's server. Only this list's
    // channels go in, as in the picker's groups.
    const QList<CatalogItem> ownContext = ofList(context.channelContext, item.sourceId);
    // A single row offers nothing to zap to, so it falls back to the category; with zapListAsGiven
    // one row is enough, but none still falls back. For example, three rows of which one belongs
    // to this list count as 1, so the category is used unless the flag is set.
    const bool givenContext =
        ownContext.size() >= 2 || (context.zapListAsGiven && !ownContext.isEmpty());
    QList<CatalogItem> zapItems;
    QString contextId = CatalogActions::kCategoryId;
    QString contextLabel = CatalogActions::kThisCategory;
    if (givenContext) {
        zapItems = ownContext;
        if (context.contextId)
            contextId = *context.contextId;
        contextLabel = contextLabelFor(context.contextId);
    } else {
        // The fallback keeps the "categoria" id even if the context named another, because the
        // rows no longer come from there. A channel whose category is absent or reads empty
        // becomes a list of one, so the zap list is never empty.
        zapItems = CatalogActions::categoryOf(catalog, item);
        if (zapItems.isEmpty())
            zapItems.append(item);
        else
            contextLabel = CatalogActions::categoryName(catalog, item);
    }
    // Rows are matched by catalog id and the first match wins; the index stays 0 when none
    // matches.
    int index = 0;
    for (qsizetype i = 0; i < zapItems.size(); ++i) {
        if (zapItems[i].id == item.id) {
            index = int(i);
            break;
        }
    }
    std::optional<QVariantMap> credentials;
    if (source.kind == SourceKind::xtream && secret)
        credentials = CatalogPlayback::legacyCredentials(source, *secret);
    // The picker shows the item's own category beside a context taken from elsewhere.
    std::optional<CatalogItem> categoryFor;
    if (givenContext && !context.zapListAsGiven)
        categoryFor = item;
    CatalogService* service = &catalog;
    const qint64 sourceId = item.sourceId;
    // Both callbacks can run after this function has returned, so they capture copies. The loader
    // is a plain lambda that passes its copies by value into loadGroups(), so the running task
    // does not read from the lambda object. Zapping reports only a stream id; the captured
    // sourceId completes it, as the entries share one list.
    return PlayerRequest{
        .url = url,
        .title = item.name,
        .streamId = item.extId,
        .isLive = true,
        .channels = entriesOf(source, zapItems, secret),
        .index = index,
        .credentials = std::move(credentials),
        .progressKey = std::nullopt,
        .headers = CatalogPlayback::headersFor(source, item),
        .nextUp = std::nullopt,
        .groupLoader =
            [service, source, secret, categoryFor, contextId] {
                return loadGroups(service, source, secret, categoryFor, contextId);
            },
        .contextLabel = contextLabel,
        .contextId = contextId,
        .onChannelChanged =
            [sourceId](const QString& streamId) { markWatched(sourceId, streamId); },
    };
}

PlayerRequest movieRequest(const Source& source, const CatalogItem& item, const QString& url,
                           const QString& key) {
    return PlayerRequest{
        .url = url,
        .title = item.name,
        .isLive = false,
        .progressKey = key,
        .headers = CatalogPlayback::headersFor(source, item),
        .contextLabel = CatalogActions::kThisCategory,
        .contextId = CatalogActions::kCategoryId,
    };
}

// Unlike the watched mark, a failure here is not caught: it travels through playMovie() to its
// caller, and the player is not opened.
QCoro::Task<> storeFromStart(QString key) {
    std::function<void(CatalogSession&)> work = [key](CatalogSession& s) {
        s.repo.saveProgress(key, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    };
    co_await CatalogAsync::instance().run<void>(std::move(work));
}

} // namespace

QCoro::Task<bool> CatalogActions::toggleFavorite(CatalogItem item) {
    const qint64 sourceId = item.sourceId;
    const ItemKind kind = item.kind;
    const QString extId = item.extId;
    std::function<bool(CatalogSession&)> work = [sourceId, kind, extId](CatalogSession& s) {
        return s.repo.toggleFavorite(sourceId, kind, extId);
    };
    QCoro::Task<bool> toggling = CatalogAsync::instance().run<bool>(std::move(work));
    const bool favorite = co_await std::move(toggling);
    co_return favorite;
}

QCoro::Task<> CatalogActions::showPlayer(PlayerRequest request) {
    const QVariantMap properties = pageProperties(kRequestKey, QVariant::fromValue(request));
    const QString page = kPlayerPage;
    co_await Navigator::instance().pushAndWait(page, properties);
}

QCoro::Task<> CatalogActions::open(PageState* page, CatalogItem item, OpenContext context) {
    switch (item.kind) {
    case ItemKind::live: {
        QCoro::Task<> playing = playLive(page, std::move(item), std::move(context));
        co_await std::move(playing);
        break;
    }
    case ItemKind::vod: {
        QCoro::Task<> showing = showPage(page, kMoviePage, std::move(item));
        co_await std::move(showing);
        break;
    }
    case ItemKind::series: {
        QCoro::Task<> showing = showPage(page, kSeriesPage, std::move(item));
        co_await std::move(showing);
        break;
    }
    }
}

QCoro::Task<> CatalogActions::showPage(PageState* page, QString pageName, CatalogItem item) {
    // One check before pushing is enough: the page is not touched after the wait, so no guard is
    // needed.
    if (!page || page->closed())
        co_return;
    const QVariantMap properties = pageProperties(kItemKey, QVariant::fromValue(item));
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(pageName, properties);
    co_await std::move(showing);
}

// Gathers what playback needs, checking the page on both sides of its one wait, the reading of the
// secret. Only a missing address tells the user why; a closed page or a deleted list ends in
// silence.
QCoro::Task<std::optional<CatalogActions::Playable>>
CatalogActions::playable(PageState* page, CatalogItem item, QString noAddressText) {
    if (!page || page->closed())
        co_return std::nullopt;
    // Must be taken before the wait: afterwards the page pointer may lead nowhere, and only the
    // guard can tell.
    auto guard = page->guard();
    CatalogService& catalog = CatalogService::instance();
    const std::optional<Source> source = catalog.repo().source(item.sourceId);
    if (!source)
        co_return std::nullopt;
    QCoro::Task<std::optional<SourceSecret>> reading = secretFor(catalog, *source);
    const std::optional<SourceSecret> secret = co_await std::move(reading);
    if (!guard)
        co_return std::nullopt;
    const std::optional<QString> url = CatalogPlayback::urlFor(*source, item, secret);
    if (!url) {
        Snackbar::instance().show(noAddressText);
        co_return std::nullopt;
    }
    Playable found;
    found.service = &catalog;
    found.source = *source;
    found.secret = secret;
    found.url = *url;
    co_return found;
}

QCoro::Task<> CatalogActions::playLive(PageState* page, CatalogItem item, OpenContext context) {
    // Checked here although playable() checks too, because page->guard() below already needs a
    // page.
    if (!page)
        co_return;
    auto guard = page->guard();
    QCoro::Task<std::optional<Playable>> finding = playable(page, item, kNoLiveCredentials);
    const std::optional<Playable> found = co_await std::move(finding);
    if (!found || !guard)
        co_return;
    // Marks the channel that was opened; channels reached later by zapping are marked through
    // onChannelChanged. The mark is not awaited, so playback does not wait for the write.
    markWatched(item.sourceId, item.extId);
    PlayerRequest request =
        liveRequest(*found->service, found->source, found->secret, item, found->url, context);
    QCoro::Task<> playing = showPlayer(std::move(request));
    co_await std::move(playing);
}

QCoro::Task<> CatalogActions::playMovie(PageState* page, CatalogItem item, bool fromStart) {
    if (!page)
        co_return;
    auto guard = page->guard();
    QCoro::Task<std::optional<Playable>> finding = playable(page, item, kNoMovieCredentials);
    const std::optional<Playable> found = co_await std::move(finding);
    if (!found || !guard)
        co_return;
    // MovieDetailState::viewingOf() reads under this same key, which is how the detail page finds
    // the position again after the player leaves.
    const QString key = ViewingRepository::vodKey(item.sourceId, item.extId);
    if (fromStart) {
        // Stored before the player reads it, so it opens at the beginning.
        QCoro::Task<> storing = storeFromStart(key);
        co_await std::move(storing);
        // The write was a further wait, so the page may have closed since the last test.
        if (!guard)
            co_return;
    }
    PlayerRequest request = movieRequest(found->source, item, found->url, key);
    QCoro::Task<> playing = showPlayer(std::move(request));
    co_await std::move(playing);
}

std::optional<PlayerRequest>
CatalogActions::episodePlayer(CatalogService& service, const Source& source,
                              const std::optional<SourceSecret>& secret, const CatalogItem& series,
                              const SeriesInfo& info, const Episode& episode) {
    if (!secret || !secret->u || !secret->p)
        return std::nullopt;
    // An extension that is absent or empty becomes "mp4".
    const QString extension =
        episode.containerExt && !episode.containerExt->isEmpty() ? *episode.containerExt : kMp4;
    std::optional<PlayerNextUp> nextUp;
    if (const std::optional<Episode> next = ViewingRepository::episodeAfter(info, episode)) {
        CatalogService* servicePtr = &service;
        // The next request is built only when the builder is called, and it then carries a builder
        // of its own, so the chain grows one episode at a time and ends when episodeAfter() finds
        // none. All but the service is captured by copy, because the arguments here are references
        // that may be gone by then.
        nextUp = PlayerNextUp{
            .label = nextEpisodeLabel(*next),
            .builder =
                [servicePtr, source, secret, series, info, next = *next] {
                    return episodePlayer(*servicePtr, source, secret, series, info, next);
                },
        };
    }
    // The address takes the episode's own id, not that of the series. Progress is keyed by the
    // episode as well, so each one keeps its own position.
    return PlayerRequest{
        .url = XtreamUrls::series(source.url, *secret->u, *secret->p, episode.extId, extension),
        .title = episodeTitle(series, episode),
        .isLive = false,
        .progressKey = ViewingRepository::episodeKey(episode.sourceId, episode.extId),
        .headers = source.headers(),
        .nextUp = std::move(nextUp),
        .contextLabel = kThisCategory,
        .contextId = kCategoryId,
    };
}

QList<ChannelGroup> CatalogActions::pickerGroups(CatalogService& service, const Source& source,
                                                 const std::optional<SourceSecret>& secret,
                                                 const std::optional<CatalogItem>& categoryFor,
                                                 const std::optional<QString>& exceptId) {
    const QList<CatalogItem> favorites =
        ofList(service.repo().favorites(ItemKind::live), source.id);
    const QList<CatalogItem> recents = ofList(service.viewing().recentlyWatched(), source.id);
    QList<ChannelGroup> groups;
    if (categoryFor) {
        const QList<CatalogItem> category = categoryOf(service, *categoryFor);
        // An empty category adds no group, while empty favourites or recents stay and bring along
        // a text for that case.
        if (!category.isEmpty())
            groups.append(ChannelGroup{kCategoryId, categoryName(service, *categoryFor),
                                       entriesOf(source, category, secret), std::nullopt});
    }
    // Without an exceptId both comparisons are true and both groups are added; "categoria" matches
    // neither, so it leaves both in as well.
    if (exceptId != kFavoritesId)
        groups.append(ChannelGroup{kFavoritesId, kFavoritesLabel,
                                   entriesOf(source, favorites, secret), kNoFavoritesText});
    if (exceptId != kRecentsId)
        groups.append(ChannelGroup{kRecentsId, kRecentsLabel, entriesOf(source, recents, secret),
                                   kNoRecentsText});
    return groups;
}

// The source is copied into the task, while the service is a reference and must outlive the read.
// An empty key counts as no key, so the store is not asked.
QCoro::Task<std::optional<SourceSecret>> CatalogActions::secretFor(CatalogService& service,
                                                                   Source source) {
    if (!source.credentialKey || source.credentialKey->isEmpty())
        co_return std::nullopt;
    QCoro::Task<std::optional<SourceSecret>> reading =
        service.secrets().read(*source.credentialKey);
    const std::optional<SourceSecret> secret = co_await std::move(reading);
    co_return secret;
}

QList<CatalogItem> CatalogActions::categoryOf(CatalogService& service, const CatalogItem& item) {
    if (!item.categoryExtId)
        return {};
    return service.repo().items(item.sourceId, ItemKind::live, item.categoryExtId, kCategoryLimit);
}

// Categories are searched by external id within the item's own list; an id that matches none gets
// the same fallback as a missing one.
QString CatalogActions::categoryName(CatalogService& service, const CatalogItem& item) {
    if (item.categoryExtId) {
        for (const Category& category : service.repo().categories(item.sourceId, ItemKind::live)) {
            if (category.extId == *item.categoryExtId)
                return category.name;
        }
    }
    return kThisCategory;
}

// The address may be absent: a channel without one still gets its entry, which keeps entriesOf()
// in step with its input.
ChannelEntry CatalogActions::channelEntry(const Source& source, const CatalogItem& item,
                                          const std::optional<SourceSecret>& secret) {
    return ChannelEntry{
        .streamId = item.extId,
        .name = item.name,
        .url = CatalogPlayback::urlFor(source, item, secret),
        .headers = CatalogPlayback::headersFor(source, item),
    };
}

QString CatalogActions::episodeTitle(const CatalogItem& series, const Episode& episode) {
    return joined({series.name, episode.label(), episode.title});
}

QString CatalogActions::nextEpisodeLabel(const Episode& episode) {
    return joined({episode.label(), episode.title});
}

} // namespace lumivo
