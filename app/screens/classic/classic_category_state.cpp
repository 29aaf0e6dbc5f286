/*
 * Loads one provider category once and shows it as a grid that can be searched, sorted and marked.
 * Orders are lists of positions in m_entries, and a poster's source leads on to its item in
 * m_list, so a search or a sort moves numbers and not entries. load() asks the server, shows the
 * first tiles, then reads the rest in the background; what the user searched or sorted meanwhile
 * is replayed over the whole list by takeRest. After a co_await the guard is checked before a
 * member is touched, because the page may be gone by then. The settings must be in place before
 * load().
 */
#include "screens/classic/classic_category_state.h"

#include "api/xtream_api_exception.h"
#include "api/xtream_service.h"
#include "screens/classic/account_map.h"
#include "screens/classic/classic_preferences.h"
#include "screens/classic/classic_titles.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"

#include <QJsonObject>

#include <algorithm>
#include <iterator>
#include <numeric>

namespace lumivo {

namespace {

const QString kStreamId = QStringLiteral("stream_id");
const QString kSeriesId = QStringLiteral("series_id");
const QString kName = QStringLiteral("name");
const QString kStreamIcon = QStringLiteral("stream_icon");
const QString kCover = QStringLiteral("cover");
const QString kDns = QStringLiteral("dns");
const QString kLoadWhat = QStringLiteral("Cargar la categoría");

// Ids and images are compared and shown as text, so every value read from a provider or
// preferences map passes through this one conversion.
QString textOf(const QVariant& value) {
    return CredentialsUtils::stringForm(value);
}

// The order in which the entries were read: a size of 3 gives 0, 1, 2, and a size of 0 gives an
// empty order.
std::vector<int> identity(size_t size) {
    std::vector<int> order(size);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

// The loaded entries, read off the UI thread: a large category takes a while.
struct Prepared {
    // The list travels with its entries, as each entry's source is a position in it. The two must
    // be replaced together.
    XtreamList list;
    // Shared and const, so the page and the tiles can hold the same entries. Adding to them means
    // building a new vector, as takeRest does.
    std::shared_ptr<const std::vector<ClassicPoster>> entries;
};

} // namespace

ClassicCategoryState::ClassicCategoryState(QObject* parent)
    : ClassicCategoryState(ClassicServices::current(), parent) {}

ClassicCategoryState::ClassicCategoryState(ClassicServices services, QObject* parent)
    : PageState(parent)
    , m_services(services.completed()) {}

ClassicCategoryState::~ClassicCategoryState() = default;

// Like the other settings, this is ignored once load() has started. The running tasks copy the
// kind at different moments, so a change halfway could read a movie list with the series keys.
void ClassicCategoryState::setSeries(bool series) {
    if (m_started || series == m_series)
        return;
    m_series = series;
    Q_EMIT settingsChanged();
}

// There is no comparison with the old value here, unlike in the other setters: setting the same
// account again still emits the signal.
void ClassicCategoryState::setCredentials(const QVariant& credentials) {
    if (m_started)
        return;
    m_credentials = credentials;
    Q_EMIT settingsChanged();
}

void ClassicCategoryState::setCategoryId(const QString& id) {
    if (m_started || id == m_categoryId)
        return;
    m_categoryId = id;
    Q_EMIT settingsChanged();
}

// The name also decides whether the watch-later row shows, through generalCategory, so that signal
// goes out too.
void ClassicCategoryState::setCategoryName(const QString& name) {
    if (m_started || name == m_categoryName)
        return;
    m_categoryName = name;
    Q_EMIT settingsChanged();
    Q_EMIT watchLaterChanged();
}

QVariantMap ClassicCategoryState::credentialsMap() const {
    return AccountMap::valuesOf(m_credentials);
}

// Only a refused account gets the text about the credentials; every other failure is told as a
// network error. Without a configured web domain, the sentence names the site in general words, so
// it never has a gap.
QString ClassicCategoryState::errorText(bool auth) {
    if (!auth)
        return kNetworkError;
    QString site = Texts::webDomain();
    if (site.isEmpty())
        site = QStringLiteral("la web de tu cuenta");
    return QStringLiteral("Tu usuario o contraseña de IPTV no son válidos en este servidor. "
                          "Revisa las credenciales en ") +
           site + QStringLiteral(" y vuelve a sincronizar.");
}

// m_started is never set back, so a second call does nothing, even after a failed load. It is set
// before the task is launched, which closes the settings before the task reads them.
void ClassicCategoryState::load() {
    if (m_started || closed())
        return;
    m_started = true;
    launch(loadTask(), kLoadWhat);
}

QCoro::Task<> ClassicCategoryState::loadTask() {
    auto guard = this->guard();
    // The normalized map is kept because detailProperties hands it to the detail page when the
    // account came as a plain map.
    m_normalized = CredentialsUtils::normalize(credentialsMap());
    const QString server = textOf(m_normalized.value(kDns));
    const QString user = CredentialsUtils::pickUser(m_normalized).value_or(QString());
    const QString pass = CredentialsUtils::pickPass(m_normalized).value_or(QString());
    // This object lives in the coroutine's frame, so it is still there while the request it
    // started is awaited.
    const XtreamService xtream(server, user, pass, XtreamService::kScreenTimeout,
                               XtreamService::kScreenMaxBytes, nullptr, m_services.xtreamLimits());
    const bool series = m_series;
    std::optional<XtreamList> reply;
    // Empty means that the server answered; otherwise it tells whether the failure was a refused
    // account. The handler only notes this, so that the guard is checked before any member is
    // written.
    std::optional<bool> refused;
    try {
        QCoro::Task<XtreamList> asking = series ? xtream.getSeriesByCategory(m_categoryId)
                                                : xtream.getMoviesByCategory(m_categoryId);
        reply = co_await std::move(asking);
    } catch (const XtreamApiException& failure) {
        refused = failure.isAuth();
    }
    if (!guard)
        co_return;
    if (refused) {
        m_loading = false;
        m_error = errorText(*refused);
        Q_EMIT stateChanged();
        Q_EMIT loadingChanged();
        Snackbar::instance().show(m_error);
        co_return;
    }
    // From here the reply has a value: a failure that left it empty has already returned through
    // the branch above.
    XtreamList list = std::move(*reply);
    // A long category shows its first tiles at once and reads the rest after them: the
    // tiles would otherwise wait for every entry of thousands.
    std::function<Prepared()> reading = [list, series]() {
        Prepared prepared;
        prepared.list = list;
        prepared.entries = std::make_shared<const std::vector<ClassicPoster>>(
            ClassicPoster::readFirst(list, series, kFirstTiles));
        return prepared;
    };
    // The watch-later list is read while the entries are: both are off the UI thread.
    QCoro::Task<Prepared> preparing = inBackground<Prepared>(std::move(reading));
    QCoro::Task<> marks = readWatchLater(guard);
    Prepared prepared = co_await std::move(preparing);
    if (!guard)
        co_return;
    co_await std::move(marks);
    if (!guard)
        co_return;
    m_list = std::move(prepared.list);
    m_entries = std::move(prepared.entries);
    // The model, the order and the entries have to agree before the signals go out: an order of
    // 200 positions needs 200 entries behind it.
    m_loadedOrder = identity(m_entries->size());
    m_resultShown = false;
    // With 5000 items and 200 entries read, this is false and readRest follows. When the first
    // read already covered the list, the sizes match and nothing more is read.
    m_complete = qsizetype(m_entries->size()) == m_list.size();
    m_tiles.setEntries(m_entries, m_loadedOrder);
    m_loading = false;
    Q_EMIT stateChanged();
    // takeWatchLater has already emitted this, but there were no tiles then and showWatchLater
    // answered false. It is sent again now that the count may be above zero.
    Q_EMIT watchLaterChanged();
    Q_EMIT loadingChanged();
    // The signals run connected code at once, and that code may close the page, so the guard is
    // checked again before m_complete is read.
    if (!guard || m_complete)
        co_return;
    co_await readRest(guard);
}

QCoro::Task<> ClassicCategoryState::readRest(Guard guard) {
    const XtreamList list = m_list;
    const bool series = m_series;
    // Reading goes on where the first entries ended: after 200 entries it starts at position 200.
    // The list, the kind and this start are copied into the lambda, which never touches the page.
    const qsizetype from = qsizetype(m_entries->size());
    std::function<std::vector<ClassicPoster>()> reading = [list, series, from]() {
        return ClassicPoster::readAll(list, series, from);
    };
    QCoro::Task<std::vector<ClassicPoster>> task =
        inBackground<std::vector<ClassicPoster>>(std::move(reading));
    std::vector<ClassicPoster> rest = co_await std::move(task);
    if (!guard)
        co_return;
    takeRest(std::move(rest));
}

// Searches and sorts made before the rest came in were made over the first tiles; the
// whole list shows as they would have left it.
void ClassicCategoryState::takeRest(std::vector<ClassicPoster> rest) {
    // The first entries are copied to the front and the rest are appended, so a position taken
    // before, such as 57, still means the same poster. They are copied, not moved, because the old
    // vector is const and shared with the tiles.
    auto all = std::make_shared<std::vector<ClassicPoster>>();
    all->reserve(m_entries->size() + rest.size());
    all->insert(all->end(), m_entries->begin(), m_entries->end());
    std::move(rest.begin(), rest.end(), std::back_inserter(*all));
    // The new entries must be in before sortOrder and filtered run. Both look positions up in
    // m_entries, and those of the rest lie past the end of the old vector.
    m_entries = std::move(all);
    m_complete = true;
    m_loadedOrder = identity(m_entries->size());
    if (!m_loadedSort.isEmpty())
        sortOrder(m_loadedOrder, m_loadedSort);
    std::vector<int> shown = m_loadedOrder;
    if (m_resultShown) {
        // The search runs over the order already sorted by m_loadedSort, and the result's own sort
        // comes last. This repeats the sequence in which the user's actions had their effect.
        shown = filtered(m_searchText.toLower());
        if (!m_resultSort.isEmpty())
            sortOrder(shown, m_resultSort);
    }
    m_tiles.extend(m_entries, std::move(shown));
    Q_EMIT watchLaterChanged();
}

QCoro::Task<> ClassicCategoryState::readWatchLater(Guard guard) {
    const bool series = m_series;
    std::function<QList<QVariantMap>(PreferencesService&)> reading =
        [series](PreferencesService& p) {
            return series ? p.getWatchLaterSeries() : p.getWatchLater();
        };
    QCoro::Task<QList<QVariantMap>> task =
        ClassicPreferences::run<QList<QVariantMap>>(std::move(reading));
    QList<QVariantMap> entries = co_await std::move(task);
    if (!guard)
        co_return;
    takeWatchLater(std::move(entries));
}

// Replaces the whole list and its ids together, so the marks on the tiles match the row. Entries
// without an id stay in the list but mark no tile.
void ClassicCategoryState::takeWatchLater(QList<QVariantMap> entries) {
    m_watchLater = std::move(entries);
    m_watchLaterIds.clear();
    const QString& idKey = m_series ? kSeriesId : kStreamId;
    for (const QVariantMap& entry : std::as_const(m_watchLater)) {
        const QString id = textOf(entry.value(idKey));
        if (!id.isEmpty())
            m_watchLaterIds.insert(id);
    }
    m_tiles.setMarked(m_watchLaterIds);
    Q_EMIT watchLaterChanged();
}

QVariantList ClassicCategoryState::watchLater() const {
    QVariantList out;
    for (const QVariantMap& entry : m_watchLater) {
        const QJsonObject item = QJsonObject::fromVariantMap(entry);
        // The title comes from detailProperties, so the row shows the same cleaned text that the
        // detail page receives on opening.
        const QVariantMap properties = detailProperties(item);
        QString image = textOf(entry.value(m_series ? kCover : kStreamIcon));
        if (m_series && image.isEmpty())
            image = textOf(entry.value(kStreamIcon));
        out.append(QVariantMap{{QStringLiteral("title"), properties.value(kName)},
                               {QStringLiteral("image"), image}});
    }
    return out;
}

// The two kinds follow different rules. A movie category is recognised by its name alone, in lower
// case and untrimmed: "Películas" matches. A series category matches by its id, where " ALL "
// becomes "all", or by the name "series".
bool ClassicCategoryState::generalCategory(bool series, const QString& categoryId,
                                           const QString& categoryName) {
    if (!series) {
        const QString name = categoryName.toLower();
        return name == QStringLiteral("peliculas") || name == QStringLiteral("películas");
    }
    const QString id = categoryId.trimmed().toLower();
    return id.isEmpty() || id == QStringLiteral("0") || id == QStringLiteral("-1") ||
           id == QStringLiteral("all") ||
           categoryName.trimmed().toLower() == QStringLiteral("series");
}

bool ClassicCategoryState::showWatchLater() const {
    return !m_watchLater.isEmpty() && m_tiles.count() > 0 &&
           generalCategory(m_series, m_categoryId, m_categoryName);
}

QList<QJsonObject> ClassicCategoryState::shownItems() const {
    QList<QJsonObject> out;
    // A row leads to a poster and the poster's source to the provider's item. The pointer is not
    // tested because the row stays below the count.
    for (int row = 0; row < m_tiles.count(); ++row)
        out.append(m_list.objectAt(m_tiles.at(row)->source));
    return out;
}

void ClassicCategoryState::openSearch() {
    if (closed() || m_loading || m_searching)
        return;
    m_searching = true;
    Q_EMIT searchChanged();
}

// Expects the query in lower case, as both texts it is compared with are. The result keeps the
// sequence of m_loadedOrder, so a search starts out sorted like the grid behind it.
std::vector<int> ClassicCategoryState::filtered(const QString& query) const {
    std::vector<int> out;
    for (const int i : m_loadedOrder) {
        const ClassicPoster& entry = (*m_entries)[size_t(i)];
        if (entry.lowerName.contains(query) || entry.lowerCleaned.contains(query))
            out.push_back(i);
    }
    return out;
}

void ClassicCategoryState::setQuery(const QString& text) {
    if (closed() || m_loading || !m_entries || text == m_searchText)
        return;
    m_searchText = text;
    // A sort of the result lasts only as long as its text. With the next keystroke the matches
    // come in the loaded order again.
    m_resultSort.clear();
    const QString query = text.toLower();
    if (query.isEmpty()) {
        m_resultShown = false;
        m_tiles.refreshRows(m_loadedOrder);
    } else {
        m_resultShown = true;
        m_tiles.refreshRows(filtered(query));
    }
    Q_EMIT searchChanged();
    Q_EMIT watchLaterChanged();
}

void ClassicCategoryState::closeSearch() {
    if (closed() || !m_searching)
        return;
    m_searching = false;
    m_searchText.clear();
    m_resultShown = false;
    m_resultSort.clear();
    // m_loadedOrder was left alone while the result showed, so the grid returns with the sort it
    // had before the search.
    if (m_entries)
        m_tiles.setOrder(m_loadedOrder);
    Q_EMIT searchChanged();
    Q_EMIT watchLaterChanged();
}

// Reorders positions only and needs each of them to be inside m_entries. An unknown key leaves the
// order as it was. Posters that compare equal may end in any sequence, as std::sort is not stable.
void ClassicCategoryState::sortOrder(std::vector<int>& order, const QString& key) const {
    const std::vector<ClassicPoster>& entries = *m_entries;
    const auto entry = [&entries](int i) -> const ClassicPoster& { return entries[size_t(i)]; };
    if (key == QStringLiteral("name_asc"))
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return entry(a).name < entry(b).name; });
    else if (key == QStringLiteral("name_desc"))
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return entry(b).name < entry(a).name; });
    else if (key == QStringLiteral("added_newest"))
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return entry(a).added > entry(b).added; });
    else if (key == QStringLiteral("added_oldest"))
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return entry(a).added < entry(b).added; });
}

void ClassicCategoryState::sortBy(const QString& key) {
    if (closed() || m_loading || m_series || !m_entries)
        return;
    m_sortKey = key;
    // With a result on screen only that result is sorted, and the loaded order waits unchanged for
    // closeSearch. Otherwise the loaded order itself is sorted, so later searches inherit it.
    if (m_resultShown) {
        m_resultSort = key;
        std::vector<int> result = m_tiles.order();
        sortOrder(result, key);
        m_tiles.setOrder(std::move(result));
    } else {
        m_loadedSort = key;
        sortOrder(m_loadedOrder, key);
        m_tiles.setOrder(m_loadedOrder);
    }
    Q_EMIT searchChanged();
}

QVariantMap ClassicCategoryState::detailProperties(const QJsonObject& item) const {
    // The content home's own account object goes on as it is; a plain map as the copy
    // read at the load.
    const QVariant credentials = AccountMap::isAccountMap(m_credentials)
                                     ? m_credentials
                                     : QVariant(m_normalized);
    // A missing or null name gets a general word for the kind, so the title never starts from
    // nothing.
    const QString name = item.contains(kName) && !item.value(kName).isNull()
                             ? ClassicTitles::field(item, kName)
                             : (m_series ? QStringLiteral("Serie") : QStringLiteral("Película"));
    const QString title = ClassicTitles::cleanAndFormatTitle(name, m_series);
    const QString icon = ClassicTitles::field(item, kStreamIcon);
    if (!m_series)
        return {{QStringLiteral("credentials"), credentials},
                {QStringLiteral("streamId"), ClassicTitles::field(item, kStreamId)},
                {kName, title},
                {QStringLiteral("streamIcon"), icon}};
    const QString cover = ClassicTitles::field(item, kCover);
    // A series without a cover shows its stream icon instead.
    return {{QStringLiteral("credentials"), credentials},
            {QStringLiteral("seriesId"), ClassicTitles::field(item, kSeriesId)},
            {kName, title},
            {QStringLiteral("cover"), cover.isEmpty() ? icon : cover}};
}

void ClassicCategoryState::openItem(const QJsonObject& item) {
    launch(openTask(m_series ? kDetailSeries : kDetailMovie, detailProperties(item)),
           QStringLiteral("Abrir el detalle"));
}

void ClassicCategoryState::openTile(int row) {
    // A row outside the grid is expected to give a null pointer, which the next test turns into no
    // action.
    const ClassicPoster* entry = m_tiles.at(row);
    if (closed() || !entry)
        return;
    openItem(m_list.objectAt(entry->source));
}

void ClassicCategoryState::openWatchLater(int index) {
    if (closed() || index < 0 || index >= m_watchLater.size())
        return;
    openItem(QJsonObject::fromVariantMap(m_watchLater.at(index)));
}

// The page and its arguments are taken by value: the coroutine goes on after its caller has
// returned, when references could point to nothing.
QCoro::Task<> ClassicCategoryState::openTask(QString page, QVariantMap properties) {
    // The detail pages change the watch-later list of their own; this page keeps what it
    // read until it is opened again.
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(page, properties);
    co_await std::move(showing);
}

void ClassicCategoryState::toggleWatchLater(int row) {
    const ClassicPoster* entry = m_tiles.at(row);
    if (closed() || !entry)
        return;
    launch(toggleTask(m_list.mapAt(entry->source)), QStringLiteral("Cambiar Ver más tarde"));
}

QCoro::Task<> ClassicCategoryState::toggleTask(QVariantMap item) {
    auto guard = this->guard();
    const bool series = m_series;
    // The change and the reading of the new list happen in one background step, so the list that
    // comes back already holds the change. The lambda carries copies and not the page, which may
    // close meanwhile.
    std::function<QList<QVariantMap>(PreferencesService&)> toggling =
        [series, item](PreferencesService& p) {
            if (series) {
                p.toggleWatchLaterSeries(item);
                return p.getWatchLaterSeries();
            }
            p.toggleWatchLater(item);
            return p.getWatchLater();
        };
    QCoro::Task<QList<QVariantMap>> task =
        ClassicPreferences::run<QList<QVariantMap>>(std::move(toggling));
    QList<QVariantMap> entries = co_await std::move(task);
    if (!guard)
        co_return;
    takeWatchLater(std::move(entries));
}

} // namespace lumivo
