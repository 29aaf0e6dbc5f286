// The live TV page's actions on a row: playing it in the player, the favourite toggle,
// the keys that reach a row and the focus on return from the player.
#include "screens/livetv/live_tv_state.h"

#include "data/catalog_playback.h"
#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "ui/catalog_async.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QPointer>

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QString kListsPage = u"LibraryScreen"_s;

bool isOkKey(int key) {
    return key == Qt::Key_Select || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isFavoriteKey(int key) {
    return key == Qt::Key_Menu || key == Qt::Key_F;
}

QVariantMap listsProperties(const QVariantMap& config) {
    return {{u"config"_s, config}};
}

} // namespace

void LiveTvState::rowBuilt(int index) {
    if (closed() || index < 0 || index >= m_channels.count())
        return;
    const LiveChannel& row = m_channels.at(index);
    if (!row.url)
        return;
    ChannelQualityService::Headers headers;
    for (const auto& [name, value] : row.headers)
        headers.insert(name, value);
    m_services.quality->request(*row.url, headers);
}

// --- Playing

void LiveTvState::play(int index) {
    if (closed() || !m_source || index < 0 || index >= m_channels.count())
        return;
    const LiveChannel& row = m_channels.at(index);
    if (!row.url) {
        Snackbar::instance().show(kNoCredentialsText);
        return;
    }
    m_lastPlayedId = row.item.extId;
    launch(playTask(playRequest(index)), u"Reproducción de canal"_s);
}

PlayerRequest LiveTvState::playRequest(int index) {
    const LiveChannel& row = m_channels.at(index);
    PlayerRequest request;
    request.url = *row.url;
    request.title = row.item.name;
    request.streamId = row.item.extId;
    request.isLive = true;
    request.channels.reserve(m_channels.count());
    for (const LiveChannel& c : m_channels.channels())
        request.channels.append(ChannelEntry{
            .streamId = c.item.extId, .name = c.item.name, .url = c.url, .headers = c.headers});
    request.index = index;
    if (m_source->kind == SourceKind::xtream && m_secret)
        request.credentials = CatalogPlayback::legacyCredentials(*m_source, *m_secret);
    request.headers = row.headers;
    request.contextLabel = u"Esta categoría"_s;
    request.contextId = u"categoria"_s;
    QPointer<LiveTvState> self(this);
    request.onChannelChanged = [self](const QString& streamId) {
        if (self && !self->closed())
            self->markWatched(streamId);
    };
    return request;
}

QCoro::Task<> LiveTvState::playTask(PlayerRequest request) {
    auto guard = this->guard();
    LivePlayer player = m_services.player;
    QCoro::Task<> playing = player(std::move(request));
    co_await playing;
    if (!guard)
        co_return;
    restoreFocus();
}

void LiveTvState::markWatched(const QString& streamId) {
    m_lastPlayedId = streamId;
    if (!m_source)
        return;
    const qint64 sourceId = m_source->id;
    auto task = [](qint64 sourceId, QString streamId) -> QCoro::Task<> {
        std::function<void(CatalogSession&)> work = [sourceId, streamId](CatalogSession& s) {
            s.viewing.markWatched(sourceId, streamId);
        };
        co_await CatalogAsync::instance().run<void>(work);
    };
    launch(task(sourceId, streamId), u"Historial de canales"_s);
}

void LiveTvState::restoreFocus() {
    if (!m_lastPlayedId)
        return;
    const int index = m_channels.indexOf(*m_lastPlayedId);
    if (index >= 0)
        Q_EMIT focusRowRequested(index);
}

// --- Favourites

void LiveTvState::toggleFavorite(int index) {
    if (closed() || index < 0 || index >= m_channels.count())
        return;
    launch(toggleFavoriteTask(m_channels.at(index).item), u"Favorito de canal"_s);
}

QCoro::Task<> LiveTvState::toggleFavoriteTask(CatalogItem item) {
    auto guard = this->guard();
    const qint64 sourceId = item.sourceId;
    const QString extId = item.extId;
    std::function<bool(CatalogSession&)> work = [sourceId, extId](CatalogSession& s) {
        return s.repo.toggleFavorite(sourceId, ItemKind::live, extId);
    };
    const bool favorite = co_await CatalogAsync::instance().run<bool>(work);
    if (!guard)
        co_return;
    Snackbar::instance().dismiss();
    Snackbar::instance().show(favorite ? kAddedText : kRemovedText);
    if (!m_source || m_source->id != sourceId)
        co_return;
    if (favorite)
        m_favorites.insert(extId);
    else
        m_favorites.remove(extId);
    if (m_category == LiveCategoryModel::kFavorites)
        selectCategory(LiveCategoryModel::kFavorites);
    else
        m_channels.setFavorite(extId, favorite);
}

// --- Keys

bool LiveTvState::keyPressed(int index, int key, bool autoRepeat) {
    if (isFavoriteKey(key)) {
        if (autoRepeat)
            return false;
        toggleFavorite(index);
        return true;
    }
    if (!isOkKey(key))
        return false;
    if (!autoRepeat) {
        m_okArmedIndex = index;
        m_okLongDone = false;
    } else if (m_okArmedIndex == index && !m_okLongDone) {
        // Held: the favourite toggles once, and the release plays nothing.
        m_okLongDone = true;
        toggleFavorite(index);
    }
    return true;
}

bool LiveTvState::keyReleased(int index, int key, bool autoRepeat) {
    if (!isOkKey(key))
        return false;
    // A held key repeats as release-and-press pairs: only the last release ends it.
    if (autoRepeat)
        return true;
    const std::optional<int> armed = m_okArmedIndex;
    const bool done = m_okLongDone;
    m_okArmedIndex.reset();
    m_okLongDone = false;
    if (armed == index && !done)
        play(index);
    return true;
}

// --- The way to the list manager

void LiveTvState::openLists() {
    if (closed())
        return;
    auto task = [](QPointer<LiveTvState> self, QVariantMap properties) -> QCoro::Task<> {
        const QString page = kListsPage;
        co_await Navigator::instance().pushAndWait(page, properties);
        if (!self || self->closed())
            co_return;
        self->afterLists();
    };
    launch(task(QPointer<LiveTvState>(this), listsProperties(m_config)), u"Mis listas"_s);
}

void LiveTvState::afterLists() {
    if (!m_service) {
        setPhase(Phase::Loading);
        openCatalog();
    } else if (!m_source && !m_pendingSource) {
        pickFirstSource();
    }
}

} // namespace lumivo
