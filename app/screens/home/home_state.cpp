/*
 * Keeps the home page's five rows in step with the catalog. start() opens the catalog and begins
 * to watch it; each notification, and each return from an opened item, leads through rebuild() to
 * readTask(), which reads a Snapshot on the catalog's side and hands it to apply(). There the
 * cards go to m_rows for the views and the items behind them to m_items, index for index, so that
 * open() finds the item of a clicked card. After each apply(), followFocus() finds the noted card
 * again by its key.
 */
#include "screens/home/home_state.h"

#include "core/account_server.h"
#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/shell/shell_state.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/navigator.h"

#include <algorithm>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");
const QString kReadWhat = QStringLiteral("Lectura de la página de inicio");
const QString kOpenWhat = QStringLiteral("Abrir elemento de inicio");
const QString kLinkWhat = QStringLiteral("Vinculación desde inicio");
// Compared with the status stored in a Source, not shown to the user, so it must not be translated
// with the texts around it.
const QString kError = QStringLiteral("error");
const QString kSeparator = QStringLiteral(" · ");
const QString kTimePattern = QStringLiteral("dd/MM HH:mm");

// What the linking page answers does not matter here: the lists it adds arrive as
// catalog notifications.
QCoro::Task<> showLinking() {
    const QString page = HomeState::kLinkPage;
    QCoro::Task<std::optional<QVariant>> showing = Navigator::instance().openAndWait(page);
    co_await std::move(showing);
}

} // namespace

HomeState::HomeState(QObject* parent)
    : PageState(parent) {
    // hasContent is worked out from the row counts but notifies through changed, so a row that
    // fills or empties has to pass its signal on.
    for (HomeRowModel& model : m_rows)
        connect(&model, &HomeRowModel::countChanged, this, &HomeState::changed);
}

HomeState::~HomeState() = default;

void HomeState::onClosed() {
    // From here on no catalog notification should start another read for a page that is closed.
    m_watch.stop();
}

void HomeState::setShell(ShellState* shell) {
    if (m_shell == shell)
        return;
    m_shell = shell;
    Q_EMIT shellChanged();
}

bool HomeState::linkingConfigured() {
    return !accountServer().trimmed().isEmpty();
}

void HomeState::start() {
    if (m_started || closed())
        return;
    // Set before the attempt, so a catalog that failed to open is not tried again by a second
    // start(). In that case ready stays false and failure holds the text to show.
    m_started = true;
    try {
        m_service = &CatalogService::instance();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("No se pudo abrir el catálogo"), LogError(e), kChannel);
        m_failure = errorText(e);
        Q_EMIT changed();
        return;
    }
    // Watching begins before the first read, so a change that comes in while that read is under
    // way leads to a new one instead of being missed.
    m_watch.watch(*m_service, this, [this] { rebuild(); });
    rebuild();
}

void HomeState::rebuild() {
    // m_service is null until start() has opened the catalog, so an earlier call does nothing.
    if (!m_service || closed())
        return;
    launch(readTask(), kReadWhat);
}

QCoro::Task<> HomeState::readTask() {
    // Comes before the guard and the check are taken, so that both belong to this read and an
    // older read still waiting finds itself superseded.
    nextGeneration();
    auto guard = generationGuard();
    std::function<bool()> superseded = supersededCheck();
    std::function<std::optional<Snapshot>(CatalogSession&)> work =
        [superseded](CatalogSession& s) -> std::optional<Snapshot> {
        // Asked when the work gets its turn: of several reads queued by a burst of notifications,
        // the outdated ones end here without a query. The closure holds only its own copy of the
        // check and touches no member of the page.
        if (superseded())
            return std::nullopt;
        Snapshot snapshot;
        snapshot.sources = s.repo.sources();
        snapshot.continueWatching = s.viewing.continueWatching();
        snapshot.favorites = s.repo.favorites(ItemKind::live);
        snapshot.recents = s.viewing.recentlyWatched();
        snapshot.movies = s.repo.recent(ItemKind::vod);
        snapshot.series = s.repo.recent(ItemKind::series);
        return snapshot;
    };
    QCoro::Task<std::optional<Snapshot>> reading =
        CatalogAsync::instance().run<std::optional<Snapshot>>(std::move(work));
    std::optional<Snapshot> snapshot = co_await std::move(reading);
    // The guard is tested before any member is used, since the page may have gone or a newer read
    // begun during the wait. An empty snapshot is a read that was skipped.
    if (!guard || !snapshot)
        co_return;
    apply(std::move(*snapshot));
}

HomeCard HomeState::continueCard(const ContinueEntry& entry) {
    HomeCard card;
    card.progress = entry.fraction();
    if (entry.episode) {
        const Episode& episode = *entry.episode;
        // The episode's id is added to the series' key, so two episodes of one series are two
        // cards, and moving on to the next episode replaces the card instead of editing it.
        card.key = keyOf(entry.item) + QStringLiteral(":ep:") + episode.extId;
        card.title = entry.item.name + kSeparator + episode.label();
        card.subtitle = episode.title;
        // An episode without an image, or with an empty one, borrows the logo of its series.
        card.imageUrl = episode.image && !episode.image->isEmpty() ? *episode.image
                                                                   : entry.item.logo.value_or(QString());
    } else {
        card.key = keyOf(entry.item);
        card.title = entry.item.name;
        card.imageUrl = entry.item.logo.value_or(QString());
    }
    return card;
}

HomeCard HomeState::channelCard(const CatalogItem& item) {
    // Subtitle stays empty and progress at its default of -1, which means no bar; posterCard()
    // builds on this.
    HomeCard card;
    card.key = keyOf(item);
    card.title = item.name;
    card.imageUrl = item.logo.value_or(QString());
    return card;
}

HomeCard HomeState::posterCard(const CatalogItem& item, bool withYear) {
    HomeCard card = channelCard(item);
    if (withYear && item.year)
        card.subtitle = QString::number(*item.year);
    return card;
}

QString HomeState::keyOf(const CatalogItem& item) {
    // Ids are joined with the source and the kind because two lists may use the same one. Source 3
    // and id 42 give "3:", the name of the kind, then ":42".
    return QString::number(item.sourceId) + u':' + itemKindName(item.kind) + u':' + item.extId;
}

void HomeState::apply(Snapshot snapshot) {
    m_sources = std::move(snapshot.sources);
    QList<CatalogItem> continueItems;
    QList<HomeCard> continueCards;
    for (const ContinueEntry& entry : snapshot.continueWatching) {
        // Kept in the same loop as the card, so both lists have the same order and length; open()
        // relies on that for every row.
        continueItems.append(entry.item);
        continueCards.append(continueCard(entry));
    }
    QList<HomeCard> cards[kRowCount];
    cards[Continue] = continueCards;
    for (const CatalogItem& item : snapshot.favorites)
        cards[Favorites].append(channelCard(item));
    for (const CatalogItem& item : snapshot.recents)
        cards[Recents].append(channelCard(item));
    for (const CatalogItem& item : snapshot.movies)
        cards[Movies].append(posterCard(item, true));
    for (const CatalogItem& item : snapshot.series)
        cards[Series].append(posterCard(item, false));
    // The items are put in place before the models change, because replaceAll() emits signals and
    // a handler that asks for an item should find the new ones.
    m_items[Continue] = std::move(continueItems);
    m_items[Favorites] = std::move(snapshot.favorites);
    m_items[Recents] = std::move(snapshot.recents);
    m_items[Movies] = std::move(snapshot.movies);
    m_items[Series] = std::move(snapshot.series);
    for (int row = 0; row < kRowCount; ++row)
        m_rows[row].replaceAll(cards[row]);
    m_loaded = true;
    Q_EMIT changed();
    // Taken once. Without lists it stays unset, so the first list added later still decides it;
    // with lists but no cards it is set to -1 and stays so.
    if (!m_startRow && hasLists()) {
        m_startRow = firstRow();
        Q_EMIT startRowChanged();
    }
    followFocus();
}

// Runs after the models have changed. When the focused row has become empty, the noted key and
// index are kept, so a later rebuild that brings cards back can still place the focus.
void HomeState::followFocus() {
    if (!m_focus)
        return;
    const HomeRowModel& model = m_rows[m_focus->row];
    int index = model.indexOf(m_focus->key);
    if (index < 0) {
        // Its item went: the card now at its place, else the row's last.
        if (model.count() == 0)
            return;
        // With the focus on index 4 of five cards, losing that card leaves four and gives min(4,
        // 3) = 3. The key is noted anew, so the next rebuild follows the card that took over.
        index = std::min(m_focus->index, model.count() - 1);
        m_focus->key = model.keyAt(index);
    }
    m_focus->index = index;
    Q_EMIT focusCardRequested(m_focus->row, index);
}

int HomeState::firstRow() const {
    for (int row = 0; row < kRowCount; ++row) {
        if (m_rows[row].count() > 0)
            return row;
    }
    return -1;
}

bool HomeState::refreshing() const {
    if (!m_service)
        return false;
    // The lists are those of the last read, but the phase is asked of the service at each call, so
    // it can change without m_sources changing.
    return std::any_of(m_sources.cbegin(), m_sources.cend(), [this](const Source& source) {
        return m_service->status(source.id).phase == RefreshPhase::running;
    });
}

QString HomeState::updatedAt() const {
    std::optional<QDateTime> newest;
    for (const Source& source : m_sources) {
        if (source.lastRefreshAt && (!newest || *source.lastRefreshAt > *newest))
            newest = source.lastRefreshAt;
    }
    // Shown in local time: 5 March, 9:07 gives "05/03 09:07".
    return newest ? newest->toLocalTime().toString(kTimePattern) : QString();
}

QString HomeState::failedTitle() const {
    QStringList names;
    for (const Source& source : m_sources) {
        if (source.lastStatus == kError)
            names.append(source.name);
    }
    return names.isEmpty() ? QString() : kFailedPrefix + names.join(QStringLiteral(", "));
}

QString HomeState::failedMessage() const {
    // Goes through the lists in the order failedTitle() does, so the error belongs to the first
    // name in that title.
    for (const Source& source : m_sources) {
        if (source.lastStatus == kError)
            return source.lastError.value_or(QString());
    }
    return {};
}

const CatalogItem& HomeState::itemAt(Row row, int index) const {
    return m_items[row].at(index);
}

void HomeState::open(int row, int index) {
    // m_opening drops a second press while an item is still open. The index is checked against
    // m_items, the list it is used on.
    if (!m_service || closed() || m_opening || row < 0 || row >= kRowCount || index < 0 ||
        index >= m_items[row].size())
        return;
    launch(openTask(m_items[row].at(index), Row(row)), kOpenWhat);
}

// The item is taken by value because a rebuild during the wait replaces m_items, and a reference
// into it would dangle.
QCoro::Task<> HomeState::openTask(CatalogItem item, Row row) {
    auto guard = this->guard();
    OpenContext context;
    // The whole row goes with a channel, so the player zaps through it.
    if (row == Favorites) {
        // A copy of the list as it is now; later rebuilds of the row do not change what the player
        // zaps through.
        context.channelContext = m_items[Favorites];
        context.contextId = CatalogActions::kFavoritesId;
    } else if (row == Recents) {
        context.channelContext = m_items[Recents];
        context.contextId = CatalogActions::kRecentsId;
    }
    m_opening = true;
    std::exception_ptr failure;
    try {
        QCoro::Task<> opening = CatalogActions::open(this, std::move(item), std::move(context));
        co_await std::move(opening);
    } catch (...) {
        // Held back so that a failed opening also clears m_opening and reads the rows again; it is
        // rethrown at the end for launch() to deal with.
        failure = std::current_exception();
    }
    // The page may have been destroyed while the item was open, so no member is touched before
    // this test.
    if (!guard)
        co_return;
    m_opening = false;
    // What was watched or changed there shows now.
    rebuild();
    if (failure)
        std::rethrow_exception(failure);
}

void HomeState::go(const QString& destination) {
    // m_shell is a QPointer and turns null when the shell is destroyed, so this also covers a
    // shell that went first.
    if (m_shell && !closed())
        m_shell->goTo(destination);
}

void HomeState::openLinking() {
    // Needs no open catalog, unlike open().
    if (closed())
        return;
    launch(showLinking(), kLinkWhat);
}

void HomeState::noteFocus(int row, int index) {
    if (row < 0 || row >= kRowCount || index < 0 || index >= m_rows[row].count())
        return;
    // The key is stored beside the index because the index alone would point at another card once
    // cards are inserted before it.
    m_focus = Focus{Row(row), index, m_rows[row].keyAt(index)};
}

void HomeState::clearFocus() {
    m_focus.reset();
}

} // namespace lumivo
