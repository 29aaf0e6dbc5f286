#pragma once

#include "domain/catalog.h"
#include "screens/catalog/vod_item_model.h"
#include "ui/page_state.h"
#include "ui/theme/choice_model.h"

#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace lumivo {

class CatalogService;

// The movies or the series destination: one list's items of one kind as a grid of
// posters, all of them, the list's favourites or one category, read from the catalog
// in pages of 120 by the sort cursor of the last item loaded (never an offset, so a
// page deep in a big list costs what the first one does). A catalog change leaves a
// loaded grid alone; it replaces a list that was deleted and reloads a grid that had
// nothing.
class VodBrowserState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // "vod" (movies) or "series"; set once, before start().
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY kindChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The catalog could not be read: what to say instead of the page.
    Q_PROPERTY(QString failure READ failure NOTIFY phaseChanged)
    // The lists with items of this kind, by id; the drop-down shows from two on.
    Q_PROPERTY(ChoiceModel* sources READ sources CONSTANT)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY sourcesChanged)
    Q_PROPERTY(qint64 sourceId READ sourceId NOTIFY selectionChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY selectionChanged)
    // The chips: all (key ""), favourites (kFavorites), then the categories with items.
    Q_PROPERTY(ChoiceModel* filters READ filters CONSTANT)
    Q_PROPERTY(QString filter READ filter NOTIFY selectionChanged)
    Q_PROPERTY(VodItemModel* items READ items CONSTANT)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY selectionChanged)

public:
    enum class Phase { Loading, Failed, NoLists, Ready };
    Q_ENUM(Phase)

    static inline const QString kFavorites = QStringLiteral("__fav__");
    static inline const QString kFavoritesLabel = QStringLiteral("★");
    static constexpr int kPageSize = 120;

    explicit VodBrowserState(QObject* parent = nullptr);
    ~VodBrowserState() override;

    [[nodiscard]] QString kindName() const { return itemKindName(m_kind); }
    void setKindName(const QString& name);
    [[nodiscard]] ItemKind kind() const { return m_kind; }

    // Opens the catalog and shows the first list with items of this kind; once.
    Q_INVOKABLE void start();

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QString failure() const { return m_failure; }
    [[nodiscard]] ChoiceModel* sources() { return &m_sourceModel; }
    [[nodiscard]] int sourceCount() const { return int(m_sources.size()); }
    [[nodiscard]] qint64 sourceId() const { return m_source ? m_source->id : 0; }
    [[nodiscard]] QString sourceName() const { return m_source ? m_source->name : QString(); }
    [[nodiscard]] ChoiceModel* filters() { return &m_filterModel; }
    [[nodiscard]] QString filter() const { return m_filter.value_or(QString()); }
    [[nodiscard]] VodItemModel* items() { return &m_items; }
    [[nodiscard]] bool hasMore() const { return m_hasMore; }
    [[nodiscard]] const std::optional<Source>& source() const { return m_source; }

    // The drop-down: that list, all items.
    Q_INVOKABLE void selectSource(qint64 sourceId);
    // A chip: "" all, kFavorites, or a category's provider id.
    Q_INVOKABLE void selectFilter(const QString& key);
    // The next page, when there may be one.
    Q_INVOKABLE void more();
    // OK or a click on a poster: its detail page.
    Q_INVOKABLE void open(int index);
    // A long press on a poster.
    Q_INVOKABLE void toggleFavorite(int index);

Q_SIGNALS:
    void kindChanged();
    void phaseChanged();
    void sourcesChanged();
    void selectionChanged();
    // A new list or filter: the grid goes back to its first row.
    void scrollToTopRequested();

protected:
    void onClosed() override;

private:
    void setPhase(Phase phase);
    void onCatalogChanged();
    // The lists that have items of this kind, for the drop-down.
    void readSources();
    // The first list with items, all items; none left: the no-lists message.
    void pickSource();
    void select(const Source& source, const std::optional<QString>& filter);
    void readFailed(const QString& what, std::exception_ptr failure);
    QCoro::Task<> openTask(CatalogItem item);
    QCoro::Task<> favoriteTask(CatalogItem item);

    ItemKind m_kind = ItemKind::vod;
    bool m_started = false;
    Phase m_phase = Phase::Loading;
    QString m_failure;
    CatalogService* m_service = nullptr;
    qint64 m_listener = 0;
    bool m_changeQueued = false;
    QList<Source> m_sources;
    ChoiceModel m_sourceModel;
    std::optional<Source> m_source;
    ChoiceModel m_filterModel;
    std::optional<QString> m_filter;
    VodItemModel m_items;
    qint64 m_cursor = 0;
    bool m_hasMore = true;
    bool m_opening = false;
};

} // namespace lumivo
