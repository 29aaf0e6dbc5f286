#pragma once

#include "api/xtream_list.h"
#include "screens/classic/classic_poster_model.h"
#include "screens/classic/classic_services.h"
#include "ui/page_state.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace lumivo {

// One provider category of movies or of series (`series` tells which) as a classic
// poster grid, loaded once straight from the account's Xtream server: a search over the
// provider names and the cleaned titles, the movies' sorts, a watch-later mark on every
// tile and, in the general categories, the row of the user's watch-later list.
class ClassicCategoryState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool series READ series WRITE setSeries NOTIFY settingsChanged)
    // The account map: a plain map, or the AccountMap object of the page that opened this.
    Q_PROPERTY(QVariant credentials READ credentials WRITE setCredentials NOTIFY settingsChanged)
    Q_PROPERTY(QString categoryId READ categoryId WRITE setCategoryId NOTIFY settingsChanged)
    Q_PROPERTY(QString categoryName READ categoryName WRITE setCategoryName NOTIFY settingsChanged)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(ClassicPosterModel* tiles READ tiles CONSTANT)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchChanged)
    // [{title, image, itemId}] of the whole watch-later list, newest first.
    Q_PROPERTY(QVariantList watchLater READ watchLater NOTIFY watchLaterChanged)
    Q_PROPERTY(bool showWatchLater READ showWatchLater NOTIFY watchLaterChanged)
    Q_PROPERTY(QString sortKey READ sortKey NOTIFY searchChanged)

public:
    static inline const QString kDetailMovie = QStringLiteral("MovieDetailScreen");
    static inline const QString kDetailSeries = QStringLiteral("SeriesDetailScreen");
    static inline const QString kNoContent = QStringLiteral("No hay contenido");
    // The tiles shown first from a long category: what a 1920 × 1080 window's grid shows
    // and keeps ready around it (some 13 columns of 14 rows); the rest come right after.
    static constexpr qsizetype kFirstTiles = 200;
    static inline const QString kNetworkError =
        QStringLiteral("No hemos podido conectar con tu servidor IPTV. Revisa que esté online o "
                       "prueba otro servidor de tu lista.");

    explicit ClassicCategoryState(QObject* parent = nullptr);
    explicit ClassicCategoryState(ClassicServices services, QObject* parent = nullptr);
    ~ClassicCategoryState() override;

    [[nodiscard]] bool series() const { return m_series; }
    void setSeries(bool series);
    [[nodiscard]] QVariant credentials() const { return m_credentials; }
    void setCredentials(const QVariant& credentials);
    [[nodiscard]] const QString& categoryId() const { return m_categoryId; }
    void setCategoryId(const QString& id);
    [[nodiscard]] const QString& categoryName() const { return m_categoryName; }
    void setCategoryName(const QString& name);

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] ClassicPosterModel* tiles() { return &m_tiles; }
    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    [[nodiscard]] QVariantList watchLater() const;
    [[nodiscard]] bool showWatchLater() const;
    [[nodiscard]] const QString& sortKey() const { return m_sortKey; }
    // Every item of the reply is in (the first tiles of a long category show before).
    [[nodiscard]] bool complete() const { return m_complete; }
    [[nodiscard]] const QSet<QString>& watchLaterIds() const { return m_watchLaterIds; }
    // The provider's item maps of the shown tiles, in their order.
    [[nodiscard]] QList<QJsonObject> shownItems() const;

    // Once, when the page is first shown.
    Q_INVOKABLE void load();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void setQuery(const QString& text);
    // Clears the text, hides the field and shows the loaded items again.
    Q_INVOKABLE void closeSearch();
    // Movies: "name_asc", "name_desc", "added_newest" or "added_oldest".
    Q_INVOKABLE void sortBy(const QString& key);
    Q_INVOKABLE void toggleWatchLater(int row);
    Q_INVOKABLE void openTile(int row);
    Q_INVOKABLE void openWatchLater(int index);

    // The detail page's arguments for a provider item map (a tile or a watch-later entry).
    [[nodiscard]] QVariantMap detailProperties(const QJsonObject& item) const;
    // The rule of the watch-later row, the list's emptiness aside.
    [[nodiscard]] static bool generalCategory(bool series, const QString& categoryId,
                                              const QString& categoryName);
    // The text of a failed load: the refused account, or anything else.
    [[nodiscard]] static QString errorText(bool auth);

Q_SIGNALS:
    void settingsChanged();
    void stateChanged();
    void loadingChanged();
    void searchChanged();
    void watchLaterChanged();

private:
    [[nodiscard]] QVariantMap credentialsMap() const;
    [[nodiscard]] std::vector<int> filtered(const QString& query) const;
    void sortOrder(std::vector<int>& order, const QString& key) const;
    void takeWatchLater(QList<QVariantMap> entries);
    void takeRest(std::vector<ClassicPoster> rest);
    void openItem(const QJsonObject& item);
    QCoro::Task<> loadTask();
    QCoro::Task<> readWatchLater(Guard guard);
    QCoro::Task<> readRest(Guard guard);
    QCoro::Task<> toggleTask(QVariantMap item);
    QCoro::Task<> openTask(QString page, QVariantMap properties);

    ClassicServices m_services;
    bool m_series = false;
    QVariant m_credentials;
    QString m_categoryId;
    QString m_categoryName;

    bool m_started = false;
    bool m_loading = true;
    QString m_error;
    QVariantMap m_normalized;
    XtreamList m_list;
    std::shared_ptr<const std::vector<ClassicPoster>> m_entries;
    bool m_complete = false;
    // The loaded items' order (which the sorts change while no search result shows).
    std::vector<int> m_loadedOrder;
    // A search result on screen instead of the loaded order.
    bool m_resultShown = false;
    // The last sort of the loaded items, and of the search result shown since its text
    // last changed: the rest of a long category comes in sorted as they are.
    QString m_loadedSort;
    QString m_resultSort;
    ClassicPosterModel m_tiles;
    bool m_searching = false;
    QString m_searchText;
    QString m_sortKey;
    QList<QVariantMap> m_watchLater;
    QSet<QString> m_watchLaterIds;
};

} // namespace lumivo
