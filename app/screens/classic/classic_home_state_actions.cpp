// What the content home's controls open: the server sheet, the category, detail,
// favourites and profile pages, the player and the buffer dialog.
#include "screens/classic/classic_home_state.h"

#include "api/xtream_urls.h"
#include "core/background.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/classic/account_map.h"
#include "screens/classic/home_rules.h"
#include "screens/classic/server_selector_state.h"
#include "screens/player/player_request.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"
#include "utils/preferences_service.h"

namespace lumivo {

namespace {

// The keys of the maps that the tiles and cards are built from, then the names shown when a map
// has none: "Sin Nombre" for categories and poster cards, "Canal" for the player's title.
const QString kName = QStringLiteral("name");
const QString kStreamId = QStringLiteral("stream_id");
const QString kSeriesId = QStringLiteral("series_id");
const QString kStreamIcon = QStringLiteral("stream_icon");
const QString kCover = QStringLiteral("cover");
const QString kCategoryId = QStringLiteral("category_id");
const QString kCategoryName = QStringLiteral("category_name");
const QString kNoName = QStringLiteral("Sin Nombre");
const QString kChannel = QStringLiteral("Canal");

// The page names handed to the Navigator. preparePages and the methods that open pages share them,
// so a page made ready is the one opened later.
const QString kLivePage = QStringLiteral("LiveChannelsScreen");
const QString kMoviesPage = QStringLiteral("MoviesScreen");
const QString kSeriesPage = QStringLiteral("SeriesScreen");
const QString kMovieDetailPage = QStringLiteral("MovieDetailScreen");
const QString kSeriesDetailPage = QStringLiteral("SeriesDetailScreen");
const QString kFavoritesPage = QStringLiteral("FavoritesManagerScreen");
const QString kProfilePage = QStringLiteral("ProfileScreen");

// The Spanish texts each launch gets with its task, naming the action the task carries out.
const QString kOpenFailed = QStringLiteral("Abrir una sección del inicio clásico");
const QString kPlayFailed = QStringLiteral("Reproducir un canal del inicio clásico");
const QString kBufferReadFailed = QStringLiteral("Leer el buffer de vídeo");
const QString kBufferSaveFailed = QStringLiteral("Guardar el buffer de vídeo");
const QString kMeasureFailed = QStringLiteral("Medir los servidores");

QString textOf(const QVariantMap& map, const QString& key) {
    return CredentialsUtils::stringForm(map.value(key));
}

// Only a missing or null entry counts as no value. A stored empty text is a value, so callers keep
// it and do not take their fallback.
bool hasValue(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return value.isValid() && !value.isNull();
}

} // namespace

void ClassicHomeState::openServerSelector() {
    // The sheet is held by a QPointer, so a sheet destroyed by other means reads as null here and
    // a new one can open.
    if (closed() || m_serverSheet)
        return;
    const QStringList servers = HomeRules::sheetServers(m_account->values());
    if (servers.size() < 2) {
        showSnack(kOneServer);
        return;
    }
    // The sheet is set and announced before the measuring starts, so the view already has it when
    // results come in. The page is its parent, which bounds its life if it is never closed by
    // hand.
    m_serverSheet = new ServerSelectorState(servers, m_currentServer, m_services, this);
    Q_EMIT serverSheetChanged();
    launch(m_serverSheet->pingAll(), kMeasureFailed);
}

void ClassicHomeState::closeServerSelector() {
    if (!m_serverSheet)
        return;
    // The member is cleared before close(), so a call that comes back here finds no sheet and
    // returns. The view is told next and lets go of the sheet, and deleteLater leaves the object
    // alive until control returns to the event loop, since the click being handled may come from
    // the sheet itself.
    ServerSelectorState* sheet = m_serverSheet;
    m_serverSheet = nullptr;
    sheet->close();
    Q_EMIT serverSheetChanged();
    sheet->deleteLater();
}

void ClassicHomeState::chooseServer(const QString& url) {
    // The sheet closes even when the server in use is picked again; only the load is skipped. The
    // addresses are compared as exact text.
    closeServerSelector();
    if (closed() || url == m_currentServer)
        return;
    loadContentFrom(url);
}

void ClassicHomeState::openCategory(const QString& kind, const QVariantMap& category) {
    const QString id = textOf(category, kCategoryId);
    const QString name = displayName(category, kCategoryName);
    // The same map object, not a copy: a server the home picks later is what they read.
    const QVariant map = QVariant::fromValue(m_account);
    // The live page takes the map under "account", the other pages under "credentials". A kind
    // that is neither "live" nor "series" opens the movies page.
    if (kind == u"live") {
        const QVariantMap properties{{QStringLiteral("account"), map},
                                     {QStringLiteral("categoryId"), id},
                                     {QStringLiteral("categoryName"), name}};
        launch(openPage(kLivePage, properties, true, false), kOpenFailed);
    } else {
        const QVariantMap properties{{QStringLiteral("credentials"), map},
                                     {QStringLiteral("categoryId"), id},
                                     {QStringLiteral("categoryName"), name}};
        const QString page = kind == u"series" ? kSeriesPage : kMoviesPage;
        launch(openPage(page, properties, false, false), kOpenFailed);
    }
}

// The view passes only the model, so the row is found by comparing pointers; the row then says
// whether its cards are series, which decides the detail page. An index without a card opens
// nothing.
void ClassicHomeState::openPoster(ClassicPosterModel* row, int index) {
    for (const PosterRow* shown : {&m_watchLaterMovies, &m_watchLaterSeries, &m_continueWatching,
                                   &m_latestMovies, &m_latestSeries, &m_yearMovies,
                                   &m_spanishSeries}) {
        if (shown->model != row)
            continue;
        if (const ClassicPoster* poster = row->at(index))
            openDetail(shown->series, *poster);
        return;
    }
}

void ClassicHomeState::openDetail(bool series, const ClassicPoster& poster) {
    // A card without a picture passes an invalid QVariant instead of an empty text, so the detail
    // page can tell that there is none.
    const QVariant image = poster.image.isEmpty() ? QVariant() : QVariant(poster.image);
    const QVariantMap properties{
        {QStringLiteral("credentials"), QVariant::fromValue(m_account)},
        {series ? QStringLiteral("seriesId") : QStringLiteral("streamId"), poster.id},
        {QStringLiteral("name"), poster.title},
        {series ? QStringLiteral("cover") : QStringLiteral("streamIcon"), image}};
    launch(openPage(series ? kSeriesDetailPage : kMovieDetailPage, properties, false, false),
           kOpenFailed);
}

void ClassicHomeState::preparePages() const {
    Navigator& navigator = Navigator::instance();
    if (m_mode == u"vod") {
        navigator.prepare(kMoviesPage);
        navigator.prepare(kMovieDetailPage);
    } else if (m_mode == u"series") {
        navigator.prepare(kSeriesPage);
        navigator.prepare(kSeriesDetailPage);
    } else {
        // The live page is also the one prepared for a mode that is neither "vod" nor "series".
        navigator.prepare(kLivePage);
    }
}

void ClassicHomeState::openFavoritesManager() {
    launch(openPage(kFavoritesPage, {}, false, true), kOpenFailed);
}

void ClassicHomeState::openProfile() {
    // The profile page gets the account's values as they are now, not the shared map object the
    // category and detail pages receive.
    launch(openPage(kProfilePage, {{QStringLiteral("accountData"), m_account->values()}}, false,
                    false),
           kOpenFailed);
}

// The arguments are taken by value because the coroutine outlives the call that starts it: it
// stays suspended for as long as the opened page is shown.
QCoro::Task<> ClassicHomeState::openPage(QString page, QVariantMap properties, bool reloadAfter,
                                  bool favoritesAfter) {
    if (closed())
        co_return;
    // The guard is taken before the wait, because this state may be gone when the opened page
    // closes; no member may be read after the wait until it has been checked.
    auto alive = guard();
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(std::move(page), std::move(properties));
    const std::optional<QVariant> left = co_await std::move(showing);
    // Without the page in this build nothing was shown, and nothing changed.
    if (!alive || !left)
        co_return;
    // The server is read after the page has closed, so the reload uses the one in use at that
    // moment, not the one from when the page opened.
    if (reloadAfter)
        loadContentFrom(m_currentServer);
    if (favoritesAfter) {
        QCoro::Task<> refreshing = refreshFavorites();
        co_await std::move(refreshing);
    }
}

QCoro::Task<> ClassicHomeState::refreshFavorites() {
    auto alive = guard();
    // The old favourites stay on screen until the new list has been read, then are replaced in one
    // step.
    QCoro::Task<QVariantList> reading = readFavorites();
    const QVariantList favorites = co_await std::move(reading);
    if (!alive)
        co_return;
    m_favorites = favorites;
    Q_EMIT favoritesChanged();
}

void ClassicHomeState::playFootball(const QVariantMap& channel) {
    // The request is built before the coroutine starts, so the server and credentials are those of
    // the moment of the tap.
    launch(play(channelRequest(channel, false, m_currentServer, m_account->values())),
           kPlayFailed);
}

void ClassicHomeState::playFavorite(const QVariantMap& channel) {
    launch(play(channelRequest(channel, true, m_currentServer, m_account->values())),
           kPlayFailed);
}

QCoro::Task<> ClassicHomeState::play(PlayerRequest request) {
    if (closed())
        co_return;
    QCoro::Task<> playing = CatalogActions::showPlayer(std::move(request));
    co_await std::move(playing);
}

// The two kinds of tile differ only in the title. A football name of blanks becomes "Canal", while
// a favourite stored with the same blanks keeps them and gets "Canal" only when its name is
// missing or null. A missing user or password goes into the address as empty text.
PlayerRequest ClassicHomeState::channelRequest(const QVariantMap& channel, bool favorite,
                                        const QString& server, const QVariantMap& account) {
    const QString id = textOf(channel, kStreamId);
    const QString user = CredentialsUtils::pickUser(account).value_or(QString());
    const QString pass = CredentialsUtils::pickPass(account).value_or(QString());
    QString title;
    if (favorite) {
        // A favourite keeps its name as it was stored, blanks and all.
        title = hasValue(channel, kName) ? textOf(channel, kName) : kChannel;
    } else {
        title = textOf(channel, kName).trimmed();
        if (title.isEmpty())
            title = kChannel;
    }
    PlayerRequest request;
    request.url = XtreamUrls::live(server, user, pass, id);
    request.title = title;
    request.streamId = id;
    request.isLive = true;
    request.credentials = account;
    return request;
}

QString ClassicHomeState::posterImage(const QVariantMap& item, bool series) {
    // A series falls back to "stream_icon" only when "cover" is missing or null; a cover stored as
    // empty text gives an empty picture.
    if (series && hasValue(item, kCover))
        return textOf(item, kCover).trimmed();
    return textOf(item, kStreamIcon).trimmed();
}

QString ClassicHomeState::displayName(const QVariantMap& item, const QString& key) {
    const QString name = textOf(item, key).trimmed();
    return name.isEmpty() ? kNoName : name;
}

// Makes exactly one card per item, in the same order, and reads nothing but its arguments and the
// constants above. An entry that is not a map turns into an empty one and still gets a card,
// titled "Sin Nombre".
std::vector<ClassicPoster> ClassicHomeState::posters(const QVariantList& items, bool series) {
    const QString& idKey = series ? kSeriesId : kStreamId;
    std::vector<ClassicPoster> cards;
    cards.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariantMap item = items.at(i).toMap();
        ClassicPoster card;
        // The position in the list leads from a card back to the map it was made from, so no item
        // may be skipped here.
        card.source = i;
        card.id = textOf(item, idKey);
        // The name stays untrimmed while the title is trimmed: " Dune " gives the name " Dune "
        // and the title "Dune".
        card.name = textOf(item, kName);
        card.title = displayName(item, kName);
        card.image = posterImage(item, series);
        cards.push_back(std::move(card));
    }
    return cards;
}

void ClassicHomeState::openBufferDialog() {
    if (closed() || m_bufferOpen)
        return;
    m_bufferOpen = true;
    // Without a size the dialog counts as not loaded, so it never shows the value of an earlier
    // opening while the new read runs.
    m_bufferSize.reset();
    Q_EMIT bufferChanged();
    // Each opening has its own number. If the dialog is opened (1), closed and opened again (2)
    // before the first read ends, that read returns with 1, differs from 2 and is dropped;
    // checking only that the dialog is open would let it through.
    launch(readBuffer(++m_bufferOpening), kBufferReadFailed);
}

void ClassicHomeState::closeBufferDialog() {
    if (!m_bufferOpen)
        return;
    m_bufferOpen = false;
    m_bufferSize.reset();
    Q_EMIT bufferChanged();
}

QCoro::Task<> ClassicHomeState::readBuffer(quint64 opening) {
    auto alive = guard();
    // The background work gets its own copy of the store and does not touch this object, which may
    // be destroyed while it runs.
    const PreferencesStore store = m_services.preferences;
    std::function<qint64()> read = [store] { return PreferencesService(store).getBufferSizeMB(); };
    QCoro::Task<qint64> reading = inBackground<qint64>(std::move(read));
    const qint64 size = co_await std::move(reading);
    if (!alive || !m_bufferOpen || opening != m_bufferOpening)
        co_return;
    m_bufferSize = size;
    Q_EMIT bufferChanged();
}

void ClassicHomeState::chooseBuffer(int megabytes) {
    // A choice is ignored until the stored size has been read, the same condition bufferLoaded
    // reports to the view.
    if (!m_bufferOpen || !m_bufferSize)
        return;
    launch(storeBuffer(megabytes), kBufferSaveFailed);
}

QCoro::Task<> ClassicHomeState::storeBuffer(int megabytes) {
    auto alive = guard();
    const PreferencesStore store = m_services.preferences;
    std::function<void()> write = [store, megabytes] {
        PreferencesService(store).setBufferSize(megabytes);
    };
    QCoro::Task<> writing = inBackground<void>(std::move(write));
    co_await std::move(writing);
    // The dialog closes only once the write is done. If the user has already closed it, the call
    // does nothing; the next opening reads the stored size again.
    if (alive)
        closeBufferDialog();
}

} // namespace lumivo
