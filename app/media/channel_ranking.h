#pragma once

#include "media/channel_quality.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// Puts channel names into groups of one broadcast ("La 1 HD", "ES: La 1 (backup)") and
// picks, per group, the channel most worth watching from the quality records. `names`
// and `qualities` run in parallel; a missing record is none. Pure functions.
class ChannelRanking {
public:
    // Lower case, accents folded, brackets, separators and quality words removed.
    [[nodiscard]] static QString groupKey(const QString& name);
    [[nodiscard]] static bool isFootball(const QString& name);

    // The decided best channel of every group, single channels included; ascending.
    [[nodiscard]] static QList<int>
    bestPerGroup(const QStringList& names, const QList<std::optional<ChannelQuality>>& qualities,
                 qint64 nowMs);
    // The decided best channel of every group with at least two viewable members, in
    // group order.
    [[nodiscard]] static QList<int> best(const QStringList& names,
                                         const QList<std::optional<ChannelQuality>>& qualities,
                                         qint64 nowMs);

    // Member indices per group, groups in the order of their first member. A name whose
    // key comes out empty is a group of its own.
    [[nodiscard]] static QList<QList<int>> groups(const QStringList& names);
    // The same from the names' keys (groupKey() of each, in order).
    [[nodiscard]] static QList<QList<int>> groupsOfKeys(const QStringList& keys);

    // The same two choices over groups made before (groups() of the names, or groups of
    // keys kept from groupKey()): callers that rank the same names again and again, as
    // probes complete, group them once.
    [[nodiscard]] static QList<int>
    bestPerGroup(const QList<QList<int>>& groups,
                 const QList<std::optional<ChannelQuality>>& qualities, qint64 nowMs);
    [[nodiscard]] static QList<int> best(const QList<QList<int>>& groups,
                                         const QList<std::optional<ChannelQuality>>& qualities,
                                         qint64 nowMs);

    // None: undecided; -1: no member can be watched; otherwise the chosen index.
    static constexpr int kNoneViewable = -1;
    [[nodiscard]] static std::optional<int>
    decide(const QList<int>& members, const QList<std::optional<ChannelQuality>>& qualities,
           qint64 nowMs);
};

} // namespace lumivo
