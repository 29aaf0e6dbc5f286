#pragma once

#include "data/db/catalog_repository.h"
#include "domain/catalog.h"
#include "screens/catalog/movie_info.h"
#include "ui/page_state.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

class CatalogService;

// The state of the movie page: the catalog's fields of one movie at once, the
// provider's details when they come (Xtream lists only), and what the user did with
// it (the resume position, the favourite), read again after every return from the
// player and every favourite toggle so the page always shows the catalog.
class MovieDetailState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The movie's CatalogItem, as the catalog actions push the page with it.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItem NOTIFY changed)
    // The catalog can be read; until then the page shows only a spinner.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The catalog could not be opened: what to say instead of the page.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // The provider's details are still on their way.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString facts READ facts NOTIFY changed)
    Q_PROPERTY(QString poster READ poster NOTIFY changed)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY changed)
    // Empty: the provider gave none (the page says so).
    Q_PROPERTY(QString plot READ plot NOTIFY changed)
    Q_PROPERTY(QString cast READ cast NOTIFY changed)
    Q_PROPERTY(QString director READ director NOTIFY changed)
    Q_PROPERTY(bool resumable READ resumable NOTIFY changed)
    // The stored position as the resume label shows it; empty unless resumable.
    Q_PROPERTY(QString resumeTime READ resumeTime NOTIFY changed)
    // Watched share in [0, 1]; 0 without a length.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    // A play action is under way (the buttons take no second one).
    Q_PROPERTY(bool playing READ playing NOTIFY changed)

public:
    // Resuming is offered past this position.
    static constexpr std::chrono::milliseconds kResumeAfter{30000};

    explicit MovieDetailState(QObject* parent = nullptr);
    ~MovieDetailState() override;

    [[nodiscard]] QVariant itemValue() const;
    void setItem(const QVariant& item);
    [[nodiscard]] const CatalogItem& item() const { return m_item; }

    // Reads the catalog and asks the provider for the details; once.
    Q_INVOKABLE void load();

    [[nodiscard]] bool ready() const { return m_service != nullptr; }
    [[nodiscard]] QString failure() const { return m_failure; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool hasDetails() const { return !m_info.isEmpty(); }
    [[nodiscard]] const MovieInfo& info() const { return m_info; }
    [[nodiscard]] QString title() const { return m_item.name; }
    [[nodiscard]] QString facts() const { return m_info.facts(m_item); }
    [[nodiscard]] QString poster() const;
    [[nodiscard]] QString backdrop() const;
    [[nodiscard]] QString plot() const;
    [[nodiscard]] QString cast() const;
    [[nodiscard]] QString director() const;

    [[nodiscard]] const std::optional<ProgressRecord>& storedProgress() const { return m_progress; }
    [[nodiscard]] bool resumable() const;
    [[nodiscard]] QString resumeTime() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] bool favorite() const { return m_favorite; }
    [[nodiscard]] bool playing() const { return m_playing; }

    // Play (or resume), play from the beginning, and the favourite toggle.
    Q_INVOKABLE void play();
    Q_INVOKABLE void playFromStart();
    Q_INVOKABLE void toggleFavorite();

    // Whether a position counts as one to resume from: past 30 s and not finished.
    [[nodiscard]] static bool isResumable(const std::optional<ProgressRecord>& progress);

Q_SIGNALS:
    void changed();

private:
    struct Viewing {
        std::optional<ProgressRecord> progress;
        bool favorite = false;
    };

    QCoro::Task<> loadTask();
    QCoro::Task<> fetchDetails(Source source);
    QCoro::Task<> playTask(bool fromStart);
    QCoro::Task<> favoriteTask();
    // Reads progress and favourite on the catalog's background connection, after every
    // write queued before (the player's last position is one).
    QCoro::Task<> rereadViewing();
    [[nodiscard]] static Viewing viewingOf(const CatalogRepository& repo, const CatalogItem& item);
    void apply(const Viewing& viewing);

    CatalogItem m_item;
    CatalogService* m_service = nullptr;
    MovieInfo m_info;
    QString m_failure;
    bool m_started = false;
    bool m_loading = true;
    bool m_playing = false;
    std::optional<ProgressRecord> m_progress;
    bool m_favorite = false;
};

} // namespace lumivo
