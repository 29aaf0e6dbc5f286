/*
 * Groups channel names by a normalized key and picks one index per group from a parallel list of
 * quality records. A name goes through groupKey(), groupsOfKeys() gathers equal keys into lists of
 * indices, and decide() rules on each list; best() and bestPerGroup() differ in which groups they
 * ask about and in the order of the answer. Nothing is kept between calls except three compiled
 * regular expressions, and the time comes in as nowMs. The indices in the groups must refer to the
 * same list as the records.
 */
#include "media/channel_ranking.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression& brackets() {
    static const QRegularExpression re(u"\\[[^\\]]*\\]|\\([^)]*\\)"_s);
    return re;
}

const QRegularExpression& separators() {
    static const QRegularExpression re(u"[|:_\\-–—.·•/\\\\]+"_s);
    return re;
}

// Anchored at both ends, so only a whole token counts: "hd" goes, "hdtv" stays. The match is
// case-sensitive, so the name must be lowered first.
const QRegularExpression& qualityTokens() {
    static const QRegularExpression re(
        u"^(sd|hd|fhd|uhd|qhd|4k|8k|2k|hevc|h265|h264|x265|avc|1080|1080p|1080i|720|720p|576|"
        "576i|2160|2160p|50fps|60fps|25fps|hdr|hdr10|sdr|raw|backup|bkp|bk|alt|vip|multi|"
        "multiaudio)$"_s);
    return re;
}

// Knows lower-case letters only, so groupKey() lowers the name before folding. Letters not listed
// pass through unchanged.
char16_t foldAccent(char16_t c) {
    switch (c) {
    case u'á':
    case u'à':
    case u'ä':
    case u'â':
        return u'a';
    case u'é':
    case u'è':
    case u'ë':
    case u'ê':
        return u'e';
    case u'í':
    case u'ì':
    case u'ï':
    case u'î':
        return u'i';
    case u'ó':
    case u'ò':
    case u'ö':
    case u'ô':
        return u'o';
    case u'ú':
    case u'ù':
    case u'ü':
    case u'û':
        return u'u';
    case u'ñ':
        return u'n';
    case u'ç':
        return u'c';
    default:
        return c;
    }
}

// Letters and digits of every script stay, so that names in Cyrillic, Greek or Arabic
// keep what tells them apart.
QString keepWordCharacters(const QString& s) {
    // Works on code points instead of UTF-16 units, since a letter outside the basic plane is a
    // surrogate pair and neither half would count as a letter.
    const QList<uint> codePoints = s.toUcs4();
    QString out;
    out.reserve(s.size());
    for (uint cp : codePoints) {
        const bool keep =
            QChar::isLetter(cp) || QChar::isDigit(cp) || cp == u'+' || cp == u'&' || cp == u' ';
        if (keep)
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1));
        else
            out.append(u' ');
    }
    return out;
}

const ChannelQuality* qualityAt(const QList<std::optional<ChannelQuality>>& qualities, int i) {
    if (i < 0 || i >= qualities.size() || !qualities[i])
        return nullptr;
    return &*qualities[i];
}

// A missing record is never checked, which makes decide() put off the whole group.
bool checked(const ChannelQuality* q, qint64 nowMs) {
    return q && (q->fresh(nowMs) || q->hasRecentStats(nowMs));
}

} // namespace

// The order matters. Brackets go while they can still be matched, since keepWordCharacters() would
// turn them into spaces and leave the words inside. Quality words go last, once separators have
// become spaces and each word stands alone: "La_1-FHD [x]" becomes "la 1 fhd" and then "la 1". A
// name made only of such words, such as "HD", gives an empty key.
QString ChannelRanking::groupKey(const QString& name) {
    QString s = name.toLower();
    for (QChar& c : s)
        c = QChar(foldAccent(c.unicode()));
    s.replace(brackets(), u" "_s);
    s.replace(separators(), u" "_s);
    s = keepWordCharacters(s);
    QStringList kept;
    for (const QString& token : s.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        if (!qualityTokens().match(token).hasMatch())
            kept << token;
    }
    return kept.join(u' ');
}

bool ChannelRanking::isFootball(const QString& name) {
    const QString s = name.toLower().replace(u'ú', u'u');
    return s.contains("futbol"_L1) || s.contains("football"_L1) || s.contains("soccer"_L1);
}

QList<QList<int>> ChannelRanking::groups(const QStringList& names) {
    QStringList keys;
    keys.reserve(names.size());
    for (const QString& name : names)
        keys.append(groupKey(name));
    return groupsOfKeys(keys);
}

QList<QList<int>> ChannelRanking::groupsOfKeys(const QStringList& keys) {
    QList<QList<int>> result;
    QHash<QString, qsizetype> byKey;
    for (int i = 0; i < keys.size(); ++i) {
        const QString& key = keys[i];
        // Nothing in common can be told from an empty key.
        if (key.isEmpty()) {
            result.append(QList<int>{i});
            continue;
        }
        const auto it = byKey.constFind(key);
        if (it == byKey.cend()) {
            // The position the new group is about to take in `result`. It stays valid while the
            // list grows, where a reference to the group might not.
            byKey.insert(key, result.size());
            result.append(QList<int>{i});
        } else {
            result[*it].append(i);
        }
    }
    return result;
}

std::optional<int> ChannelRanking::decide(const QList<int>& members,
                                          const QList<std::optional<ChannelQuality>>& qualities,
                                          qint64 nowMs) {
    QList<int> candidates;
    for (int m : members) {
        const ChannelQuality* q = qualityAt(qualities, m);
        // One unchecked member leaves the whole group undecided, since it might turn out better
        // than those already known.
        if (!checked(q, nowMs))
            return std::nullopt;
        // Only an explicit false from chipOk() rules a member out here; any other answer keeps it
        // in.
        if (q->status == QualityStatus::ok && q->video && q->chipOk() != false)
            candidates << m;
    }
    if (candidates.isEmpty())
        return kNoneViewable;
    // A lone candidate has no rival, so it wins without the speed test at the end.
    if (candidates.size() == 1)
        return candidates.first();
    // Ties keep member order.
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        // Not null: a member became a candidate only after its record was found.
        const ChannelQuality* qa = qualityAt(qualities, a);
        const ChannelQuality* qb = qualityAt(qualities, b);
        const double sa = qa->scoreUpperBound(nowMs).value_or(0);
        const double sb = qb->scoreUpperBound(nowMs).value_or(0);
        if (sa != sb)
            return sa > sb;
        return qa->speedRatio.value_or(0) > qb->speedRatio.value_or(0);
    });
    // Without a fresh speed the top score is only an upper bound.
    if (!qualityAt(qualities, candidates.first())->speedFresh(nowMs))
        return std::nullopt;
    return candidates.first();
}

QList<int> ChannelRanking::bestPerGroup(const QStringList& names,
                                        const QList<std::optional<ChannelQuality>>& qualities,
                                        qint64 nowMs) {
    return bestPerGroup(groups(names), qualities, nowMs);
}

QList<int> ChannelRanking::best(const QStringList& names,
                                const QList<std::optional<ChannelQuality>>& qualities,
                                qint64 nowMs) {
    return best(groups(names), qualities, nowMs);
}

QList<int> ChannelRanking::bestPerGroup(const QList<QList<int>>& groups,
                                        const QList<std::optional<ChannelQuality>>& qualities,
                                        qint64 nowMs) {
    QList<int> result;
    for (const QList<int>& members : groups) {
        const std::optional<int> d = decide(members, qualities, nowMs);
        if (d && *d != kNoneViewable)
            result << *d;
    }
    // Groups {0, 3} and {1, 2} may yield 3 and then 1, so the choices need sorting to come out
    // ascending.
    std::sort(result.begin(), result.end());
    return result;
}

QList<int> ChannelRanking::best(const QList<QList<int>>& groups,
                                const QList<std::optional<ChannelQuality>>& qualities,
                                qint64 nowMs) {
    QList<int> result;
    for (const QList<int>& members : groups) {
        if (members.size() < 2)
            continue;
        const auto viewable = std::count_if(members.begin(), members.end(), [&](int m) {
            const ChannelQuality* q = qualityAt(qualities, m);
            return q && q->viewable();
        });
        // decide() would also settle a group with a single viewable member; a choice is reported
        // here only between real alternatives.
        if (viewable < 2)
            continue;
        const std::optional<int> d = decide(members, qualities, nowMs);
        if (d && *d != kNoneViewable)
            result << *d;
    }
    return result;
}

} // namespace lumivo
