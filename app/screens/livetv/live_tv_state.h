#pragma once

#include "data/sources/source_credentials.h"
#include "domain/catalog.h"
#include "screens/livetv/live_category_model.h"
#include "screens/livetv/live_channel_model.h"
#include "screens/livetv/live_tv_services.h"
#include "ui/page_state.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>
#include <optional>

namespace lumivo {

class CatalogService;
class Timer;

// The live TV page: one catalog list's live channels by category, in pages of 200,
// with now/next guide lines refreshed every minute, quality badges from the probe
// service, the best-now football view, favourites and playing in the player with the
// loaded channels as zap list. It follows the catalog's change notifications, so lists
// added or imported while it is open show up.
//
// Everything runs on the UI thread, which never reads the catalog itself: the lists,
// categories, pages of channels, the favourites and best-now views and the guide's
// minute refresh are read on the catalog's background connection, as are the writes
// (favourites, the watch history). A read that fails leaves an error text and the page
// ready to load again.
class LiveTvState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // Every list, in id order, as the list choice's entries (key: the id as text).
    Q_PROPERTY(LiveCategoryModel* sourceChoices READ sourceChoices CONSTANT)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY sourcesChanged)
    Q_PROPERTY(qint64 sourceId READ sourceId NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceChanged)
    Q_PROPERTY(LiveCategoryModel* categories READ categories CONSTANT)
    // The label of the chosen category.
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY categoryChanged)
    Q_PROPERTY(LiveChannelModel* channels READ channels CONSTANT)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadingChanged)
    // The user text of the last read that failed; empty when the last one worked.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    // What the channel area says when it has no channels.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY categoryChanged)
    // The best-now view's line above its channels; empty in the other views.
    Q_PROPERTY(QString explanation READ explanation NOTIFY bestChanged)
    Q_PROPERTY(int bestChecked READ bestChecked NOTIFY bestChanged)
    Q_PROPERTY(int bestPoolSize READ bestPoolSize NOTIFY bestChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY focusedIndexChanged)
    // The account data map of the page's maker; handed to the list manager.
    Q_PROPERTY(QVariantMap config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(int rowExtent READ rowExtent CONSTANT)

public:
    enum class Phase { Loading, NoLists, Ready, Failed };
    Q_ENUM(Phase)

    static constexpr int kPageSize = 200;
    static constexpr int kBestPoolPerCategory = 2000;
    static constexpr std::chrono::milliseconds kGuideRefresh{60000};
    static constexpr int kRowExtent = 76;
    // How long quality notifications gather before the rows follow them.
    static constexpr std::chrono::milliseconds kQualityRefreshDelay{250};

    explicit LiveTvState(QObject* parent = nullptr);
    explicit LiveTvState(LiveTvServices services, QObject* parent = nullptr);
    ~LiveTvState() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] LiveCategoryModel* sourceChoices() { return &m_sourceModel; }
    [[nodiscard]] int sourceCount() const { return int(m_sources.size()); }
    [[nodiscard]] qint64 sourceId() const { return m_source ? m_source->id : -1; }
    [[nodiscard]] QString sourceName() const { return m_source ? m_source->name : QString(); }
    [[nodiscard]] LiveCategoryModel* categories() { return &m_categoryModel; }
    [[nodiscard]] QString categoryLabel() const;
    [[nodiscard]] LiveChannelModel* channels() { return &m_channels; }
    [[nodiscard]] const QString& category() const { return m_category; }
    [[nodiscard]] bool loading() const { return m_loadingSelection.has_value(); }
    [[nodiscard]] bool hasMore() const { return m_hasMore; }
    [[nodiscard]] const QString& loadError() const { return m_loadError; }
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString explanation() const;
    // Pool channels whose quality record is fresh.
    [[nodiscard]] int bestChecked() const { return m_bestChecked; }
    [[nodiscard]] int bestPoolSize() const { return int(m_bestPool.size()); }
    [[nodiscard]] int focusedIndex() const { return m_focusedIndex; }
    void setFocusedIndex(int index);
    [[nodiscard]] const QVariantMap& config() const { return m_config; }
    void setConfig(const QVariantMap& config);
    [[nodiscard]] int rowExtent() const { return kRowExtent; }

    [[nodiscard]] const std::optional<Source>& source() const { return m_source; }
    [[nodiscard]] const std::optional<SourceSecret>& secret() const { return m_secret; }
    // The best-now pool's rows as read, before their quality records.
    [[nodiscard]] const QList<LiveChannel>& bestPool() const { return m_bestPool; }
    [[nodiscard]] const std::optional<QString>& lastPlayedId() const { return m_lastPlayedId; }
    [[nodiscard]] std::optional<int> okArmedIndex() const { return m_okArmedIndex; }

    // Opens the catalog and selects the first list; once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectSource(qint64 sourceId);
    Q_INVOKABLE void selectCategory(const QString& key);
    // The next page of the selected category; nothing while one loads, after the last
    // page, or after a failed read until the user asks again (retry, another category).
    Q_INVOKABLE void loadMore();
    // After a failure: tries again what failed.
    Q_INVOKABLE void retry();
    // A row the list built: its channel is put first in the probe queue.
    Q_INVOKABLE void rowBuilt(int index);
    Q_INVOKABLE void play(int index);
    Q_INVOKABLE void toggleFavorite(int index);
    // Keys that reach a row, before the focus handling sees them: OK plays on release
    // (held, it toggles the favourite once instead), F and the context-menu key toggle
    // the favourite. Answers whether the key was taken.
    Q_INVOKABLE bool keyPressed(int index, int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int index, int key, bool autoRepeat);
    // The empty state's way to the list manager.
    Q_INVOKABLE void openLists();

    // The visible text of the snack messages, for tests.
    static inline const QString kAddedText = QStringLiteral("Añadido a favoritos");
    static inline const QString kRemovedText = QStringLiteral("Quitado de favoritos");
    static inline const QString kNoCredentialsText =
        QStringLiteral("Faltan las credenciales de esta lista. Vuelve a añadirla.");

Q_SIGNALS:
    void phaseChanged();
    void sourcesChanged();
    void sourceChanged();
    void categoriesChanged();
    void categoryChanged();
    void loadingChanged();
    void loadErrorChanged();
    void bestChanged();
    void focusedIndexChanged();
    void configChanged();
    // The list jumps so that the row shows third from the top, and the row takes the
    // focus after the next frame.
    void focusRowRequested(int index);
    // A new category starts at the top.
    void scrollToTopRequested();

protected:
    void onClosed() override;

private:
    void openCatalog();
    // The lists are read in the background; then the first is selected (`pickFirst`) or
    // the page follows the change of the catalog.
    QCoro::Task<> sourcesTask(bool pickFirst);
    void setSources(QList<Source> sources);
    void showSource();
    void pickFirstSource();
    void selectFirstSource();
    void followSources();
    QCoro::Task<> applySource(Source source);
    // The selected list's categories read again, then `key` chosen unless the user chose
    // meanwhile.
    QCoro::Task<> categoriesTask(QString key);
    void setCategories(QList<Category> categories, std::exception_ptr failure);
    void setCategoryEntries(const QList<Category>& categories);
    void onCatalogChanged();
    void onQualityChanged();
    void refreshQualities();

    // loadMore() without the hold of a category change under way.
    void loadNext();
    // A page of a category (or of all channels), the favourites or the best-now pool, read
    // on the catalog's background connection with its guide lines and favourite marks; the
    // rows come in when it is in.
    QCoro::Task<> pageTask(quint64 selection);
    // The pool's rows as read and their name groups: probes are asked for, the winners shown.
    void showBestPool(QList<LiveChannel> pool, QList<QList<int>> groups);
    void endLoad(quint64 selection);
    // Empties the list for the chosen category (it starts at the top).
    void clearRows();
    void takeQualities(QList<LiveChannel>& rows) const;
    void refreshGuide();
    QCoro::Task<> guideTask(QStringList ids);
    void refreshBest();
    void refreshBestMarks();
    void setLoadError(const QString& text);
    void setPhase(Phase phase);
    void fail(const QString& what, std::exception_ptr failure);

    QCoro::Task<> toggleFavoriteTask(CatalogItem item);
    QCoro::Task<> playTask(CatalogItem item, OpenContext context);
    void notePlaying();
    void restoreFocus();
    void afterLists();

    LiveTvServices m_services;
    CatalogService* m_service = nullptr;
    qint64 m_catalogListener = 0;
    bool m_started = false;
    Phase m_phase = Phase::Loading;
    QList<Source> m_sources;
    std::optional<Source> m_source;
    std::optional<SourceSecret> m_secret;
    // A list whose secret is being read.
    std::optional<qint64> m_pendingSource;
    QList<Category> m_categories;
    QString m_category = LiveCategoryModel::kAll;
    qint64 m_afterSort = 0;
    bool m_hasMore = true;
    // Every category selection gets a new number; a load belongs to the selection it
    // began for, so an older one under way never stops a newer one from loading.
    quint64 m_selection = 0;
    std::optional<quint64> m_loadingSelection;
    // Set while a category change tells the views; their calls for more wait for it.
    bool m_holdLoads = false;
    // The rows shown are an earlier category's, until the first page of the chosen one
    // replaces them.
    bool m_rowsStale = false;
    QString m_loadError;
    QSet<QString> m_favorites;
    QList<LiveChannel> m_bestPool;
    QList<QList<int>> m_bestGroups;
    int m_bestChecked = 0;
    std::optional<QString> m_lastPlayedId;
    int m_focusedIndex = -1;
    std::optional<int> m_okArmedIndex;
    bool m_okLongDone = false;
    bool m_catalogQueued = false;
    QVariantMap m_config;
    LiveChannelModel m_channels;
    LiveCategoryModel m_categoryModel;
    LiveCategoryModel m_sourceModel;
    std::unique_ptr<Timer> m_guideTimer;
    std::unique_ptr<Timer> m_qualityTimer;
};

// The best-now view's order: lower case, accents folded as the guide's channel key does,
// runs of digits left-filled with "0" to six places ("Canal 2" before "Canal 10").
[[nodiscard]] QString liveSortKey(const QString& name);

} // namespace lumivo
