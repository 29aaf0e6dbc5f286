/*
 * Holds the live TV channel rows and turns each into texts, flags and a badge when a view reads
 * it. Rows arrive in batches through append(), are reconciled in place by replaceAll() or dropped
 * by clear(). The guide is kept apart, keyed by guide channel id, so it can arrive later and serve
 * several rows. Row changes run under m_changing, which holds back fetching, and they discard the
 * cached groups, which groups() computes again when next asked.
 */
#include "screens/livetv/live_channel_model.h"

#include "media/channel_ranking.h"

#include <QColor>
#include <QDateTime>
#include <QScopedValueRollback>
#include <QVariantMap>

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QList<int> kGuideRoles{LiveChannelModel::GuideKindRole, LiveChannelModel::GuideTextRole,
                             LiveChannelModel::GuideProgressRole};

QString clockTime(const QDateTime& utc) {
    return utc.toLocalTime().toString(u"HH:mm"_s);
}

QVariantMap badgeMap(const QualityBadge& badge) {
    return {{u"text"_s, badge.text},
            {u"background"_s, badge.background},
            {u"foreground"_s, badge.foreground},
            {u"placeholder"_s, badge.placeholder},
            {u"warning"_s, badge.warning},
            {u"warningColor"_s, badge.warningColor},
            {u"tooltip"_s, badge.tooltip}};
}

} // namespace

// The guide time starts at the clock's present and is then moved by mergeGuide().
LiveChannelModel::LiveChannelModel(const Clock& clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_clock(clock)
    , m_guideNowMs(clock.nowMs()) {}

int LiveChannelModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> LiveChannelModel::roleNames() const {
    return {{NameRole, "name"},           {ExtIdRole, "extId"},
            {LogoRole, "logo"},           {GuideKindRole, "guideKind"},
            {GuideTextRole, "guideText"}, {GuideProgressRole, "guideProgress"},
            {FavoriteRole, "favorite"},   {BestRole, "best"},
            {BadgeRole, "badge"},         {CatchupDaysRole, "catchupDays"},
            {PlayableRole, "playable"}};
}

// The programme on air wins over the upcoming one. A current one that began at 21:00 gives
// "21:00", two spaces and its title; with just a next one the text is "A las 21:00: " and the
// title. No guide id, no entry or an entry with neither gives the fallback.
LiveChannelModel::GuideLine LiveChannelModel::guideLine(const LiveChannel& row) const {
    const std::optional<NowNext> entry =
        row.item.epgChannelId ? guideOf(*row.item.epgChannelId) : std::nullopt;
    if (entry && entry->now)
        return {u"now"_s, clockTime(entry->now->start) + u"  "_s + entry->now->title};
    if (entry && entry->next)
        return {u"next"_s,
                u"A las "_s + clockTime(entry->next->start) + u": "_s + entry->next->title};
    return {u"none"_s, u"Sin información de guía"_s};
}

QVariant LiveChannelModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const LiveChannel& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.item.name;
    case ExtIdRole:
        return row.item.extId;
    case LogoRole:
        return row.item.logo.value_or(QString());
    case GuideKindRole:
        return guideLine(row).kind;
    case GuideTextRole:
        return guideLine(row).text;
    case GuideProgressRole: {
        const std::optional<NowNext> entry =
            row.item.epgChannelId ? guideOf(*row.item.epgChannelId) : std::nullopt;
        if (!entry || !entry->now)
            return 0.0;
        // Measured at the time of the last merge, not at the clock, so the value moves when
        // mergeGuide() announces it.
        return entry->now->progress(QDateTime::fromMSecsSinceEpoch(m_guideNowMs, Qt::UTC));
    }
    case FavoriteRole:
        return row.favorite;
    case BestRole:
        // m_allBest overrides the row flags without altering them, so they count again once it is
        // off.
        return m_allBest || row.best;
    case BadgeRole:
        return badgeMap(QualityBadge::of(row.quality, m_clock.nowMs()));
    case CatchupDaysRole:
        return row.item.catchup ? qint64(row.item.catchup->days) : qint64(0);
    case PlayableRole:
        return row.url.has_value();
    default:
        return {};
    }
}

// Says no during a row change: a view may ask from inside the insert or remove signals, and a
// fetch there could start a second change within the first.
bool LiveChannelModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !m_changing && m_canFetch && m_canFetch();
}

void LiveChannelModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid() && !m_changing && m_fetch)
        m_fetch();
}

void LiveChannelModel::setFetcher(std::function<bool()> canFetch, std::function<void()> fetch) {
    m_canFetch = std::move(canFetch);
    m_fetch = std::move(fetch);
}

int LiveChannelModel::indexOf(const QString& extId) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].item.extId == extId)
            return i;
    }
    return -1;
}

void LiveChannelModel::rowsChanged() {
    m_groups.reset();
}

void LiveChannelModel::clear() {
    const QScopedValueRollback changing(m_changing, true);
    if (!m_rows.isEmpty()) {
        beginRemoveRows({}, 0, int(m_rows.size()) - 1);
        m_rows.clear();
        m_groupKeys.clear();
        rowsChanged();
        endRemoveRows();
    }
    m_guide.clear();
    m_allBest = false;
}

// Adds a batch at the end. The given groupKeys save computing them, but count only when there is
// one per row; otherwise each key is derived from the channel name.
void LiveChannelModel::append(QList<LiveChannel> rows, QStringList groupKeys) {
    if (rows.isEmpty())
        return;
    const QScopedValueRollback changing(m_changing, true);
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    if (groupKeys.size() == rows.size()) {
        m_groupKeys.append(std::move(groupKeys));
    } else {
        for (const LiveChannel& row : rows)
            m_groupKeys.append(ChannelRanking::groupKey(row.item.name));
    }
    m_rows.append(std::move(rows));
    // Dropped before endInsertRows(), so a listener of the insert that calls groups() gets the new
    // rows too.
    rowsChanged();
    endInsertRows();
}

// Turns the held rows into the given ones by single removes, inserts and updates instead of a
// reset, so that views can keep their place. At step i, rows 0 to i-1 are already final. For ids 1
// 2 3 4 becoming 3 1 5: 3 is taken out and put first (3 1 2 4), 1 stays, 2 and 4 go, 5 is
// inserted.
void LiveChannelModel::replaceAll(QList<LiveChannel> rows) {
    const QScopedValueRollback changing(m_changing, true);
    QSet<qint64> wanted;
    for (const LiveChannel& row : rows)
        wanted.insert(row.item.id);
    const auto removeRow = [this](int at) {
        beginRemoveRows({}, at, at);
        m_rows.removeAt(at);
        endRemoveRows();
    };
    int i = 0;
    for (const LiveChannel& next : rows) {
        while (i < m_rows.size() && !wanted.contains(m_rows[i].item.id))
            removeRow(i);
        if (i < m_rows.size() && m_rows[i].item.id == next.item.id) {
            const bool changed = m_rows[i].quality != next.quality ||
                                 m_rows[i].favorite != next.favorite ||
                                 m_rows[i].item != next.item || m_rows[i].url != next.url;
            m_rows[i] = next;
            if (changed)
                Q_EMIT dataChanged(index(i), index(i));
        } else {
            // A row further down moves up here (out and in again); a new one comes in.
            for (int at = i + 1; at < m_rows.size(); ++at) {
                if (m_rows[at].item.id == next.item.id) {
                    removeRow(at);
                    break;
                }
            }
            beginInsertRows({}, i, i);
            m_rows.insert(i, next);
            endInsertRows();
        }
        ++i;
    }
    // What is left past the last given row goes in one step; with no rows given, that is the whole
    // list.
    if (i < m_rows.size()) {
        beginRemoveRows({}, i, int(m_rows.size()) - 1);
        m_rows.remove(i, m_rows.size() - i);
        endRemoveRows();
    }
    // Keys must match the rows by index, and the moves above did not carry them along, so they are
    // built anew.
    m_groupKeys.clear();
    for (const LiveChannel& row : m_rows)
        m_groupKeys.append(ChannelRanking::groupKey(row.item.name));
    rowsChanged();
}

QStringList LiveChannelModel::guideIds() const {
    QStringList ids;
    QSet<QString> seen;
    for (const LiveChannel& row : m_rows) {
        const std::optional<QString>& id = row.item.epgChannelId;
        if (id && !id->isEmpty() && !seen.contains(*id)) {
            seen.insert(*id);
            ids.append(*id);
        }
    }
    return ids;
}

// Adds to the guide already held: a known id gets the new entry, and ids absent from this batch
// keep theirs.
void LiveChannelModel::mergeGuide(const QHash<QString, NowNext>& entries, qint64 nowMs) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_guide.insert(it.key(), it.value());
    m_guideNowMs = nowMs;
    // Every "now" row's progress moves with the time, so all rows are refreshed.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), kGuideRoles);
}

std::optional<NowNext> LiveChannelModel::guideOf(const QString& channelId) const {
    const auto it = m_guide.constFind(channelId);
    if (it == m_guide.constEnd())
        return std::nullopt;
    return *it;
}

void LiveChannelModel::refreshQualities(
    const std::function<std::optional<ChannelQuality>(const QString& key)>& lookup) {
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        LiveChannel& row = m_rows[i];
        // A row without a URL is not looked up and loses any quality it had.
        std::optional<ChannelQuality> quality = row.url ? lookup(row.qualityKey) : std::nullopt;
        if (quality != row.quality) {
            row.quality = std::move(quality);
            changed.append(i);
        }
    }
    emitChanged(changed, {BadgeRole});
}

// The set holds row indexes, so it must be worked out from the rows as they stand now; a row not
// in it loses its mark.
void LiveChannelModel::setBest(const QSet<int>& rows) {
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool best = rows.contains(i);
        if (m_rows[i].best != best) {
            m_rows[i].best = best;
            changed.append(i);
        }
    }
    // While m_allBest is on, BestRole reads true whatever the flag, so there is nothing to
    // announce; setAllBest() refreshes all rows when it goes off.
    if (!m_allBest)
        emitChanged(changed, {BestRole});
}

void LiveChannelModel::setAllBest(bool all) {
    if (m_allBest == all)
        return;
    m_allBest = all;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {BestRole});
}

// Goes on past the first match, so duplicate rows of one id stay alike.
void LiveChannelModel::setFavorite(const QString& extId, bool favorite) {
    QList<int> changed;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].item.extId == extId && m_rows[i].favorite != favorite) {
            m_rows[i].favorite = favorite;
            changed.append(i);
        }
    }
    emitChanged(changed, {FavoriteRole});
}

// Computed on first use after a row change and kept until rowsChanged() drops it; the returned
// reference is good until then.
const QList<QList<int>>& LiveChannelModel::groups() const {
    if (!m_groups)
        m_groups = ChannelRanking::groupsOfKeys(m_groupKeys);
    return *m_groups;
}

// Needs the rows ascending, as the loops above collect them: 2, 3, 4, 7 goes out as 2 to 4 and 7
// to 7. An empty list sends nothing.
void LiveChannelModel::emitChanged(const QList<int>& rows, const QList<int>& roles) {
    // Neighbouring rows go out as one range.
    qsizetype i = 0;
    while (i < rows.size()) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        Q_EMIT dataChanged(index(rows[i]), index(rows[j]), roles);
        i = j + 1;
    }
}

} // namespace lumivo
