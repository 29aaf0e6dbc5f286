#pragma once

#include "core/clock.h"
#include "data/db/catalog_repository.h"
#include "domain/catalog.h"
#include "media/channel_quality.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace lumivo {

// One channel row of the live TV browser with what it was built with: its address
// (none when the list's secret lacks what the address needs), the request headers, the
// stored quality record and the marks the row carries.
struct LiveChannel {
    CatalogItem item;
    std::optional<QString> url;
    // ChannelQualityService::keyFor() of the address (empty without one), worked out once:
    // the rows follow the quality store several times a second.
    QString qualityKey;
    HeaderMap headers;
    std::optional<ChannelQuality> quality;
    bool favorite = false;
    bool best = false;
};

// The channels a live TV page shows, in display order, with their guide lines. Rows
// come in pages (inserted at the end) and change in place: guide refreshes, quality
// records, favourites and best marks are dataChanged on the rows they touch, so a
// list view keeps its focus and scroll position. Only a category change empties it.
class LiveChannelModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the live TV page")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ExtIdRole,
        LogoRole,
        // "now", "next" or "none".
        GuideKindRole,
        // "HH:mm  title" of the programme on now, "A las HH:mm: title" of the next one,
        // or "Sin información de guía".
        GuideTextRole,
        GuideProgressRole,
        FavoriteRole,
        BestRole,
        // The quality badge as a map of its view fields.
        BadgeRole,
        CatchupDaysRole,
        PlayableRole,
    };

    explicit LiveChannelModel(const Clock& clock, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    // A view that reaches the end asks the page for its next page; never while the rows
    // are changing.
    [[nodiscard]] bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void setFetcher(std::function<bool()> canFetch, std::function<void()> fetch);

    [[nodiscard]] const QList<LiveChannel>& channels() const { return m_rows; }
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] const LiveChannel& at(int row) const { return m_rows.at(row); }
    // The first row of that channel, or -1.
    [[nodiscard]] int indexOf(const QString& extId) const;

    // Rows and guide go; for a new category.
    void clear();
    // `groupKeys`, when given, are the rows' ChannelRanking::groupKey() worked out
    // beforehand (off the UI thread), one per row in order.
    void append(QList<LiveChannel> rows, QStringList groupKeys = {});
    // Turns the rows into `rows` by removing and inserting only the rows that differ
    // (a channel is the same row when its catalog row id is); used by the best-now
    // view, whose winners change as probes complete.
    void replaceAll(QList<LiveChannel> rows);

    // The guide channel ids of the rows, each once, in order of first appearance.
    [[nodiscard]] QStringList guideIds() const;
    // Adds `entries` to the guide lines (ids not in it keep theirs); progress bars are
    // drawn for `nowMs`.
    void mergeGuide(const QHash<QString, NowNext>& entries, qint64 nowMs);
    [[nodiscard]] std::optional<NowNext> guideOf(const QString& channelId) const;

    // Takes each row's record again (by its quality key); rows whose record changed are
    // refreshed.
    void refreshQualities(
        const std::function<std::optional<ChannelQuality>(const QString& key)>& lookup);
    void setBest(const QSet<int>& rows);
    // Every row carries the best mark (the best-now view).
    void setAllBest(bool all);
    void setFavorite(const QString& extId, bool favorite);

    // The rows by name group (ChannelRanking's groups): each row's key is worked out once,
    // when it comes in, and the groups are kept until the rows change.
    [[nodiscard]] const QList<QList<int>>& groups() const;

private:
    void emitChanged(const QList<int>& rows, const QList<int>& roles);
    void rowsChanged();
    struct GuideLine {
        QString kind;
        QString text;
    };
    [[nodiscard]] GuideLine guideLine(const LiveChannel& row) const;

    const Clock& m_clock;
    QList<LiveChannel> m_rows;
    QHash<QString, NowNext> m_guide;
    qint64 m_guideNowMs = 0;
    bool m_allBest = false;
    QStringList m_groupKeys;
    mutable std::optional<QList<QList<int>>> m_groups;
    // Set while the model changes its rows: a view (or a tester) that asks for more in
    // answer to the change would load from a page state that is being rebuilt.
    bool m_changing = false;
    std::function<bool()> m_canFetch;
    std::function<void()> m_fetch;
};

} // namespace lumivo
