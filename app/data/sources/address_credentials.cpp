/*
 * Swaps the account data in channel addresses for named placeholders and back. of() gathers the
 * values from the list's address, add() stores one or two forms of each, and the final sort puts
 * the longest first, an order hide() depends on. reveal() finds the values again by name through
 * valueOf(). Marker and names end up in stored addresses, so changing their spelling leaves
 * earlier ones unresolvable.
 */
#include "data/sources/address_credentials.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <vector>

namespace lumivo {

namespace {

// A placeholder is "{lumivo:" + a credential's name + "}"; "{lumivo:}" stands for the
// marker itself where an address held it already.
const QString kOpen = QStringLiteral("{lumivo:");
constexpr QChar kClose = u'}';
constexpr qsizetype kShortestSecretValue = 4;

// Parameters with these names count as credentials however short their value is: "pass=ab" is
// taken, while "type=ts" falls under the length limit.
bool namesAccount(const QString& key) {
    static const QStringList kKeys = {QStringLiteral("username"), QStringLiteral("user"),
                                      QStringLiteral("password"), QStringLiteral("pass")};
    return std::any_of(kKeys.cbegin(), kKeys.cend(), [&key](const QString& k) {
        return key.compare(k, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

AddressCredentials AddressCredentials::of(const QString& listAddress) {
    AddressCredentials credentials;
    const QUrl url(listAddress.trimmed());
    // Without credentials hide() still escapes marker text, so reveal() works on its results all
    // the same.
    if (!url.isValid())
        return credentials;
    credentials.add(QStringLiteral("user"), url.userName(QUrl::FullyDecoded),
                    url.userName(QUrl::FullyEncoded));
    credentials.add(QStringLiteral("password"), url.password(QUrl::FullyDecoded),
                    url.password(QUrl::FullyEncoded));
    const QUrlQuery query(url);
    const auto decoded = query.queryItems(QUrl::FullyDecoded);
    const auto encoded = query.queryItems(QUrl::FullyEncoded);
    // Both lists come from the same query in the same order, so equal indexes mean the same
    // parameter.
    for (qsizetype i = 0; i < decoded.size() && i < encoded.size(); ++i) {
        const auto& [key, value] = decoded[i];
        if (value.size() < kShortestSecretValue && !namesAccount(key))
            continue;
        // Percent-encoding the key keeps "}" out of the name, where reveal() would take it for the
        // end of the placeholder. The prefix separates a parameter called "user" from the user of
        // the address.
        const QString name =
            QStringLiteral("q:") + QString::fromLatin1(QUrl::toPercentEncoding(key));
        credentials.add(name, value, encoded[i].second);
    }
    // Stable, so values of equal length keep the order in which they were added.
    std::stable_sort(
        credentials.m_entries.begin(), credentials.m_entries.end(),
        [](const Entry& a, const Entry& b) { return a.value.size() > b.value.size(); });
    return credentials;
}

void AddressCredentials::add(const QString& name, const QString& decoded, const QString& encoded) {
    // Empty values must stay out: in hide() an empty text would match at every position without
    // moving on, and the loop would not end.
    if (!decoded.isEmpty())
        m_entries.append({name, decoded});
    // The encoded form gets its own name with "%" at the end, so that reveal() restores the
    // spelling that was found.
    if (!encoded.isEmpty() && encoded != decoded)
        m_entries.append({name + u'%', encoded});
}

const QString* AddressCredentials::valueOf(QStringView name) const {
    for (const Entry& entry : m_entries)
        if (entry.name == name)
            return &entry.value;
    return nullptr;
}

QString AddressCredentials::hide(const QString& address) const {
    if (m_entries.isEmpty() && !address.contains(kOpen))
        return address;
    // What the search looks for: every value, and the marker to escape; the next place
    // each one occurs from the current position (-1: nowhere further, kUnknown: not
    // looked for yet).
    constexpr qsizetype kUnknown = -2;
    struct Target {
        const QString* text;
        QString replacement;
        qsizetype next = kUnknown;
    };
    std::vector<Target> targets;
    targets.reserve(size_t(m_entries.size()) + 1);
    bool markerPlaced = false;
    for (const Entry& entry : m_entries) {
        // Places the marker among the values by length, since the order of targets settles ties.
        // The marker has 8 characters, so values of 8 or more go before it and shorter ones after.
        if (!markerPlaced && entry.value.size() < kOpen.size()) {
            targets.push_back({&kOpen, kOpen + kClose});
            markerPlaced = true;
        }
        targets.push_back({&entry.value, kOpen + entry.name + kClose});
    }
    if (!markerPlaced)
        targets.push_back({&kOpen, kOpen + kClose});

    QString out;
    qsizetype at = 0;
    for (;;) {
        // The earliest match; at the same place the longest, which comes first.
        Target* best = nullptr;
        for (Target& target : targets) {
            // Searches again only when the remembered match lies behind the current position. A -1
            // stays final because at only grows.
            if (target.next == kUnknown || (target.next >= 0 && target.next < at))
                target.next = address.indexOf(*target.text, at);
            // The strict comparison keeps the earlier target on a tie. With "abcd" and "abcdef"
            // both matching at one place, the longer wins and no "ef" is left over.
            if (target.next >= 0 && (!best || target.next < best->next))
                best = &target;
        }
        if (!best)
            break;
        out += QStringView(address).sliced(at, best->next - at);
        out += best->replacement;
        // Continues after the matched text, so inserted placeholders are never searched. With user
        // "bob", "/live/bob/1.ts" matches at 6, goes on at 9 and becomes
        // "/live/{lumivo:user}/1.ts".
        at = best->next + best->text->size();
    }
    // Still 0 only when nothing matched, as each match has at least one character.
    if (at == 0)
        return address;
    out += QStringView(address).sliced(at);
    return out;
}

std::optional<QString> AddressCredentials::reveal(const QString& stored) const {
    qsizetype open = stored.indexOf(kOpen);
    if (open < 0)
        return stored;
    QString out;
    qsizetype at = 0;
    for (; open >= 0; open = stored.indexOf(kOpen, at)) {
        const qsizetype close = stored.indexOf(kClose, open + kOpen.size());
        // A marker that is never closed is not a placeholder; it is copied unchanged with the
        // rest.
        if (close < 0)
            break;
        out += QStringView(stored).sliced(at, open - at);
        const QStringView name =
            QStringView(stored).sliced(open + kOpen.size(), close - open - kOpen.size());
        // The empty name is the escape hide() writes for marker text that the address itself
        // contained.
        if (name.isEmpty()) {
            out += kOpen;
        } else {
            const QString* value = valueOf(name);
            // One unknown name voids the whole result, so no half-restored address gets out.
            if (!value)
                return std::nullopt;
            out += *value;
        }
        // The search goes on in stored, not in out, so a restored value that contains the marker
        // is not expanded again.
        at = close + 1;
    }
    out += QStringView(stored).sliced(at);
    return out;
}

bool AddressCredentials::hasPlaceholders(const QString& stored) {
    return stored.contains(kOpen);
}

} // namespace lumivo
