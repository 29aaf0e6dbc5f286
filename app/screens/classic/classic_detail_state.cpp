/*
 * Gathers what is known about one movie or series and plays it. load() runs once: it reads the
 * stored format, mark and cached texts, asks the account's server, and turns to the
 * extra-information service only when plot, rating or a series' genre is still missing. The text
 * getters then choose between the cached texts, the provider's details and what the page was
 * opened with. Playing builds two addresses, lets ClassicPlayback settle on one, stores that
 * format and opens the player. Coroutines check their guard after waiting and before they touch a
 * member again.
 */
#include "screens/classic/classic_detail_state.h"

#include "api/json_values.h"
#include "api/tmdb_service.h"
#include "api/xtream_seasons.h"
#include "api/xtream_service.h"
#include "api/xtream_urls.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/classic/account_map.h"
#include "screens/classic/classic_preferences.h"
#include "screens/classic/classic_titles.h"
#include "utils/credentials_utils.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace lumivo {

namespace {

const QString kInfo = QStringLiteral("info");
const QString kEpisodes = QStringLiteral("episodes");
const QString kStreamId = QStringLiteral("stream_id");
const QString kSeriesId = QStringLiteral("series_id");
const QString kName = QStringLiteral("name");
const QString kStreamIcon = QStringLiteral("stream_icon");
const QString kCover = QStringLiteral("cover");
const QString kMovieImage = QStringLiteral("movie_image");
const QString kM3u8 = QStringLiteral("m3u8");
const QString kMp4 = QStringLiteral("mp4");
const QString kStoreFormatWhat = QStringLiteral("Guardar el formato");

// The first non-blank of some texts; empty when all are blank.
QString firstFilled(std::initializer_list<QString> texts) {
    for (const QString& text : texts) {
        if (!ClassicTitles::isBlank(text))
            return text;
    }
    return {};
}

// A whole number read from a season key; 0 when it is none.
qint64 seasonNumber(const QString& key) {
    bool ok = false;
    // Spaces around the number are allowed: " 2 " gives 2. A key such as "Extras" gives 0 and so
    // sorts before season 1.
    const qint64 n = key.trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// A value the account lacks becomes an empty text. playAccount relies on this to know which fields
// it still has to fill.
ClassicDetailState::Account accountOf(const QVariantMap& normalized) {
    ClassicDetailState::Account account;
    account.server = CredentialsUtils::stringForm(normalized.value(QStringLiteral("dns")));
    account.user = CredentialsUtils::pickUser(normalized).value_or(QString());
    account.pass = CredentialsUtils::pickPass(normalized).value_or(QString());
    return account;
}

// Both sides are compared as text, so it does not matter how the stored entry holds its id.
bool listsId(const QList<QVariantMap>& entries, const QString& idKey, const QString& id) {
    return std::any_of(entries.begin(), entries.end(), [&](const QVariantMap& e) {
        return CredentialsUtils::stringForm(e.value(idKey)) == id;
    });
}

// What the page reads from the preferences when it opens.
struct Stored {
    QString format;
    bool inWatchLater = false;
    ClassicMetadata metadata;
};

// Returns a reader that runs later on the preferences side, so it captures copies and nothing of
// the page. One run brings the three values the page needs, which spares it two more waits.
std::function<Stored(PreferencesService&)> storedReader(bool series, QString id,
                                                        PreferencesStore store, QString key) {
    return [series, id, store, key](PreferencesService& p) {
        Stored stored;
        // Series have no remembered format of their own here and start with mp4.
        stored.format = series ? kMp4 : p.getLastMovieFormat();
        stored.inWatchLater = series ? listsId(p.getWatchLaterSeries(), kSeriesId, id)
                                     : listsId(p.getWatchLater(), kStreamId, id);
        stored.metadata = ClassicMetadata::fromJson(store.string(key).value_or(QString()));
        return stored;
    };
}

// The movie title the extra-information service is asked about.
QString searchTitle(QString name) {
    // The shortest match is removed each time, so text between two brackets survives. "Dune (2021)
    // [4K]" loses both groups and the trim leaves "Dune". The expressions are static, so they are
    // compiled once.
    static const QRegularExpression parens(QStringLiteral("\\(.*?\\)"));
    static const QRegularExpression brackets(QStringLiteral("\\[.*?\\]"));
    name.remove(parens).remove(brackets);
    return name.trimmed();
}

// Only text is accepted: a number or a null under the key reads as empty.
QString metaText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

ClassicMetadata ClassicMetadata::fromJson(const QString& text) {
    // An empty or broken cache entry does not parse to an object and gives empty fields, just as
    // if nothing had been cached. missingDetails then counts on the provider alone.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    return {metaText(object, QStringLiteral("overview")),
            metaText(object, QStringLiteral("vote_average")),
            metaText(object, QStringLiteral("backdrop_path")),
            metaText(object, QStringLiteral("genres"))};
}

ClassicDetailState::ClassicDetailState(QObject* parent)
    : ClassicDetailState(ClassicServices::current(), parent) {}

ClassicDetailState::ClassicDetailState(ClassicServices services, QObject* parent)
    : PageState(parent)
    , m_services(services.completed()) {}

ClassicDetailState::~ClassicDetailState() = default;

// The settings are closed once load() has started, because the kind and the id choose the request,
// the cache key and the preferences list, which must all speak of the same item.
void ClassicDetailState::setSeries(bool series) {
    if (m_started || series == m_series)
        return;
    m_series = series;
    Q_EMIT changed();
}

void ClassicDetailState::setCredentials(const QVariant& credentials) {
    if (m_started)
        return;
    m_credentials = credentials;
    Q_EMIT changed();
}

void ClassicDetailState::setItemId(const QString& id) {
    if (m_started || id == m_id)
        return;
    m_id = id;
    Q_EMIT changed();
}

void ClassicDetailState::setName(const QString& name) {
    if (m_started || name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void ClassicDetailState::setImage(const QString& image) {
    if (m_started || image == m_image)
        return;
    m_image = image;
    Q_EMIT changed();
}

QVariantMap ClassicDetailState::credentialsMap() const {
    return AccountMap::valuesOf(m_credentials);
}

// The prefix follows the kind, as a movie and a series can carry the same provider id.
QString ClassicDetailState::metaKey() const {
    return (m_series ? kSeriesMetaPrefix : kMovieMetaPrefix) + m_id;
}

void ClassicDetailState::load() {
    if (m_started || closed())
        return;
    m_started = true;
    launch(loadTask(), QStringLiteral("Cargar el detalle"));
}

QCoro::Task<> ClassicDetailState::loadTask() {
    auto guard = this->guard();
    // The account is worked out before anything else, as client() and the play addresses read
    // m_account.
    m_normalized = CredentialsUtils::normalize(credentialsMap());
    m_account = accountOf(m_normalized);

    const bool series = m_series;
    const QString id = m_id;
    // The stored values come first: missingDetails has to see the cached texts to decide whether
    // the extra service is needed.
    std::function<Stored(PreferencesService&)> reading =
        storedReader(series, id, m_services.preferences, metaKey());
    QCoro::Task<Stored> storedTask = ClassicPreferences::run<Stored>(std::move(reading));
    const Stored stored = co_await std::move(storedTask);
    if (!guard)
        co_return;
    m_format = stored.format;
    m_inWatchLater = stored.inWatchLater;
    m_metadata = stored.metadata;

    // Kept in a local so that the client outlives the request, which is still running while this
    // coroutine waits.
    const XtreamService xtream = client();
    QCoro::Task<QJsonObject> asking = series ? xtream.getSeriesInfo(id) : xtream.getMovieInfo(id);
    const QJsonObject answer = co_await std::move(asking);
    if (!guard)
        co_return;
    takeDetails(answer);

    // A movie whose plot comes from the provider and whose rating is in the cache skips this step,
    // and the page is ready sooner.
    if (missingDetails()) {
        QCoro::Task<> extras = fillFromExtras();
        co_await std::move(extras);
        if (!guard)
            co_return;
    }
    // The page counts as loading until the extras are in, so toggling and playing, which refuse
    // during a load, work with the final details.
    m_loading = false;
    Q_EMIT changed();
    Q_EMIT seasonsChanged();
    Q_EMIT loadingChanged();
}

// Builds a new client from m_account at each call, so it is of use only after loadTask has filled
// the account.
XtreamService ClassicDetailState::client() const {
    return XtreamService(m_account.server, m_account.user, m_account.pass,
                         XtreamService::kScreenTimeout, XtreamService::kScreenMaxBytes, nullptr,
                         m_services.xtreamLimits());
}

void ClassicDetailState::takeDetails(const QJsonObject& answer) {
    const QJsonValue info = answer.value(kInfo);
    // Anything but an object, such as an empty array, becomes an empty object. The getters can
    // then look up fields without testing first.
    m_info = info.isObject() ? info.toObject() : QJsonObject();
    if (m_series)
        m_seasons = seasonsFrom(answer.value(kEpisodes));
}

// A field is missing only when both the provider and the cache lack it. A rating of "N/A" counts
// as none, but with "7.1" in the cache nothing is missing. Genres matter only for series, as
// genres() shows none for a movie.
bool ClassicDetailState::missingDetails() const {
    const QString plot = ClassicTitles::field(m_info, QStringLiteral("plot"));
    const QString rating = ClassicTitles::field(m_info, QStringLiteral("rating")).trimmed();
    const bool missingPlot = ClassicTitles::isBlank(plot) && m_metadata.overview.isEmpty();
    const bool missingRating =
        (rating.isEmpty() || rating.compare(QStringLiteral("n/a"), Qt::CaseInsensitive) == 0) &&
        m_metadata.voteAverage.isEmpty();
    const bool missingGenre = m_series &&
                              ClassicTitles::field(m_info, QStringLiteral("genre")).isEmpty() &&
                              m_metadata.genres.isEmpty();
    return missingPlot || missingRating || missingGenre;
}

// Keeps what the extra-information service found: the page's cached texts and the
// cache entry (a movie's whole answer, a series' four fields).
std::optional<QString> ClassicDetailState::takeExtras(const QVariantMap& found) {
    // An answer that found nothing leaves the cached texts as they are and gives no entry to
    // store.
    if (found.value(QStringLiteral("found")).toString() != QStringLiteral("true"))
        return std::nullopt;
    const auto text = [&found](const char* key) {
        return CredentialsUtils::stringForm(found.value(QString::fromLatin1(key)));
    };
    m_metadata = ClassicMetadata{text("overview"), text("vote_average"), text("backdrop_path"),
                                 QString()};
    QJsonObject entry;
    if (m_series) {
        entry.insert(QStringLiteral("overview"), m_metadata.overview);
        entry.insert(QStringLiteral("vote_average"), m_metadata.voteAverage);
        entry.insert(QStringLiteral("backdrop_path"), m_metadata.backdropPath);
        entry.insert(QStringLiteral("genres"), m_metadata.genres);
    } else {
        entry = QJsonObject::fromVariantMap(found);
    }
    return QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
}

QCoro::Task<> ClassicDetailState::fillFromExtras() {
    auto guard = this->guard();
    TmdbService tmdb;
    // A movie is asked about without what stands in brackets in its name; a series is asked about
    // by its name as it is.
    QCoro::Task<QVariantMap> asking =
        m_series ? tmdb.getSeriesExtraInfo(m_name) : tmdb.getMovieExtraInfo(searchTitle(m_name));
    const QVariantMap found = co_await std::move(asking);
    if (!guard)
        co_return;
    const std::optional<QString> json = takeExtras(found);
    if (!json)
        co_return;
    // takeExtras has already updated the page's texts. What follows only keeps them for the next
    // opening, under the key storedReader looks up.
    const QString key = metaKey();
    const QString value = *json;
    const PreferencesStore store = m_services.preferences;
    std::function<bool(PreferencesService&)> writing = [store, key, value](PreferencesService&) {
        PreferencesStore(store).setString(key, value);
        return true;
    };
    QCoro::Task<bool> saving = ClassicPreferences::run<bool>(std::move(writing));
    co_await std::move(saving);
}

QList<ClassicDetailState::Season> ClassicDetailState::seasonsFrom(const QJsonValue& episodes) {
    QList<Season> seasons;
    // Elements that are not objects are dropped, while a season left without episodes stays in the
    // list with a count of 0. Each episode carries its season key, which playEpisode needs for the
    // title.
    for (const auto& [key, value] : seasonsOf(episodes)) {
        Season season{key, {}};
        for (const QJsonValue& element : value.toArray()) {
            if (element.isObject())
                season.episodes.append({key, element.toObject()});
        }
        seasons.append(std::move(season));
    }
    // Sorted by number and not by text, so "10" comes after "2". The sort is stable: seasons with
    // equal numbers, such as two keys that are no numbers, keep the sequence they came in.
    std::stable_sort(seasons.begin(), seasons.end(), [](const Season& a, const Season& b) {
        return seasonNumber(a.key) < seasonNumber(b.key);
    });
    return seasons;
}

// Number 3 with the title "Piloto" gives "3. Piloto"; without a number only the title remains, and
// without a title the word "Episodio" stands in.
QString ClassicDetailState::episodeText(const QJsonObject& episode) {
    const QJsonValue titleValue = episode.value(QStringLiteral("title"));
    const QString title = jsonText(titleValue).value_or(QStringLiteral("Episodio"));
    const QString number = ClassicTitles::field(episode, QStringLiteral("episode_num"));
    return number.isEmpty() ? title : number + QStringLiteral(". ") + title;
}

// The player's title: the name "Dark", season "1" and episode 3 give "Dark - S1:E3". The numbers
// are not padded with zeros.
QString ClassicDetailState::episodeTitle(const QString& name, const QString& seasonKey,
                                         const QJsonObject& episode) {
    return name + QStringLiteral(" - S") + seasonKey + QStringLiteral(":E") +
           ClassicTitles::field(episode, QStringLiteral("episode_num"));
}

// Seasons and episodes come out at the same positions as in m_seasons, with none skipped.
// playEpisode takes those positions back as its arguments, so a filter or a sort made here alone
// would play the wrong episode.
QVariantList ClassicDetailState::seasons() const {
    QVariantList out;
    for (const Season& season : m_seasons) {
        QVariantList episodes;
        for (const Episode& episode : season.episodes) {
            const QJsonObject details = episode.fields.value(kInfo).toObject();
            episodes.append(QVariantMap{
                {QStringLiteral("text"), episodeText(episode.fields)},
                {QStringLiteral("thumbnail"), ClassicTitles::field(details, kMovieImage)}});
        }
        out.append(QVariantMap{{QStringLiteral("key"), season.key},
                               {QStringLiteral("count"), season.episodes.size()},
                               {QStringLiteral("episodes"), episodes}});
    }
    return out;
}

QString ClassicDetailState::year() const {
    const auto fromDate = [](const QString& date) {
        // The first four characters count as the year: "2019-05-01" gives "2019". A shorter text
        // gives none.
        return date.size() >= 4 ? date.left(4) : QString();
    };
    if (!m_series) {
        // For a movie the year in its name wins over the release date; for a series, below, the
        // date wins and the name is the fallback.
        const QString inName = ClassicTitles::firstYear(m_name);
        return !inName.isEmpty()
                   ? inName
                   : fromDate(ClassicTitles::field(m_info, QStringLiteral("releasedate")));
    }
    // The key that is present decides, even when its value is empty. In that case the year comes
    // from the name and the other key is not tried.
    const QString dateKey = m_info.contains(QStringLiteral("releaseDate"))
                                ? QStringLiteral("releaseDate")
                                : QStringLiteral("release_date");
    const QString fromInfo = fromDate(ClassicTitles::field(m_info, dateKey));
    return !fromInfo.isEmpty() ? fromInfo : ClassicTitles::firstYear(m_name);
}

QString ClassicDetailState::titleLine() const {
    return ClassicTitles::titleLine(m_name, year());
}

QString ClassicDetailState::barTitle() const {
    return ClassicTitles::barTitle(m_name, year(),
                                   m_series ? QStringLiteral("Serie") : QStringLiteral("Pelicula"));
}

QString ClassicDetailState::rating() const {
    // The cached vote goes before the provider's rating; only an empty one gives way.
    const QString source = !m_metadata.voteAverage.isEmpty()
                               ? m_metadata.voteAverage
                               : ClassicTitles::field(m_info, QStringLiteral("rating"));
    return ClassicTitles::ratingText(source);
}

QString ClassicDetailState::genres() const {
    if (!m_series)
        return {};
    return !m_metadata.genres.isEmpty() ? m_metadata.genres
                                        : ClassicTitles::field(m_info, QStringLiteral("genre"));
}

// The cached overview goes first, then the provider's plot. Movies have one more fallback, the
// description. Blank texts are passed over, and when none is left the fixed text shows, so the
// result is never empty.
QString ClassicDetailState::synopsis() const {
    const QString plot = ClassicTitles::field(m_info, QStringLiteral("plot"));
    const QString text =
        m_series ? firstFilled({m_metadata.overview, plot})
                 : firstFilled({m_metadata.overview, plot,
                                ClassicTitles::field(m_info, QStringLiteral("description"))});
    return text.isEmpty() ? kNoSynopsis : text;
}

QString ClassicDetailState::poster() const {
    // The first field the details have decides; an empty one means the page's own image.
    const QStringList order = m_series ? QStringList{kCover, kMovieImage, kStreamIcon}
                                       : QStringList{kMovieImage, kCover, kStreamIcon};
    // The search stops at the first key present. A movie with a blank "movie_image" and a filled
    // "cover" therefore shows the page's own image and not the cover.
    for (const QString& key : order) {
        if (!m_info.contains(key))
            continue;
        const QString value = ClassicTitles::field(m_info, key);
        return ClassicTitles::isBlank(value) ? m_image : value;
    }
    return m_image;
}

QString ClassicDetailState::backdrop() const {
    if (!m_metadata.backdropPath.isEmpty())
        return m_metadata.backdropPath;
    const QJsonValue paths = m_info.value(QStringLiteral("backdrop_path"));
    // Only the first path of the list is tried. When it is blank, or the field is not a list, the
    // page's own image is used.
    if (paths.isArray() && !paths.toArray().isEmpty()) {
        const QString first = jsonTextOrEmpty(paths.toArray().at(0));
        if (!ClassicTitles::isBlank(first))
            return first;
    }
    return m_image;
}

QString ClassicDetailState::watchLaterLabel() const {
    const QString list = QStringLiteral("\"Ver más tarde\"");
    return (m_inWatchLater ? QStringLiteral("Quitar de ") : QStringLiteral("Añadir a ")) + list;
}

// The keys match what the lists are searched by: listsId looks for the same id key per kind. A
// series stores its picture under both image keys, so a reader of either finds it.
QVariantMap ClassicDetailState::watchLaterEntry() const {
    const QString picture = poster();
    if (m_series)
        return {{kSeriesId, m_id}, {kName, m_name}, {kCover, picture}, {kStreamIcon, picture}};
    return {{kStreamId, m_id}, {kName, m_name}, {kStreamIcon, picture}};
}

void ClassicDetailState::toggleWatchLater() {
    // During a load poster() could still change, and the stored entry would keep the earlier
    // picture.
    if (closed() || m_loading)
        return;
    launch(toggleTask(), QStringLiteral("Cambiar Ver más tarde"));
}

QCoro::Task<> ClassicDetailState::toggleTask() {
    auto guard = this->guard();
    const bool series = m_series;
    const QString id = m_id;
    const QVariantMap entry = watchLaterEntry();
    // The mark is read back from the list after the toggle, in the same run, and not simply
    // flipped. It then tells what is really stored, even if another page changed the list since
    // this one opened.
    std::function<bool(PreferencesService&)> toggling = [series, id,
                                                         entry](PreferencesService& p) {
        if (series)
            p.toggleWatchLaterSeries(entry);
        else
            p.toggleWatchLater(entry);
        return series ? listsId(p.getWatchLaterSeries(), kSeriesId, id)
                      : listsId(p.getWatchLater(), kStreamId, id);
    };
    QCoro::Task<bool> task = ClassicPreferences::run<bool>(std::move(toggling));
    const bool listed = co_await std::move(task);
    if (!guard)
        co_return;
    m_inWatchLater = listed;
    Q_EMIT changed();
}

// Changes the choice for this page only. It reaches the preferences through playTask, once
// something is played.
void ClassicDetailState::chooseFormat(const QString& format) {
    if (closed() || format == m_format)
        return;
    m_format = format;
    Q_EMIT changed();
}

// Starts from the load's account and fills only its empty fields from the map as given. A server
// that is already known is kept while a missing user is looked up again.
ClassicDetailState::Account ClassicDetailState::playAccount() const {
    const QVariantMap given = credentialsMap();
    Account account = m_account;
    if (account.server.isEmpty())
        account.server = CredentialsUtils::stringForm(given.value(QStringLiteral("dns")));
    if (account.user.isEmpty())
        account.user = CredentialsUtils::pickUser(given).value_or(QString());
    if (account.pass.isEmpty())
        account.pass = CredentialsUtils::pickPass(given).value_or(QString());
    return account;
}

void ClassicDetailState::playMovie(const QString& format) {
    // m_resolving turns away a second press while the first is still being resolved; without it
    // two players could open.
    if (closed() || m_loading || m_series || m_resolving)
        return;
    m_format = format;
    const Account a = playAccount();
    const QString hls = XtreamUrls::movie(a.server, a.user, a.pass, m_id, kM3u8);
    // Always the ".mp4" address, whatever the provider's container.
    const QString file = XtreamUrls::movie(a.server, a.user, a.pass, m_id, kMp4);
    m_resolving = true;
    Q_EMIT changed();
    // The prefix in the progress key keeps a movie and an episode with the same id from sharing
    // their progress.
    launch(playTask(format, hls, file, kMp4, m_name, QStringLiteral("movie:") + m_id),
           QStringLiteral("Reproducir la película"));
}

void ClassicDetailState::playEpisode(int season, int episode) {
    // The positions come from the view, so both are checked against m_seasons before use. The
    // season is tested first, as the episode's limit is read from it.
    if (closed() || m_loading || !m_series || m_resolving || season < 0 ||
        season >= m_seasons.size() || episode < 0 ||
        episode >= m_seasons.at(season).episodes.size())
        return;
    const Episode& chosen = m_seasons.at(season).episodes.at(episode);
    const QString id = ClassicTitles::field(chosen.fields, QStringLiteral("id"));
    // Left before m_resolving is set, so an episode without an id does not block the page for the
    // next one.
    if (id.isEmpty())
        return;
    // The file address uses the provider's own container and falls back to mp4 when none is named.
    // The same extension goes to playTask, so the format and the address agree.
    QString extension = ClassicTitles::field(chosen.fields, QStringLiteral("container_extension"));
    if (extension.isEmpty())
        extension = kMp4;
    // The episodes of the load's account, as the provider listed them for it.
    const Account& a = m_account;
    const QString hls = XtreamUrls::series(a.server, a.user, a.pass, id, kM3u8);
    const QString file = XtreamUrls::series(a.server, a.user, a.pass, id, extension);
    m_resolving = true;
    Q_EMIT changed();
    launch(playTask(m_format, hls, file, extension, episodeTitle(m_name, chosen.seasonKey, chosen.fields),
                    QStringLiteral("episode:") + id),
           QStringLiteral("Reproducir el episodio"));
}

PlayerRequest ClassicDetailState::playerRequest(const ResolvedFormat& resolved, QString title,
                                                QString progressKey) const {
    QVariantMap credentials = m_normalized;
    // Normally the map of the load is used; an empty one is normalized again from the page's
    // account.
    if (credentials.isEmpty())
        credentials = CredentialsUtils::normalize(credentialsMap());
    return PlayerRequest{
        .url = resolved.url,
        .title = std::move(title),
        .isLive = false,
        .credentials = std::move(credentials),
        .progressKey = std::move(progressKey),
        .contextLabel = CatalogActions::kThisCategory,
        .contextId = CatalogActions::kCategoryId,
    };
}

QCoro::Task<> ClassicDetailState::playTask(QString requested, QString hlsUrl, QString fileUrl,
                                           QString fileFormat, QString title,
                                           QString progressKey) {
    auto guard = this->guard();
    // Both addresses are handed over with the requested format, and the answer holds the one to
    // play together with its format, which may differ from the request.
    QCoro::Task<ResolvedFormat> resolving =
        ClassicPlayback::resolve(requested, hlsUrl, fileUrl, fileFormat, m_services.timers);
    const ResolvedFormat resolved = co_await std::move(resolving);
    const QString format = resolved.format;
    // The format that was settled on is stored, not the one asked for. storedReader offers it the
    // next time a movie page opens.
    std::function<bool(PreferencesService&)> storing = [format](PreferencesService& p) {
        p.setLastMovieFormat(format);
        return true;
    };
    QCoro::Task<bool> saving = ClassicPreferences::run<bool>(std::move(storing));
    try {
        co_await std::move(saving);
    } catch (const std::exception&) {
        // Not remembering the format is no reason not to play.
        ClassicServices::logFailure(kStoreFormatWhat, std::current_exception());
    }
    // The check stands after the saving, whether it worked or failed, because from here on members
    // are used. If the page has closed meanwhile, no player opens.
    if (!guard)
        co_return;
    // Released before the player is awaited. Otherwise the page would go on refusing to play for
    // as long as that wait lasts.
    m_resolving = false;
    Q_EMIT changed();
    PlayerRequest request = playerRequest(resolved, title, progressKey);
    QCoro::Task<> playing = CatalogActions::showPlayer(std::move(request));
    co_await std::move(playing);
}

} // namespace lumivo
