/*
 * Loads the favourite channels into a tile model and keeps the store in step as rows are moved or
 * removed. Each read and write is a coroutine that hands its job to ClassicPreferences and resumes
 * here to update the model. A move shows at once and is saved afterwards, with a reload if saving
 * fails; a removal is written first and leaves the screen only when that succeeds.
 */
#include "screens/classic/favorites_manager_state.h"

#include "screens/classic/classic_preferences.h"

namespace lumivo {

namespace {

const QString kSaveWhat = QStringLiteral("Guardar el orden de los favoritos");
const QString kLoadWhat = QStringLiteral("Cargar los favoritos");

} // namespace

FavoritesManagerState::FavoritesManagerState(QObject* parent)
    : PageState(parent)
    , m_favorites(new ChannelTileModel(this)) {}

FavoritesManagerState::~FavoritesManagerState() = default;

void FavoritesManagerState::start() {
    if (m_started)
        return;
    m_started = true;
    launch(load(), kLoadWhat);
}

QCoro::Task<> FavoritesManagerState::load() {
    // Taken before the wait and tested after it, since the page may be gone by then; members are
    // touched only while it holds.
    auto self = guard();
    std::function<QList<QVariantMap>(PreferencesService&)> reading = [](PreferencesService& p) {
        return p.getFavoriteChannels();
    };
    QCoro::Task<QList<QVariantMap>> read = ClassicPreferences::run<QList<QVariantMap>>(
        std::move(reading));
    QList<QVariantMap> stored;
    try {
        stored = co_await std::move(read);
    } catch (...) {
        if (self) {
            // Cleared on failure too, because move() and remove() do nothing while loading.
            m_loading = false;
            Q_EMIT loadingChanged();
        }
        throw;
    }
    if (!self)
        co_return;
    // The rows are filled before the signal, so whoever reacts to it finds them in place.
    m_favorites->reset(ChannelTile::fromMaps(stored));
    m_loading = false;
    Q_EMIT loadingChanged();
}

int FavoritesManagerState::dropTarget(int from, int to) {
    // `to` is a gap counted while the dragged row is still in the list. Dragging row 1 to gap 4
    // lands at 3, as taking the row out shifts the later ones up; dragging row 4 to gap 1 lands at
    // 1.
    return from < to ? to - 1 : to;
}

void FavoritesManagerState::drop(int from, int to) {
    move(from, dropTarget(from, to));
}

void FavoritesManagerState::move(int from, int to) {
    const int count = m_favorites->count();
    // Dropping a row into the gap just below it, such as drop(2, 3), arrives as from == to and
    // saves nothing.
    if (closed() || m_loading || from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    m_favorites->move(from, to);
    launch(save(), kSaveWhat);
}

QCoro::Task<> FavoritesManagerState::save() {
    auto self = guard();
    // The job carries its own copy of the list, so the worker thread never touches the model and
    // later moves do not change what this save writes.
    std::function<void(PreferencesService&)> writing = [list = m_favorites->maps()](
                                                           PreferencesService& p) {
        p.saveReorderedList(list);
    };
    QCoro::Task<> written = ClassicPreferences::run<void>(std::move(writing));
    try {
        co_await std::move(written);
    } catch (...) {
        // The rows go back to what is stored, so the screen never shows an order that
        // was not kept.
        if (self)
            launch(load(), kLoadWhat);
        throw;
    }
}

void FavoritesManagerState::remove(int row) {
    if (closed() || m_loading || row < 0 || row >= m_favorites->count())
        return;
    const ChannelTile& channel = m_favorites->rows().at(row);
    // A second press before the first is written would store the channel again.
    if (m_removing.contains(channel.id))
        return;
    m_removing.insert(channel.id);
    launch(removeFavorite(channel), QStringLiteral("Quitar el favorito"));
}

// The channel is taken by value: it must outlive the wait, during which its row in the model may
// move or disappear.
QCoro::Task<> FavoritesManagerState::removeFavorite(ChannelTile channel) {
    auto self = guard();
    std::function<void(PreferencesService&)> writing = [map = channel.map](PreferencesService& p) {
        p.toggleFavoriteChannel(map);
    };
    QCoro::Task<> written = ClassicPreferences::run<void>(std::move(writing));
    try {
        co_await std::move(written);
    } catch (...) {
        // The row is still shown after a failed write, and freeing its id lets the user try again.
        if (self)
            m_removing.remove(channel.id);
        throw;
    }
    if (!self)
        co_return;
    m_removing.remove(channel.id);
    // Found by id: a move may have come between.
    m_favorites->removeId(channel.id);
}

} // namespace lumivo
