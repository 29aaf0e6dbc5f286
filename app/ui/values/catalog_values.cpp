/*
 * Turns catalog records into maps that QML reads by key. Kinds and phases are passed as names, and
 * optional fields go through opt(), which leaves an absent one null. The maps are snapshots: a
 * later change to the record does not reach them. The keys are a contract with QML, where a
 * renamed key just reads as undefined.
 */
#include "ui/values/catalog_values.h"

#include "ui/values/value_forms.h"

namespace lumivo::values {

QVariantMap source(const Source& s) {
    return {
        {QStringLiteral("id"), s.id},
        {QStringLiteral("kind"), sourceKindName(s.kind)},
        {QStringLiteral("name"), s.name},
        {QStringLiteral("url"), s.url},
        {QStringLiteral("epgUrl"), opt(s.epgUrl)},
        {QStringLiteral("userAgent"), opt(s.userAgent)},
        {QStringLiteral("referer"), opt(s.referer)},
        {QStringLiteral("lastRefreshAt"), opt(s.lastRefreshAt)},
        {QStringLiteral("lastStatus"), opt(s.lastStatus)},
        {QStringLiteral("lastError"), opt(s.lastError)},
        {QStringLiteral("headers"), headers(s.headers())},
    };
}

// Of the catchup record only the days are passed on; an item without one gets null, which differs
// from 0 days.
QVariantMap item(const CatalogItem& i) {
    return {
        {QStringLiteral("id"), i.id},
        {QStringLiteral("sourceId"), i.sourceId},
        {QStringLiteral("kind"), itemKindName(i.kind)},
        {QStringLiteral("extId"), i.extId},
        {QStringLiteral("name"), i.name},
        {QStringLiteral("categoryExtId"), opt(i.categoryExtId)},
        {QStringLiteral("logo"), opt(i.logo)},
        {QStringLiteral("epgChannelId"), opt(i.epgChannelId)},
        {QStringLiteral("containerExt"), opt(i.containerExt)},
        {QStringLiteral("rating"), opt(i.rating)},
        {QStringLiteral("year"), opt(i.year)},
        {QStringLiteral("catchupDays"), i.catchup ? QVariant(i.catchup->days) : QVariant()},
    };
}

QVariantMap category(const Category& c) {
    return {
        {QStringLiteral("extId"), c.extId},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("count"), c.count},
    };
}

// Returns a QVariant instead of a map so that a missing programme stays testable: an empty map
// would count as true in JavaScript.
QVariant programme(const std::optional<EpgProgramme>& p) {
    if (!p)
        return {};
    return QVariantMap{
        {QStringLiteral("channelId"), p->channelId},
        {QStringLiteral("start"), p->start},
        {QStringLiteral("stop"), p->stop},
        {QStringLiteral("title"), p->title},
        {QStringLiteral("description"), opt(p->description)},
    };
}

QVariantMap refreshStatus(const RefreshStatus& status) {
    return {
        {QStringLiteral("phase"), refreshPhaseName(status.phase)},
        {QStringLiteral("message"), opt(status.message)},
    };
}

} // namespace lumivo::values
