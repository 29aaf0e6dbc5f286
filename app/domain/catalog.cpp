/*
 * Gives catalog values their stored and computed forms: kinds as short names, headers as an
 * ordered JSON object, and the elapsed share of a programme. The lookups by name compare against
 * the naming functions, so each spelling is written once. headersToJson and headersFromJson are
 * counterparts: the pairs keep their order on the way out and back, repeated names included.
 */
#include "domain/catalog.h"

#include <simdjson.h>

#include <algorithm>

namespace lumivo {

QString sourceKindName(SourceKind kind) {
    switch (kind) {
    case SourceKind::xtream:
        return QStringLiteral("xtream");
    case SourceKind::m3u:
        return QStringLiteral("m3u");
    }
    // Reached only when kind holds a value outside the enumeration; the name is then empty.
    return {};
}

QString itemKindName(ItemKind kind) {
    switch (kind) {
    case ItemKind::live:
        return QStringLiteral("live");
    case ItemKind::vod:
        return QStringLiteral("vod");
    case ItemKind::series:
        return QStringLiteral("series");
    }
    return {};
}

std::optional<SourceKind> sourceKindFromName(const QString& name) {
    for (const SourceKind kind : {SourceKind::xtream, SourceKind::m3u}) {
        if (name == sourceKindName(kind))
            return kind;
    }
    return std::nullopt;
}

ItemKind itemKindFromName(const QString& name) {
    // Live is not tried here because it is also the result for unknown text.
    for (const ItemKind kind : {ItemKind::vod, ItemKind::series}) {
        if (name == itemKindName(kind))
            return kind;
    }
    return ItemKind::live;
}

QString textForm(SourceKind kind) {
    return QStringLiteral("SourceKind.") + sourceKindName(kind);
}

QString textForm(ItemKind kind) {
    return QStringLiteral("ItemKind.") + itemKindName(kind);
}

namespace {

void appendJsonString(QString& out, const QString& text) {
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
}

} // namespace

std::optional<QString> headersToJson(const HeaderMap& headers) {
    if (headers.isEmpty())
        return std::nullopt;
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [name, value] : headers) {
        if (!first)
            out += u',';
        first = false;
        appendJsonString(out, name);
        out += u':';
        appendJsonString(out, value);
    }
    out += u'}';
    return out;
}

HeaderMap headersFromJson(const std::optional<QString>& json) {
    HeaderMap headers;
    if (!json || json->isEmpty())
        return headers;
    // Qt's own JSON object sorts its keys; simdjson keeps the stored order.
    const QByteArray utf8 = json->toUtf8();
    // simdjson may read a little past the end of its input, which the padded copy allows for.
    const simdjson::padded_string padded(utf8.constData(), size_t(utf8.size()));
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(padded).get_object().get(object) != simdjson::SUCCESS)
        return headers;
    for (const auto field : object) {
        std::string_view value;
        if (field.value.get_string().get(value) != simdjson::SUCCESS)
            continue;
        // The views point into the parser's buffers, which end with this function, so both texts
        // are copied.
        headers.append({QString::fromUtf8(field.key.data(), qsizetype(field.key.size())),
                        QString::fromUtf8(value.data(), qsizetype(value.size()))});
    }
    return headers;
}

HeaderMap Source::headers() const {
    HeaderMap result;
    if (userAgent && !userAgent->isEmpty())
        result.append({QStringLiteral("User-Agent"), *userAgent});
    if (referer && !referer->isEmpty())
        result.append({QStringLiteral("Referer"), *referer});
    return result;
}

double EpgProgramme::progress(const QDateTime& now) const {
    // QDateTime::secsTo truncates toward zero, which is the rounding we want.
    const qint64 length = start.secsTo(stop);
    // Also keeps the division below away from zero: equal, reversed or invalid times end here.
    if (length < 1)
        return 0.0;
    const qint64 elapsed = start.secsTo(now);
    // A programme of 3600 s gives 900 / 3600 = 0.25 after 15 minutes. Before the start the
    // negative share becomes 0, and after the end it stays at 1.
    return std::clamp(double(elapsed) / double(length), 0.0, 1.0);
}

} // namespace lumivo
