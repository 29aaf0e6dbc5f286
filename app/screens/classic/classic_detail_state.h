#pragma once

#include "api/xtream_service.h"
#include "screens/classic/classic_playback.h"
#include "screens/classic/classic_services.h"
#include "screens/player/player_request.h"
#include "ui/page_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace lumivo {

// The cached extra details of one classic movie or series, kept in the preferences
// under "movie_meta_" or "series_meta_" and its id.
struct ClassicMetadata {
    QString overview;
    QString voteAverage;
    QString backdropPath;
    QString genres;

    // A text that is no JSON object counts as no entry; a field that is no text as absent.
    [[nodiscard]] static ClassicMetadata fromJson(const QString& text);
};

// The classic detail page of one movie or one series of the account's Xtream server
// (`series` tells which): the provider's details under the cached extras, the watch-
// later mark, the choice of HLS or the file and, for a series, its seasons. Playing
// checks the HLS address first and falls back to the file; the player keeps the
// position under "movie:" or "episode:" keys. The page loads once.
class ClassicDetailState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool series READ series WRITE setSeries NOTIFY changed)
    // The account map: a plain map, or the AccountMap object of the page that opened this.
    Q_PROPERTY(QVariant credentials READ credentials WRITE setCredentials NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // The picture used where the provider's details have none.
    Q_PROPERTY(QString image READ image WRITE setImage NOTIFY changed)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString titleLine READ titleLine NOTIFY changed)
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(QString rating READ rating NOTIFY changed)
    Q_PROPERTY(bool hasRating READ hasRating NOTIFY changed)
    Q_PROPERTY(QString genres READ genres NOTIFY changed)
    Q_PROPERTY(QString synopsis READ synopsis NOTIFY changed)
    Q_PROPERTY(QString poster READ poster NOTIFY changed)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY changed)
    Q_PROPERTY(bool inWatchLater READ inWatchLater NOTIFY changed)
    Q_PROPERTY(QString watchLaterLabel READ watchLaterLabel NOTIFY changed)
    Q_PROPERTY(QString selectedFormat READ selectedFormat NOTIFY changed)
    // A play under way (the HLS check): the play controls wait.
    Q_PROPERTY(bool resolving READ resolving NOTIFY changed)
    // [{key, count, episodes: [{text, thumbnail}]}], seasons in number order.
    Q_PROPERTY(QVariantList seasons READ seasons NOTIFY seasonsChanged)

public:
    static inline const QString kMovieMetaPrefix = QStringLiteral("movie_meta_");
    static inline const QString kSeriesMetaPrefix = QStringLiteral("series_meta_");
    static inline const QString kNoSynopsis = QStringLiteral("Sinopsis no disponible.");
    static inline const QString kPlayerPage = QStringLiteral("PlayerPage");

    struct Episode {
        QString seasonKey;
        QJsonObject fields;
    };
    struct Season {
        QString key;
        QList<Episode> episodes;
    };
    struct Account {
        QString server;
        QString user;
        QString pass;
    };

    explicit ClassicDetailState(QObject* parent = nullptr);
    explicit ClassicDetailState(ClassicServices services, QObject* parent = nullptr);
    ~ClassicDetailState() override;

    [[nodiscard]] bool series() const { return m_series; }
    void setSeries(bool series);
    [[nodiscard]] QVariant credentials() const { return m_credentials; }
    void setCredentials(const QVariant& credentials);
    [[nodiscard]] const QString& itemId() const { return m_id; }
    void setItemId(const QString& id);
    [[nodiscard]] const QString& name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] const QString& image() const { return m_image; }
    void setImage(const QString& image);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QString year() const;
    [[nodiscard]] QString titleLine() const;
    [[nodiscard]] QString barTitle() const;
    [[nodiscard]] QString rating() const;
    [[nodiscard]] bool hasRating() const { return rating() != QStringLiteral("N/A"); }
    [[nodiscard]] QString genres() const;
    [[nodiscard]] QString synopsis() const;
    [[nodiscard]] QString poster() const;
    [[nodiscard]] QString backdrop() const;
    [[nodiscard]] bool inWatchLater() const { return m_inWatchLater; }
    [[nodiscard]] QString watchLaterLabel() const;
    [[nodiscard]] const QString& selectedFormat() const { return m_format; }
    [[nodiscard]] bool resolving() const { return m_resolving; }
    [[nodiscard]] QVariantList seasons() const;
    [[nodiscard]] const QList<Season>& seasonList() const { return m_seasons; }
    [[nodiscard]] const QJsonObject& info() const { return m_info; }
    [[nodiscard]] const ClassicMetadata& metadata() const { return m_metadata; }

    // Once, when the page is first shown.
    Q_INVOKABLE void load();
    Q_INVOKABLE void toggleWatchLater();
    // Series: the chips' choice ("m3u8" or "mp4").
    Q_INVOKABLE void chooseFormat(const QString& format);
    // Movie: a panel's button: its format becomes the selected one and plays.
    Q_INVOKABLE void playMovie(const QString& format);
    Q_INVOKABLE void playEpisode(int season, int episode);

    // The seasons of a reply's "episodes" in number order (a key that is no whole
    // number counts as 0), each with its episodes in the provider's order.
    [[nodiscard]] static QList<Season> seasonsFrom(const QJsonValue& episodes);
    // "3. Title", "Title" without a number, "Episodio" without a title.
    [[nodiscard]] static QString episodeText(const QJsonObject& episode);
    // The series' name, " - S", the season key, ":E" and the episode's number.
    [[nodiscard]] static QString episodeTitle(const QString& name, const QString& seasonKey,
                                              const QJsonObject& episode);

Q_SIGNALS:
    void changed();
    // Once, when the load has ended.
    void loadingChanged();
    // Once, when the details are in: the season entries keep what the user opened.
    void seasonsChanged();

private:

    [[nodiscard]] QVariantMap credentialsMap() const;
    [[nodiscard]] QString metaKey() const;
    // The load's server, user and password, each taken from the map as given when the
    // normalised one had none.
    [[nodiscard]] Account playAccount() const;
    [[nodiscard]] QVariantMap watchLaterEntry() const;
    [[nodiscard]] PlayerRequest playerRequest(const ResolvedFormat& resolved, QString title,
                                              QString progressKey) const;
    [[nodiscard]] XtreamService client() const;
    void takeDetails(const QJsonObject& answer);
    [[nodiscard]] bool missingDetails() const;
    // The cache entry to write, when the answer found something.
    std::optional<QString> takeExtras(const QVariantMap& found);
    QCoro::Task<> loadTask();
    QCoro::Task<> fillFromExtras();
    QCoro::Task<> toggleTask();
    QCoro::Task<> playTask(QString requested, QString hlsUrl, QString fileUrl,
                           QString fileFormat, QString title, QString progressKey);

    ClassicServices m_services;
    bool m_series = false;
    QVariant m_credentials;
    QString m_id;
    QString m_name;
    QString m_image;

    bool m_started = false;
    bool m_loading = true;
    bool m_resolving = false;
    QVariantMap m_normalized;
    Account m_account;
    QJsonObject m_info;
    QList<Season> m_seasons;
    ClassicMetadata m_metadata;
    bool m_inWatchLater = false;
    QString m_format;
};

} // namespace lumivo
