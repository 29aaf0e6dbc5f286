// The live TV page's actions on a row: playing it in the player, the favourite toggle,
// the keys that reach a row and the focus on return from the player.
#include "screens/livetv/live_tv_state.h"

#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "playback/player_manager.h"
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

// The list manager takes the account map as its `accountData` (its import card reads it).
QVariantMap listsProperties(const QVariantMap& config) {
    return {{u"accountData"_s, config}};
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
    // The zap list is the page's loaded channels, also when only one is loaded.
    OpenContext context;
    context.zapListAsGiven = true;
    context.channelContext.reserve(m_channels.count());
    for (const LiveChannel& c : m_channels.channels())
        context.channelContext.append(c.item);
    launch(playTask(row.item, std::move(context)), u"Reproducción de canal"_s);
}

QCoro::Task<> LiveTvState::playTask(CatalogItem item, OpenContext context) {
    auto guard = this->guard();
    // The player opens every channel it starts (the first, those zapped to) through the
    // player manager; the last live one is the row to come back to.
    const QMetaObject::Connection following =
        connect(&PlayerManagerNotifier::instance(), &PlayerManagerNotifier::currentChanged, this,
                &LiveTvState::notePlaying);
    LiveOpener open = m_services.open;
    QCoro::Task<> playing = open(this, std::move(item), std::move(context));
    co_await std::move(playing);
    disconnect(following);
    if (!guard)
        co_return;
    restoreFocus();
}

void LiveTvState::notePlaying() {
    if (!PlayerManager::currentIsLive())
        return;
    if (const std::optional<QString> streamId = PlayerManager::currentStreamId())
        m_lastPlayedId = streamId;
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
    Snackbar::instance().show(favorite ? kAddedText : kRemovedText, Snackbar::kBriefTime);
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
