/*
 * Masks credentials in two ways: by pattern in free text and by member name in decoded JSON.
 * text() runs five replacements in a row, each on the result of the one before. The two json()
 * overloads walk containers recursively, mask what stands under a sensitive name and hand other
 * strings to text(), so an address inside a JSON value is masked as well. The patterns and the
 * name list are built on first use and shared afterwards.
 */
#include "core/redactor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace lumivo {

namespace {

// Needs a user and a password with a colon between them and an @ behind: after a scheme,
// ann:pw@host becomes ***:***@host. The scheme is captured so that it can be put back.
const QRegularExpression& userInfoPattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://)[^/\s:@]+:[^/\s@]+@)"));
    return re;
}

// The separator belongs to the match, so a name counts only right after ?, & or a semicolon:
// ?pin=12&spin=3 becomes ?pin=***&spin=3.
const QRegularExpression& queryParamPattern() {
    static const QRegularExpression re(
        QStringLiteral(
            R"(([?&;](?:username|password|pass|user|token|access_token|api_key|apikey|pin|auth|key)=)[^&\s#"]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The two segments after /live/, /movie/, /series/ or /timeshift/ are the user and
// password of an Xtream stream address. The password segment may also end the text or
// be followed by a query, a fragment, a blank or a quote; the terminator is kept as found.
const QRegularExpression& xtreamPathPattern() {
    static const QRegularExpression re(
        QStringLiteral(
            R"((/(?:live|movie|series|timeshift)/)[^/\s?#"]+/[^/\s?#"]+(/|(?=[?#\s"])|$))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The word and its blanks are captured and kept; the token runs up to the first character outside
// the listed set.
const QRegularExpression& bearerPattern() {
    static const QRegularExpression re(QStringLiteral(R"((Bearer\s+)[A-Za-z0-9\-._~+/=]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Built from sensitiveKeys(), so a name added there is masked in JSON text and in decoded JSON
// alike. The quotes around the name make it match whole: "pin" does, "pinned" does not.
const QRegularExpression& jsonPairPattern() {
    static const QRegularExpression re = [] {
        QStringList escaped;
        for (const QString& key : Redactor::sensitiveKeys())
            escaped << QRegularExpression::escape(key);
        // The "re" delimiter is needed because the pattern holds a bracket followed by a quote,
        // which would end a plain raw string. The names are escaped so that none is read as
        // pattern syntax.
        return QRegularExpression(
            QStringLiteral(R"re(("(?:)re") + escaped.join(u'|') +
                QStringLiteral(R"re()"\s*:\s*)("(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?))re"),
            QRegularExpression::CaseInsensitiveOption);
    }();
    return re;
}

// Replaces every non-overlapping match, left to right, with what `build` makes of it.
template <typename Build>
QString replaceAll(const QString& in, const QRegularExpression& re, Build build) {
    // `last` is the end of the previous match. In "x Bearer t y" the bearer match covers 2 to 10:
    // "x " is copied, "Bearer ***" is added, and " y" follows after the loop.
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(in);
    if (!it.hasNext())
        return in;
    out.reserve(in.size());
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(in).mid(last, m.capturedStart() - last);
        out += build(m);
        last = m.capturedEnd();
    }
    out += QStringView(in).mid(last);
    return out;
}

// The list is in lower case and contains() compares exactly, so the key is lowered first:
// "Set-Cookie" is found. Only whole names count.
bool isSensitive(const QString& key) {
    return Redactor::sensitiveKeys().contains(key.toLower());
}

const QString kMask = QStringLiteral("***");

// None, or a value that reads as the empty text. Lists and maps always read as
// something ("[]", "{}"), so a secret held in one is masked whole.
bool hasEmptyStringForm(const QVariant& v) {
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr)
        return true;
    // toString() of a map gives an empty text, so without these cases a filled map under a
    // sensitive name would pass for empty and be kept unmasked.
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return false;
    default:
        return v.toString().isEmpty();
    }
}

} // namespace

const QStringList& Redactor::sensitiveKeys() {
    static const QStringList keys{
        QStringLiteral("password"),      QStringLiteral("pass"),
        QStringLiteral("iptv_pass"),     QStringLiteral("dns_pass"),
        QStringLiteral("username"),      QStringLiteral("user"),
        QStringLiteral("iptv_user"),     QStringLiteral("dns_user"),
        QStringLiteral("token"),         QStringLiteral("access_token"),
        QStringLiteral("refresh_token"), QStringLiteral("purchase_token"),
        QStringLiteral("pin"),           QStringLiteral("api_key"),
        QStringLiteral("apikey"),        QStringLiteral("authorization"),
        QStringLiteral("cookie"),        QStringLiteral("set-cookie"),
    };
    return keys;
}

QString Redactor::text(const QString& s) {
    if (s.isEmpty())
        return s;
    QString out = replaceAll(s, userInfoPattern(), [](const QRegularExpressionMatch& m) {
        return m.captured(1) + QStringLiteral("***:***@");
    });
    out = replaceAll(out, queryParamPattern(),
                     [](const QRegularExpressionMatch& m) { return m.captured(1) + kMask; });
    out = replaceAll(out, xtreamPathPattern(), [](const QRegularExpressionMatch& m) {
        return m.captured(1) + QStringLiteral("***/***") + m.captured(2);
    });
    out = replaceAll(out, bearerPattern(),
                     [](const QRegularExpressionMatch& m) { return m.captured(1) + kMask; });
    // A number becomes a quoted string too, so "pin": 1234 turns into "pin": "***" and the text
    // can still be read as JSON.
    out = replaceAll(out, jsonPairPattern(), [](const QRegularExpressionMatch& m) {
        return m.captured(1) + QStringLiteral("\"***\"");
    });
    return out;
}

QJsonValue Redactor::json(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Object: {
        const QJsonObject in = v.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            const QJsonValue& value = it.value();
            if (isSensitive(it.key())) {
                // An empty value is kept, which still shows that nothing was set. Any other value
                // is replaced whole, without going into it: {"pin":7,"token":""} becomes
                // {"pin":"***","token":""}.
                const bool empty = value.isNull() || value.isUndefined() ||
                                   (value.isString() && value.toString().isEmpty());
                out.insert(it.key(), empty ? value : QJsonValue(kMask));
            } else {
                out.insert(it.key(), json(value));
            }
        }
        return out;
    }
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue& e : v.toArray())
            out.append(json(e));
        return out;
    }
    case QJsonValue::String:
        return text(v.toString());
    default:
        return v;
    }
}

QVariant Redactor::json(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap in = v.toMap();
        QVariantMap out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            const QVariant& value = it.value();
            if (isSensitive(it.key()))
                out.insert(it.key(), hasEmptyStringForm(value) ? value : QVariant(kMask));
            else
                out.insert(it.key(), json(value));
        }
        return out;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash in = v.toHash();
        QVariantHash out;
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(),
                       isSensitive(it.key())
                           ? (hasEmptyStringForm(it.value()) ? it.value() : QVariant(kMask))
                           : json(it.value()));
        return out;
    }
    case QMetaType::QJsonValue:
        return QVariant(json(v.toJsonValue()));
    // Goes through the QJsonValue overload and is unwrapped again, so that a caller finds the same
    // type in the variant as before.
    case QMetaType::QJsonObject:
        return QVariant(json(QJsonValue(v.toJsonObject())).toObject());
    case QMetaType::QJsonArray:
        return QVariant(json(QJsonValue(v.toJsonArray())).toArray());
    case QMetaType::QVariantList:
    // A string list comes back as a variant list, since its entries pass through json() one by
    // one.
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant& e : v.toList())
            out.append(json(e));
        return out;
    }
    case QMetaType::QString:
        return text(v.toString());
    default:
        return v;
    }
}

QString Redactor::hostOnly(const QString& url) {
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QUrl parsed(trimmed, QUrl::StrictMode);
    // With no host there is nothing to shorten to, so the text is returned as given, with its
    // secrets masked.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return text(url);
    const QString scheme = parsed.scheme().toLower();
    // An IPv6 address keeps its brackets: without them its colons read as a port.
    const QString host = parsed.host().toLower();
    QString out =
        scheme + QStringLiteral("://") + (host.contains(u':') ? u'[' + host + u']' : host);
    const int port = parsed.port();
    const bool defaultPort =
        (scheme == u"http" && port == 80) || (scheme == u"https" && port == 443);
    // port() is -1 when the address names none. Port 80 is dropped for http and 443 for https;
    // http with 443 keeps its port.
    if (port >= 0 && !defaultPort)
        out += u':' + QString::number(port);
    return out;
}

} // namespace lumivo
