/*
 * Brings account maps into one form and reads the user, the password and the server addresses from
 * them. Values pass through stringForm(), which gives lists, maps and scalars one text form, and
 * are trimmed before they are compared or stored. normalize() rewrites a copy of the map, while
 * the pick functions and collectServers() only read, so they also work on a map that hasn't been
 * normalized. Nothing is kept between calls.
 */
#include "utils/credentials_utils.h"

namespace lumivo {

namespace {

// Both types count because normalize() stores QStringList values, so a map that passes through it
// twice holds them.
bool isList(const QVariant& v) {
    const int type = v.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// Covers a key the map doesn't have, for which value() returns an invalid QVariant, as well as an
// explicit null.
bool isAbsent(const QVariant& v) {
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}

// Texts that stand for "nothing" in the maps we receive.
bool isBlankMarker(const QString& trimmed) {
    return trimmed.isEmpty() || trimmed.compare(u"null", Qt::CaseInsensitive) == 0 ||
           trimmed == u"[]";
}

QString textOf(const QVariant& v) {
    return CredentialsUtils::stringForm(v).trimmed();
}

// Turns a list or a single value into trimmed texts without the blank markers: {" a ", null, "[]"}
// gives {"a"}, and a plain "a" gives the same. Commas aren't split and duplicates stay.
QStringList listify(const QVariant& v) {
    QStringList out;
    const auto keep = [&out](const QVariant& element) {
        const QString t = textOf(element);
        if (!isBlankMarker(t))
            out << t;
    };
    if (isList(v)) {
        for (const QVariant& element : v.toList())
            keep(element);
    } else {
        keep(v);
    }
    return out;
}

// The order of the keys decides: with "iptv_user" blank and "user" set to " u1 ", the result is
// "u1".
std::optional<QString> firstNonEmpty(const QVariantMap& m, const QStringList& keys) {
    for (const QString& key : keys) {
        const QString t = textOf(m.value(key));
        if (!t.isEmpty())
            return t;
    }
    return std::nullopt;
}

// The aliases are written in their fixed order; all of them or none.
void assignAliases(QVariantMap& m, const QStringList& keys, const std::optional<QString>& value) {
    // Removal comes first so that without a value no blank alias stays behind.
    for (const QString& key : keys)
        m.remove(key);
    if (value && !value->isEmpty())
        for (const QString& key : keys)
            m.insert(key, *value);
}

// Keeps the first appearance of each text, comparing case-sensitively: {"a", "", "b", "a"} gives
// "a,b".
QString serversJoin(const QStringList& texts) {
    QStringList kept;
    for (const QString& t : texts) {
        const QString trimmed = t.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed))
            kept << trimmed;
    }
    return kept.join(u',');
}

} // namespace

// Recursive for nested values. A null reads as "null" inside a list but as empty text at the top
// level or as a map value: {"a", null} gives "[a, null]", and a map with a null under k gives "{k:
// }".
QString CredentialsUtils::stringForm(const QVariant& value) {
    if (isAbsent(value))
        return QString();
    if (isList(value)) {
        QStringList parts;
        for (const QVariant& element : value.toList())
            parts << (isAbsent(element) ? QStringLiteral("null") : stringForm(element));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + stringForm(it.value());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    return value.toString();
}

// The values are read from the copy before anything is written back, so the fallbacks and aliases
// below work on what the source held.
QVariantMap CredentialsUtils::normalize(const QVariantMap& source) {
    QVariantMap m = source;
    const QStringList xtream = listify(m.value(QStringLiteral("xtream_urls")));
    const QStringList host = listify(m.value(QStringLiteral("host_urls")));
    const QString dnsUrl = textOf(m.value(QStringLiteral("dns_url")));
    const QString dnsValue = textOf(m.value(QStringLiteral("dns")));

    // The principal server falls back in a fixed order: "dns", "dns_url", the first Xtream
    // address, the first host address. It stays empty when all of them are.
    QString dns = dnsValue;
    if (dns.isEmpty())
        dns = dnsUrl;
    if (dns.isEmpty() && !xtream.isEmpty())
        dns = xtream.first();
    if (dns.isEmpty() && !host.isEmpty())
        dns = host.first();

    // Both must be picked before assignAliases() removes the keys they are read from.
    const std::optional<QString> user = firstNonEmpty(m, kUserKeys);
    const std::optional<QString> pass = firstNonEmpty(m, kPassKeys);

    m.insert(QStringLiteral("xtream_urls"), xtream);
    m.insert(QStringLiteral("host_urls"), host);
    m.insert(QStringLiteral("dns_url"), dnsUrl);
    m.insert(QStringLiteral("dns"), dns);
    assignAliases(m, kUserKeys, user);
    assignAliases(m, kPassKeys, pass);

    // Filled only when blank, so normalizing again after "dns" has changed keeps the earlier
    // server.
    if (textOf(m.value(QStringLiteral("original_dns"))).isEmpty())
        m.insert(QStringLiteral("original_dns"), dns);

    // Unlike the two URL lists, this entry ends up as text. Only an absent or null one is rebuilt;
    // an existing empty text is kept.
    const QVariant list = m.value(QStringLiteral("original_dns_list"));
    if (!isAbsent(list)) {
        m.insert(QStringLiteral("original_dns_list"), stringForm(list));
    } else {
        // "original_dns" is read again because it may just have been filled. With "a" there, "b"
        // as dns and {"b", "c"} as Xtream addresses, the result is "a,b,c"; empty parts drop out
        // in serversJoin().
        QStringList parts{textOf(m.value(QStringLiteral("original_dns"))), QString(), dns, dnsUrl};
        parts << xtream << host;
        m.insert(QStringLiteral("original_dns_list"), serversJoin(parts));
    }
    return m;
}

std::optional<QString> CredentialsUtils::pickUser(const QVariantMap& account) {
    return firstNonEmpty(account, kUserKeys);
}

std::optional<QString> CredentialsUtils::pickPass(const QVariantMap& account) {
    return firstNonEmpty(account, kPassKeys);
}

// Gathers the addresses key by key: "dns" = "a", "dns_url" = "b, a" and "host_urls" = {"c"} give
// {"a", "b", "c"}.
QStringList CredentialsUtils::collectServers(const QVariantMap& account) {
    QStringList out;
    const auto feed = [&out](const QString& text) {
        // The marker test applies to the whole text; the pieces after the split are only tested
        // for being empty.
        if (isBlankMarker(text.trimmed()))
            return;
        for (const QString& piece : text.split(u',')) {
            const QString t = piece.trimmed();
            if (!t.isEmpty() && !out.contains(t))
                out << t;
        }
    };
    const auto feedValue = [&](const QString& key) {
        const QVariant v = account.value(key);
        if (!isAbsent(v))
            feed(stringForm(v));
    };
    const auto feedList = [&](const QString& key) {
        const QVariant v = account.value(key);
        if (isAbsent(v))
            return;
        // Elements are fed one by one, because the text form of the whole list would add brackets
        // to the addresses.
        if (isList(v)) {
            for (const QVariant& element : v.toList())
                if (!isAbsent(element))
                    feed(stringForm(element));
        } else {
            feed(stringForm(v));
        }
    };
    // The order of these calls is the order of the result, so the principal server comes first
    // when it is set.
    feedValue(QStringLiteral("dns"));
    feedValue(QStringLiteral("dns_url"));
    feedValue(QStringLiteral("original_dns"));
    feedValue(QStringLiteral("original_dns_list"));
    feedList(QStringLiteral("host_urls"));
    feedList(QStringLiteral("xtream_urls"));
    return out;
}

// Drops whatever isn't a hexadecimal digit, so separators don't matter, but letters A to F inside
// words count too. "ab-12-cd-34-ef-56-78" leaves 14 digits, of which the first 12 give
// "AB:12:CD:34:EF:56".
QString CredentialsUtils::formatLumivoMac(const QString& id) {
    QString hex;
    for (const QChar c : id.toUpper())
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
            hex += c;
    if (hex.size() < 12)
        return id;
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << hex.mid(i, 2);
    return pairs.join(u':');
}

} // namespace lumivo
