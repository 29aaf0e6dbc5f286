/*
 * Loads one live category straight from the account's server and runs the grid's search,
 * favourites, hiding and playback. loadData() reads the user's marks, fetches the list, decodes it
 * on worker threads and publishes it; m_all then holds the visible channels of the category and
 * m_shown the ones on screen. Searching filters m_all into m_shown without asking the server
 * again. Favourites and hiding are written to the preferences first and mirrored in the members
 * after that. The coroutines test a guard after waiting, because the page may be gone or a newer
 * load may have begun.
 */
#include "screens/classic/live_channels_state.h"

#include "api/xtream_service.h"
#include "core/background.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/classic/account_map.h"
#include "screens/classic/classic_preferences.h"
#include "screens/classic/classic_services.h"
#include "ui/error_text.h"
#include "ui/l10n/texts.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace lumivo {

namespace {

using namespace std::chrono_literals;

constexpr auto kSnackTime = 4s;

// Shared by start() and restore(), so the first load and the reload are reported under the same
// text.
const QString kLoadWhat = QStringLiteral("Cargar los canales");
const QString kDnsKey = QStringLiteral("dns");
const QString kStreamIdKey = QStringLiteral("stream_id");

// What a load reads from the preferences before it asks the server.
struct Marks {
    QSet<QString> favorites;
    QStringList hidden;
};

// A long list is decoded in a few slices at once on the thread pool: the grid waits for
// every channel (the search and the zap list need them all), and one thread took most of
// the time between a category's reply and its first tiles.
constexpr qsizetype kSliceAtLeast = 1024;
constexpr qsizetype kMostSlices = 4;

// The channels [from, to) of the reply that are not hidden, in order.
QList<ChannelTile> decodeVisible(const XtreamList& list, const QSet<QString>& hidden,
                                 qsizetype from, qsizetype to) {
    // Runs on a worker thread, so it uses nothing but its arguments. The range is half open, and
    // its length is the most tiles it can yield.
    QList<ChannelTile> tiles;
    tiles.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        // The tile is built before the hidden test because the test needs the id in the form
        // ChannelTile gives it.
        ChannelTile tile = ChannelTile::fromMap(list.mapAt(i));
        if (!hidden.contains(tile.id))
            tiles.append(std::move(tile));
    }
    return tiles;
}

} // namespace

LiveChannelsState::LiveChannelsState(QObject* parent)
    : PageState(parent)
    , m_shown(new ChannelTileModel(this)) {
    // countText() is computed from the model's count, so its notification has to follow the
    // model's.
    connect(m_shown, &ChannelTileModel::countChanged, this, &LiveChannelsState::shownChanged);
}

LiveChannelsState::~LiveChannelsState() = default;

void LiveChannelsState::setAccount(AccountMap* account) {
    if (m_account == account)
        return;
    m_account = account;
    Q_EMIT inputChanged();
}

// Unlike the other setters this one signals on each call, without comparing the old and new maps.
void LiveChannelsState::setAccountData(const QVariantMap& data) {
    m_accountData = data;
    Q_EMIT inputChanged();
}

void LiveChannelsState::setCategoryId(const QString& id) {
    if (m_categoryId == id)
        return;
    m_categoryId = id;
    Q_EMIT inputChanged();
}

void LiveChannelsState::setCategoryName(const QString& name) {
    if (m_categoryName == name)
        return;
    m_categoryName = name;
    Q_EMIT inputChanged();
}

QString LiveChannelsState::countText() const {
    return QString::number(m_shown->count()) + QStringLiteral(" Canales");
}

QString LiveChannelsState::authText() {
    QString site = Texts::webDomain();
    // Without a configured web domain the sentence still has to read well, so a general wording
    // takes the domain's place.
    if (site.isEmpty())
        site = QStringLiteral("la web de tu cuenta");
    return QStringLiteral("Tu usuario o contraseña de IPTV no son válidos en este servidor. "
                          "Revisa las credenciales en ") +
           site + QStringLiteral(" y vuelve a sincronizar.");
}

QList<ChannelTile> LiveChannelsState::filter(const QList<ChannelTile>& channels,
                                             const QString& query) {
    // Names are compared through the tile's stored lower-case form, so a keystroke lowers the
    // query once and not each name. The number is matched anywhere too: "12" finds channels 12,
    // 112 and 120.
    const QString q = query.toLower();
    if (q.isEmpty())
        return channels;
    QList<ChannelTile> out;
    for (const ChannelTile& channel : channels)
        if (channel.nameLower.contains(q) || channel.number.contains(q))
            out.append(channel);
    return out;
}

// A set account wins over the plain map. m_account is a QPointer, so it turns null if the
// AccountMap is destroyed, and the plain map is used from then on.
QVariantMap LiveChannelsState::sourceMap() const {
    return m_account ? m_account->values() : m_accountData;
}

// A second call from the page does nothing. A reload goes through restore(), which launches
// loadData() directly.
void LiveChannelsState::start() {
    if (m_started)
        return;
    m_started = true;
    launch(loadData(), kLoadWhat);
}

// Both values share one signal, so they are set together before it is sent and the page never sees
// a new state with the old error.
void LiveChannelsState::setLoading(bool loading, QString error) {
    if (m_loading == loading && m_errorText == error)
        return;
    m_loading = loading;
    m_errorText = std::move(error);
    Q_EMIT loadingChanged();
}

void LiveChannelsState::showChannels(QList<ChannelTile> rows) {
    m_shown->reset(std::move(rows));
}

// Publishes in a fixed order: marks, then channels, then the end of loading. Each wait is followed
// by a guard test before members are written, so an outdated load leaves the current one's data
// alone.
QCoro::Task<> LiveChannelsState::loadData() {
    // The new generation must begin before the guard is taken, so that the guard belongs to this
    // load and not to the one it replaces.
    nextGeneration();
    auto guard = generationGuard();
    setLoading(true, QString());

    // The credentials are kept in members because play() later builds the stream address from
    // them. They stay those of the load that filled the grid, even if the account input changes
    // afterwards.
    m_normalized = CredentialsUtils::normalize(sourceMap());
    m_server = CredentialsUtils::stringForm(m_normalized.value(kDnsKey));
    m_user = CredentialsUtils::pickUser(m_normalized).value_or(QString());
    m_pass = CredentialsUtils::pickPass(m_normalized).value_or(QString());
    const XtreamService service(m_server, m_user, m_pass, XtreamService::kScreenTimeout,
                                XtreamService::kScreenMaxBytes, nullptr,
                                ClassicServices::current().completed().xtreamLimits());
    // Copied before the first wait, as the property may be set to another category while the
    // preferences are read.
    const QString category = m_categoryId;

    try {
        std::function<Marks(PreferencesService&)> reading = [](PreferencesService& p) {
            Marks marks;
            for (const QVariantMap& favorite : p.getFavoriteChannels())
                marks.favorites.insert(
                    CredentialsUtils::stringForm(favorite.value(kStreamIdKey)));
            marks.hidden = p.getHidden();
            return marks;
        };
        QCoro::Task<Marks> marking = ClassicPreferences::run<Marks>(std::move(reading));
        const Marks marks = co_await std::move(marking);
        if (!guard)
            co_return;
        m_favoriteIds = marks.favorites;
        m_hiddenIds = marks.hidden;
        // The model knows the favourites before the new tiles arrive, so they need no second pass
        // to be marked.
        m_shown->setFavorites(m_favoriteIds);

        XtreamList reply;
        try {
            QCoro::Task<XtreamList> fetching = service.getLiveStreams(category);
            reply = co_await std::move(fetching);
        } catch (const XtreamApiException& e) {
            // A failure of an outdated load is dropped silently. Otherwise it would put an error
            // over the newer load's state.
            if (!guard)
                co_return;
            // Refused credentials get their own text because the user can correct them on the web
            // site; other service errors share the connection text. The rows already in the model
            // are not touched.
            const QString text = e.isAuth() ? authText() : kNetworkText;
            setLoading(false, text);
            Snackbar::instance().show(text);
            co_return;
        }
        if (!guard)
            co_return;
        // Decoding thousands of channels would hold the UI thread for a while.
        const QSet<QString> hidden(m_hiddenIds.cbegin(), m_hiddenIds.cend());
        const qsizetype size = reply.size();
        // One slice for each full 1024 channels, at least one and at most four: 500 channels give
        // 1 slice, 3000 give 2, and 5000 give 4. An empty reply also gets one slice, which
        // parts.front() below relies on.
        const qsizetype slices = std::clamp<qsizetype>(size / kSliceAtLeast, 1, kMostSlices);
        std::vector<QCoro::Task<QList<ChannelTile>>> decoding;
        decoding.reserve(size_t(slices));
        for (qsizetype slice = 0; slice < slices; ++slice) {
            // Each slice ends at the value where the next begins, so rounding loses or repeats no
            // channel: 3001 channels in 2 slices are 0 to 1500 and 1500 to 3001. The reply and the
            // hidden ids are captured by value, so the work does not refer to this coroutine's
            // locals.
            std::function<QList<ChannelTile>()> work = [reply, hidden, from = size * slice / slices,
                                                        to = size * (slice + 1) / slices] {
                return decodeVisible(reply, hidden, from, to);
            };
            decoding.push_back(inBackground<QList<ChannelTile>>(std::move(work)));
        }
        // Every slice is awaited before the page is looked at again: a slice left behind
        // would never hear of its end.
        std::vector<QList<ChannelTile>> parts;
        parts.reserve(decoding.size());
        for (QCoro::Task<QList<ChannelTile>>& slice : decoding) {
            // Awaited in the order they were started, not in the order they finish, which keeps
            // the server's channel order when the parts are joined.
            QList<ChannelTile> part = co_await std::move(slice);
            parts.push_back(std::move(part));
        }
        if (!guard)
            co_return;
        QList<ChannelTile> visible = std::move(parts.front());
        // The reply's size is an upper bound, as hidden channels are missing from the parts.
        // Reserving it avoids growing the list while joining.
        visible.reserve(size);
        for (size_t i = 1; i < parts.size(); ++i)
            visible.append(std::move(parts[i]));
        m_all = std::move(visible);
        // The rows go in before loading ends, so the page does not leave its loading state over an
        // empty or older grid.
        showChannels(m_all);
        setLoading(false, QString());
    } catch (...) {
        // Anything else: the page says so and launch() reports it.
        if (guard)
            setLoading(false, lumivo::errorText(std::current_exception()));
        throw;
    }
}

void LiveChannelsState::setSearchText(const QString& text) {
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchingChanged();
    // Always filters the complete list and not the rows on screen, so deleting a letter brings
    // channels back.
    m_shown->refreshRows(filter(m_all, m_searchText));
}

void LiveChannelsState::toggleSearch() {
    m_searching = !m_searching;
    // The text is cleared before the signal because searching and searchText share it: a closed
    // search is seen with an empty text at once.
    if (!m_searching)
        m_searchText.clear();
    Q_EMIT searchingChanged();
    if (!m_searching)
        showChannels(m_all);
}

void LiveChannelsState::play(int row) {
    // The row comes from the page and may be stale after a search or a removal, so it is checked
    // against the current count before it is used as an index.
    if (closed() || row < 0 || row >= m_shown->count())
        return;
    const ChannelTile& channel = m_shown->rows().at(row);
    // The zap list and the index both come from the rows on screen. In a filtered grid, row 2 is
    // therefore the third match, and zapping moves among the matches.
    PlayerRequest request{
        .url = XtreamUrls::live(m_server, m_user, m_pass, channel.id),
        .title = channel.name,
        .streamId = channel.id,
        .isLive = true,
        .channels = ChannelEntry::fromMaps(m_shown->maps()),
        .index = row,
        .credentials = m_normalized,
        .headers = {},
        .contextLabel = CatalogActions::kThisCategory,
        .contextId = CatalogActions::kCategoryId,
    };
    launch(CatalogActions::showPlayer(std::move(request)), QStringLiteral("Reproducir el canal"));
}

void LiveChannelsState::toggleFavorite(int row) {
    if (closed() || row < 0 || row >= m_shown->count())
        return;
    launch(toggleFavoriteOf(m_shown->rows().at(row)), QStringLiteral("Cambiar el favorito"));
}

// Takes the tile by value: the row it came from may be moved, filtered out or replaced while the
// preferences are written.
QCoro::Task<> LiveChannelsState::toggleFavoriteOf(ChannelTile channel) {
    auto self = guard();
    std::function<void(PreferencesService&)> writing = [map = channel.map](PreferencesService& p) {
        p.toggleFavoriteChannel(map);
    };
    QCoro::Task<> written = ClassicPreferences::run<void>(std::move(writing));
    co_await std::move(written);
    if (!self)
        co_return;
    // remove() tells whether the id was there, so one call covers both directions: a present id is
    // taken out, an absent one is added. This runs after the write, so a failed write leaves the
    // star as it was.
    if (!m_favoriteIds.remove(channel.id))
        m_favoriteIds.insert(channel.id);
    m_shown->setFavorites(m_favoriteIds);
}

void LiveChannelsState::hideChannel(int row) {
    if (closed() || row < 0 || row >= m_shown->count())
        return;
    launch(hide(m_shown->rows().at(row).id), QStringLiteral("Ocultar el canal"));
}

// Works by id and not by row, since the row can change during the write. If the write throws, the
// channel stays in the grid.
QCoro::Task<> LiveChannelsState::hide(QString id) {
    auto self = guard();
    std::function<void(PreferencesService&)> writing = [id](PreferencesService& p) {
        p.hideChannel(id);
    };
    QCoro::Task<> written = ClassicPreferences::run<void>(std::move(writing));
    co_await std::move(written);
    if (!self)
        co_return;
    if (!m_hiddenIds.contains(id))
        m_hiddenIds.append(id);
    // The complete list must lose the channel too, or the next search or the closing of the search
    // field would bring it back.
    m_all.removeIf([&id](const ChannelTile& channel) { return channel.id == id; });
    // The position is looked up again after the wait and before the removal, when the model can
    // still find the id. It is negative if a search has meanwhile filtered the channel out; then
    // no tile left the grid and the focus stays.
    const int row = m_shown->indexOf(id);
    m_shown->removeId(id);
    if (row >= 0)
        Q_EMIT channelHidden(row);
    Snackbar::instance().show(kHiddenText, kSnackTime);
}

void LiveChannelsState::restoreChannels() {
    if (closed())
        return;
    launch(restore(), QStringLiteral("Restaurar los canales"));
}

QCoro::Task<> LiveChannelsState::restore() {
    auto self = guard();
    std::function<void(PreferencesService&)> writing = [](PreferencesService& p) {
        p.restoreAllChannels();
    };
    QCoro::Task<> written = ClassicPreferences::run<void>(std::move(writing));
    co_await std::move(written);
    if (!self)
        co_return;
    // loadData() reads the hidden ids again from the preferences. Clearing them here keeps
    // hiddenIds() right until that read is done.
    m_hiddenIds.clear();
    setLoading(true, QString());
    // The reload is launched on its own and not awaited, so the confirmation below appears without
    // waiting for the server.
    launch(loadData(), kLoadWhat);
    Snackbar::instance().show(kRestoredText, kSnackTime);
}

} // namespace lumivo
