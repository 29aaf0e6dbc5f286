#pragma once

#include "screens/classic/classic_poster_model.h"
#include "screens/classic/classic_services.h"
#include "screens/classic/server_selector_state.h"
#include "ui/page_state.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace lumivo {

class AccountMap;
class Timer;
class XtreamService;
struct PlayerRequest;

// The classic content home of one mode ("live", "vod" or "series"), straight from the
// account's Xtream servers: it picks the fastest server, reads its categories and the
// user's stored rows (favourite channels, watch later, continue watching), then the
// newest movies and series and the curated row of the mode. The server sheet measures
// the servers and loads from the one chosen; cards and tiles open the category, detail
// and player pages. Each load is a generation of its own: what an earlier server's
// load reads late is dropped, so the rows always belong to the server the chip names.
// A poster row may hold tens of thousands of titles (the Spanish series have no limit):
// the view reads each row through its model, which hands a card only what it shows.
class ClassicHomeState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The main menu's copy of the account map, taken when the page is made; the page's
    // own map (changed in place, handed on to the pages it opens) is `account`.
    Q_PROPERTY(QVariantMap config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(AccountMap* account READ account CONSTANT)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString currentServer READ currentServer NOTIFY serverChanged)
    Q_PROPERTY(QString serverLabel READ serverLabel NOTIFY serverChanged)
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY serverChanged)
    Q_PROPERTY(QVariantList liveCategories READ liveCategories NOTIFY categoriesChanged)
    Q_PROPERTY(QVariantList vodCategories READ vodCategories NOTIFY categoriesChanged)
    Q_PROPERTY(QVariantList seriesCategories READ seriesCategories NOTIFY categoriesChanged)
    Q_PROPERTY(QVariantList favorites READ favorites NOTIFY favoritesChanged)
    Q_PROPERTY(QVariantList footballChannels READ footballChannels NOTIFY curatedChanged)
    // The poster rows' cards.
    Q_PROPERTY(ClassicPosterModel* watchLaterMoviesPosters READ watchLaterMoviesPosters CONSTANT)
    Q_PROPERTY(ClassicPosterModel* watchLaterSeriesPosters READ watchLaterSeriesPosters CONSTANT)
    Q_PROPERTY(ClassicPosterModel* continueWatchingPosters READ continueWatchingPosters CONSTANT)
    Q_PROPERTY(ClassicPosterModel* latestMoviesPosters READ latestMoviesPosters CONSTANT)
    Q_PROPERTY(ClassicPosterModel* latestSeriesPosters READ latestSeriesPosters CONSTANT)
    Q_PROPERTY(ClassicPosterModel* yearMoviesPosters READ yearMoviesPosters CONSTANT)
    Q_PROPERTY(ClassicPosterModel* spanishSeriesPosters READ spanishSeriesPosters CONSTANT)
    // The clock of the app bar, and the year of the movies-of-the-year row.
    Q_PROPERTY(QString clockTime READ clockTime NOTIFY clockChanged)
    Q_PROPERTY(QString clockDate READ clockDate NOTIFY clockChanged)
    Q_PROPERTY(QString year READ year NOTIFY clockChanged)
    Q_PROPERTY(QString noServerText READ noServerText CONSTANT)
    // The server sheet while it is open.
    Q_PROPERTY(ServerSelectorState* serverSheet READ serverSheet NOTIFY serverSheetChanged)
    // The buffer dialog: open, its stored value read, that value (in MB).
    Q_PROPERTY(bool bufferDialogOpen READ bufferDialogOpen NOTIFY bufferChanged)
    Q_PROPERTY(bool bufferLoaded READ bufferLoaded NOTIFY bufferChanged)
    Q_PROPERTY(int bufferSize READ bufferSize NOTIFY bufferChanged)

public:
    static constexpr std::chrono::milliseconds kClockPeriod{1000};
    static inline const QString kConnecting = QStringLiteral("Conectando...");
    static inline const QString kNoServer = QStringLiteral("Sin servidor");
    static inline const QString kOneServer = QStringLiteral("Solo tienes un servidor configurado.");

    explicit ClassicHomeState(QObject* parent = nullptr);
    explicit ClassicHomeState(ClassicServices services, QObject* parent = nullptr);
    ~ClassicHomeState() override;

    [[nodiscard]] QVariantMap config() const;
    void setConfig(const QVariantMap& config);
    [[nodiscard]] AccountMap* account() const { return m_account; }
    [[nodiscard]] const QString& mode() const { return m_mode; }
    void setMode(const QString& mode);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const QString& currentServer() const { return m_currentServer; }
    [[nodiscard]] const QString& serverLabel() const { return m_serverLabel; }
    [[nodiscard]] bool hasServer() const { return !m_currentServer.trimmed().isEmpty(); }
    [[nodiscard]] const QVariantList& liveCategories() const { return m_liveCategories; }
    [[nodiscard]] const QVariantList& vodCategories() const { return m_vodCategories; }
    [[nodiscard]] const QVariantList& seriesCategories() const { return m_seriesCategories; }
    [[nodiscard]] const QVariantList& favorites() const { return m_favorites; }
    [[nodiscard]] const QVariantList& footballChannels() const { return m_footballChannels; }
    // The maps of the poster rows as they were read.
    [[nodiscard]] const QVariantList& watchLaterMovies() const { return m_watchLaterMovies.items; }
    [[nodiscard]] const QVariantList& watchLaterSeries() const { return m_watchLaterSeries.items; }
    [[nodiscard]] const QVariantList& continueWatching() const { return m_continueWatching.items; }
    [[nodiscard]] const QVariantList& latestMovies() const { return m_latestMovies.items; }
    [[nodiscard]] const QVariantList& latestSeries() const { return m_latestSeries.items; }
    [[nodiscard]] const QVariantList& yearMovies() const { return m_yearMovies.items; }
    [[nodiscard]] const QVariantList& spanishSeries() const { return m_spanishSeries.items; }
    [[nodiscard]] ClassicPosterModel* watchLaterMoviesPosters() const { return m_watchLaterMovies.model; }
    [[nodiscard]] ClassicPosterModel* watchLaterSeriesPosters() const { return m_watchLaterSeries.model; }
    [[nodiscard]] ClassicPosterModel* continueWatchingPosters() const { return m_continueWatching.model; }
    [[nodiscard]] ClassicPosterModel* latestMoviesPosters() const { return m_latestMovies.model; }
    [[nodiscard]] ClassicPosterModel* latestSeriesPosters() const { return m_latestSeries.model; }
    [[nodiscard]] ClassicPosterModel* yearMoviesPosters() const { return m_yearMovies.model; }
    [[nodiscard]] ClassicPosterModel* spanishSeriesPosters() const { return m_spanishSeries.model; }
    [[nodiscard]] QString clockTime() const;
    [[nodiscard]] QString clockDate() const;
    [[nodiscard]] QString year() const;
    [[nodiscard]] static QString noServerText();
    [[nodiscard]] ServerSelectorState* serverSheet() const { return m_serverSheet; }
    [[nodiscard]] bool bufferDialogOpen() const { return m_bufferOpen; }
    [[nodiscard]] bool bufferLoaded() const { return m_bufferSize.has_value(); }
    [[nodiscard]] int bufferSize() const { return int(m_bufferSize.value_or(0)); }

    // Chooses the server and starts the first load; the clock starts. Once; the page
    // calls it when it is complete.
    Q_INVOKABLE void start();
    // Everything of the page from one server (not awaited).
    Q_INVOKABLE void loadContentFrom(const QString& server);

    // The server chip: the sheet, or the snack when there is one server only.
    Q_INVOKABLE void openServerSelector();
    // A row of the sheet: it closes; another server than the one in use is loaded.
    Q_INVOKABLE void chooseServer(const QString& url);
    Q_INVOKABLE void closeServerSelector();

    // `kind`: "live", "vod" or "series"; a live category's page reloads the home when
    // it closes.
    Q_INVOKABLE void openCategory(const QString& kind, const QVariantMap& category);
    // A card of one of the poster rows opens its movie's or series' detail page.
    Q_INVOKABLE void openPoster(ClassicPosterModel* row, int index);
    // A football or a favourite tile plays its channel from the server in use.
    Q_INVOKABLE void playFootball(const QVariantMap& channel);
    Q_INVOKABLE void playFavorite(const QVariantMap& channel);
    // The favourites are read again when the manager closes.
    Q_INVOKABLE void openFavoritesManager();
    Q_INVOKABLE void openProfile();

    Q_INVOKABLE void openBufferDialog();
    // Stores the size, then closes the dialog.
    Q_INVOKABLE void chooseBuffer(int megabytes);
    Q_INVOKABLE void closeBufferDialog();

    // The picture of a card: a series' "cover", else its "stream_icon"; a movie's
    // "stream_icon"; empty when it has none.
    [[nodiscard]] static QString posterImage(const QVariantMap& item, bool series);
    // "name" trimmed, or "Sin Nombre" when it has none (category tiles, poster cards).
    [[nodiscard]] Q_INVOKABLE static QString displayName(const QVariantMap& item,
                                                         const QString& key);
    // The cards of a poster row: each item's id ("series_id" or "stream_id" as text),
    // its name as shown and as the detail page gets it, and its picture.
    [[nodiscard]] static std::vector<ClassicPoster> posters(const QVariantList& items,
                                                            bool series);

    // What a channel tile plays ("football" or "favorite") from `server` with the
    // account's credentials.
    [[nodiscard]] static PlayerRequest channelRequest(const QVariantMap& channel, bool favorite,
                                                      const QString& server,
                                                      const QVariantMap& account);

    QCoro::Task<> initAutoConnect();
    QCoro::Task<QString> findFastestServer(QStringList servers);
    QCoro::Task<> loadContent(QString server);

Q_SIGNALS:
    void configChanged();
    void modeChanged();
    void loadingChanged();
    void serverChanged();
    void categoriesChanged();
    void favoritesChanged();
    void curatedChanged();
    // A load has read everything, the newest and curated rows included.
    void loaded();
    void clockChanged();
    void serverSheetChanged();
    void bufferChanged();

protected:
    void onClosed() override;

private:
    // The maps of a poster row as read, with its cards.
    struct Posters {
        QVariantList items;
        std::vector<ClassicPoster> cards;
    };
    // A poster row of the page: its maps and the model that shows their cards.
    struct PosterRow {
        QVariantList items;
        ClassicPosterModel* model = nullptr;
        bool series = false;
    };
    struct Stored;
    [[nodiscard]] static Posters postersOf(QVariantList items, bool series);
    // Puts `read` in `row`; the cards are only replaced when they changed, so the card the
    // user came back to keeps the focus over a reload that reads the same.
    static void show(PosterRow& row, Posters read);
    QCoro::Task<QVariantList> readFavorites();
    QCoro::Task<Stored> readStoredRows();
    QCoro::Task<Posters> curatedPosters(std::shared_ptr<XtreamService> service,
                                        QVariantList vod, QVariantList series);
    QCoro::Task<QVariantList> footballRow(std::shared_ptr<XtreamService> service,
                                          QVariantList live);
    void openDetail(bool series, const ClassicPoster& poster);
    // The pages that this mode's tiles open get ready while the user looks at the rows,
    // so the first of each does not wait for its QML.
    void preparePages() const;
    QCoro::Task<> openPage(QString page, QVariantMap properties, bool reloadAfter,
                           bool favoritesAfter);
    QCoro::Task<> play(PlayerRequest request);
    QCoro::Task<> refreshFavorites();
    QCoro::Task<> readBuffer(quint64 opening);
    QCoro::Task<> storeBuffer(int megabytes);
    void setLoading(bool loading);
    void setServer(const QString& server, const QString& label);
    void showSnack(const QString& text);
    [[nodiscard]] QDateTime now() const;

    ClassicServices m_services;
    AccountMap* m_account;
    QString m_mode = QStringLiteral("live");
    bool m_loading = true;
    QString m_currentServer;
    QString m_serverLabel = kConnecting;
    QVariantList m_liveCategories, m_vodCategories, m_seriesCategories;
    QVariantList m_favorites;
    QVariantList m_footballChannels;
    PosterRow m_watchLaterMovies, m_watchLaterSeries, m_continueWatching;
    PosterRow m_latestMovies, m_latestSeries;
    PosterRow m_yearMovies, m_spanishSeries;
    std::unique_ptr<Timer> m_clock;
    QPointer<ServerSelectorState> m_serverSheet;
    bool m_bufferOpen = false;
    std::optional<qint64> m_bufferSize;
    quint64 m_bufferOpening = 0;
    bool m_started = false;
};

} // namespace lumivo
