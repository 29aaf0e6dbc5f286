#pragma once

#include "data/db/viewing_repository.h"
#include "data/sources/source_credentials.h"
#include "domain/catalog.h"
#include "screens/catalog/episode_model.h"
#include "ui/page_state.h"
#include "ui/theme/choice_model.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

class CatalogService;

// The state of the series page: the stored copy of the series' seasons and episodes at
// once, a fresh one from the provider when the copy is older than 12 hours (Xtream lists
// only), stored again on the catalog's background connection, and what the user watched
// of it, read again after every return from the player. A copy on screen is never
// replaced by a failed or empty answer.
class SeriesDetailState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The series' CatalogItem, as the catalog actions push the page with it.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItem NOTIFY changed)
    // The catalog can be read; until then the page shows only a spinner.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The catalog could not be opened: what to say instead of the page.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString facts READ facts NOTIFY changed)
    Q_PROPERTY(QString cover READ cover NOTIFY changed)
    // There are seasons and episodes to show (a stored copy or the provider's).
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
    // Empty: the provider gave none (the page says so when it has the details).
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    // Why there is nothing to show; empty while the provider is still asked.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(ChoiceModel* seasons READ seasons CONSTANT)
    // The season listed, -1 for none.
    Q_PROPERTY(int season READ season NOTIFY changed)
    Q_PROPERTY(EpisodeModel* episodes READ episodes CONSTANT)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    // "T1 · E2" of the next episode to watch.
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY changed)
    // The next episode was started: the button says resume.
    Q_PROPERTY(bool nextStarted READ nextStarted NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    // An episode is being opened or played (the buttons take no second one).
    Q_PROPERTY(bool playing READ playing NOTIFY changed)

public:
    // A stored copy younger than this is shown without asking the provider.
    static constexpr std::chrono::hours kFreshFor{12};

    static inline const QString kNoM3uSeasons =
        QStringLiteral("Las listas M3U no incluyen la estructura de temporadas.");
    static inline const QString kNoCredentials =
        QStringLiteral("No hay credenciales para consultar esta serie.");
    static inline const QString kNoEpisodes =
        QStringLiteral("El proveedor no devolvió los episodios de esta serie.");
    static inline const QString kNoPlayCredentials =
        QStringLiteral("Faltan las credenciales de esta lista.");

    explicit SeriesDetailState(QObject* parent = nullptr);
    ~SeriesDetailState() override;

    [[nodiscard]] QVariant itemValue() const;
    void setItem(const QVariant& item);
    [[nodiscard]] const CatalogItem& item() const { return m_item; }

    // Shows the stored copy and asks the provider when it is not fresh; once.
    Q_INVOKABLE void load();

    [[nodiscard]] bool ready() const { return m_service != nullptr; }
    [[nodiscard]] QString failure() const { return m_failure; }
    [[nodiscard]] QString title() const { return m_item.name; }
    [[nodiscard]] QString facts() const;
    [[nodiscard]] QString cover() const;
    [[nodiscard]] bool hasInfo() const { return m_info.has_value(); }
    [[nodiscard]] const std::optional<SeriesInfo>& info() const { return m_info; }
    [[nodiscard]] QString plot() const;
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] ChoiceModel* seasons() { return &m_seasonModel; }
    [[nodiscard]] int season() const { return m_season ? int(*m_season) : -1; }
    [[nodiscard]] EpisodeModel* episodes() { return &m_episodes; }
    [[nodiscard]] bool hasNext() const { return m_viewing.next.has_value(); }
    [[nodiscard]] const std::optional<Episode>& next() const { return m_viewing.next; }
    [[nodiscard]] QString nextLabel() const;
    [[nodiscard]] bool nextStarted() const { return m_viewing.nextProgress.has_value(); }
    [[nodiscard]] bool favorite() const { return m_viewing.favorite; }
    [[nodiscard]] bool playing() const { return m_playing; }

    Q_INVOKABLE void selectSeason(int season);
    // The play button: the next episode to watch.
    Q_INVOKABLE void playNext();
    // An episode row of the season shown.
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void toggleFavorite();

    // A provider's answer worth storing: it holds the series' details or episodes. An
    // expired account's answer ({"user_info": …}) or an empty one would otherwise
    // replace a good copy with nothing.
    [[nodiscard]] static bool holdsSeries(const QJsonObject& reply);

Q_SIGNALS:
    void changed();

private:
    // What the user did with the series: read on the UI thread's connection when the
    // page opens or a season is chosen, on the background one after the player.
    struct Viewing {
        std::optional<Episode> next;
        std::optional<ProgressRecord> nextProgress;
        bool favorite = false;
        std::optional<qint64> season;
        QList<EpisodeRow> rows;
    };

    QCoro::Task<> loadTask();
    QCoro::Task<> refreshTask();
    QCoro::Task<> playTask(Episode episode);
    QCoro::Task<> favoriteTask();
    QCoro::Task<> rereadViewing();
    // The next episode, the favourite, the season to list (`season`, else the next
    // episode's, else the lowest) and that season's rows.
    [[nodiscard]] static Viewing viewingOf(const CatalogRepository& repo,
                                           const ViewingRepository& viewing,
                                           const CatalogItem& item,
                                           const std::optional<SeriesInfo>& info,
                                           std::optional<qint64> season);
    [[nodiscard]] static QList<EpisodeRow> rowsOf(const CatalogRepository& repo,
                                                  const SeriesInfo& info, qint64 season);
    void apply(Viewing viewing);
    void showInfo(std::optional<SeriesInfo> info);
    [[nodiscard]] bool isFresh(const std::optional<QDateTime>& fetchedAt) const;

    CatalogItem m_item;
    CatalogService* m_service = nullptr;
    std::optional<Source> m_list;
    std::optional<SourceSecret> m_secret;
    std::optional<SeriesInfo> m_info;
    std::optional<qint64> m_season;
    Viewing m_viewing;
    ChoiceModel m_seasonModel;
    EpisodeModel m_episodes;
    QString m_failure;
    QString m_message;
    bool m_started = false;
    bool m_playing = false;
};

} // namespace lumivo
