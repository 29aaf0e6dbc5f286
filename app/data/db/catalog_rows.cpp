/*
 * Turns rows of the catalog tables into domain objects and binds Qt values into statements. Each
 * reader class works in two phases: its constructor looks up column positions by name, then read()
 * fetches values by those positions for the row the statement stands on. The free functions below
 * carry the conversions and decide how NULL is treated, so the readers hold little logic of their
 * own. A stored value that cannot be turned into a valid source or item header set ends the read
 * with CatalogDbError, and readItems() then returns no partial list.
 */
#include "data/db/catalog_rows.h"

#include "data/db/catalog_db.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lumivo::rows {

namespace {

// An unknown name makes SQLiteCpp throw, so a query that lacks a needed column fails while the
// reader is being built, before a row is read.
int column(const SQLite::Statement& statement, const char* name) {
    return statement.getColumnIndex(name);
}

// True when `json` is an object whose every member is a text.
bool isTextObject(const QString& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return true;
}

} // namespace

// NULL comes out as an empty string here; use optionalText() where the two must stay apart. The
// explicit byte count keeps text after an embedded zero byte.
QString text(const SQLite::Column& column) {
    // getText first: it makes the text form whose size getBytes then reports.
    const char* data = column.getText();
    return QString::fromUtf8(data, column.getBytes());
}

// An empty stored text is a value, not none: '' gives an empty QString, NULL gives nullopt.
std::optional<QString> optionalText(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return text(column);
}

// The NULL test has to come first, since SQLite reads NULL as the number 0.
std::optional<qint64> optionalInt(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getInt64();
}

std::optional<double> optionalReal(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

std::optional<QDateTime> optionalLocalTime(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    // A stored 0 is therefore a real time, the epoch itself.
    return QDateTime::fromMSecsSinceEpoch(column.getInt64());
}

void bindText(SQLite::Statement& statement, int index, const QString& value) {
    // The UTF-8 string is a temporary that dies with this line, which works because bind() copies
    // it. A no-copy bind would leave SQLite a dangling pointer at the next step.
    statement.bind(index, value.toStdString());
}

// None is bound explicitly as NULL, because SQLite keeps old bindings across a reset and a reused
// statement would otherwise repeat the previous row's value.
void bindText(SQLite::Statement& statement, int index, const std::optional<QString>& value) {
    if (value)
        bindText(statement, index, *value);
    else
        statement.bind(index);
}

void bindInt(SQLite::Statement& statement, int index, qint64 value) {
    // qint64 and int64_t can be different types of equal width; the cast picks one bind() overload
    // where the call would otherwise be ambiguous.
    statement.bind(index, static_cast<int64_t>(value));
}

void bindInt(SQLite::Statement& statement, int index, const std::optional<qint64>& value) {
    if (value)
        bindInt(statement, index, *value);
    else
        statement.bind(index);
}

// Kinds are stored by name, the form ItemColumns::read() turns back with itemKindFromName().
void bindKind(SQLite::Statement& statement, int index, ItemKind kind) {
    bindText(statement, index, itemKindName(kind));
}

SourceColumns::SourceColumns(const SQLite::Statement& statement)
    : m_id(column(statement, "id"))
    , m_kind(column(statement, "kind"))
    , m_name(column(statement, "name"))
    , m_url(column(statement, "url"))
    , m_epgUrl(column(statement, "epg_url"))
    , m_userAgent(column(statement, "user_agent"))
    , m_referer(column(statement, "referer"))
    , m_credentialKey(column(statement, "credential_key"))
    , m_lastRefreshAt(column(statement, "last_refresh_at"))
    , m_lastStatus(column(statement, "last_status"))
    , m_lastError(column(statement, "last_error")) {}

// The statement must stand on a row and have the same result columns as the one given to the
// constructor, since only positions are kept.
Source SourceColumns::read(const SQLite::Statement& statement) const {
    Source source;
    source.id = statement.getColumn(m_id).getInt64();
    const QString kindName = text(statement.getColumn(m_kind));
    const std::optional<SourceKind> kind = sourceKindFromName(kindName);
    if (!kind) {
        // The table's CHECK keeps other kinds out; a file edited by hand could not.
        throw CatalogDbError(QStringLiteral("La lista %1 tiene un tipo desconocido (%2).")
                                 .arg(source.id)
                                 .arg(kindName));
    }
    source.kind = *kind;
    source.name = text(statement.getColumn(m_name));
    source.url = text(statement.getColumn(m_url));
    source.epgUrl = optionalText(statement.getColumn(m_epgUrl));
    source.userAgent = optionalText(statement.getColumn(m_userAgent));
    source.referer = optionalText(statement.getColumn(m_referer));
    source.credentialKey = optionalText(statement.getColumn(m_credentialKey));
    source.lastRefreshAt = optionalLocalTime(statement.getColumn(m_lastRefreshAt));
    source.lastStatus = optionalText(statement.getColumn(m_lastStatus));
    source.lastError = optionalText(statement.getColumn(m_lastError));
    return source;
}

// The import also writes added_at, catchup_source, sort and seen_gen; they have no position here,
// so a CatalogItem is built without them.
ItemColumns::ItemColumns(const SQLite::Statement& statement)
    : m_id(column(statement, "id"))
    , m_sourceId(column(statement, "source_id"))
    , m_kind(column(statement, "kind"))
    , m_extId(column(statement, "ext_id"))
    , m_name(column(statement, "name"))
    , m_categoryExtId(column(statement, "category_ext_id"))
    , m_logo(column(statement, "logo"))
    , m_epgChannelId(column(statement, "epg_channel_id"))
    , m_streamUrl(column(statement, "stream_url"))
    , m_containerExt(column(statement, "container_ext"))
    , m_rating(column(statement, "rating"))
    , m_year(column(statement, "year"))
    , m_catchupType(column(statement, "catchup_type"))
    , m_catchupDays(column(statement, "catchup_days"))
    , m_headers(column(statement, "headers")) {}

CatalogItem ItemColumns::read(const SQLite::Statement& statement) const {
    CatalogItem item;
    item.id = statement.getColumn(m_id).getInt64();
    item.sourceId = statement.getColumn(m_sourceId).getInt64();
    item.kind = itemKindFromName(text(statement.getColumn(m_kind)));
    item.extId = text(statement.getColumn(m_extId));
    item.name = text(statement.getColumn(m_name));
    item.categoryExtId = optionalText(statement.getColumn(m_categoryExtId));
    item.logo = optionalText(statement.getColumn(m_logo));
    item.epgChannelId = optionalText(statement.getColumn(m_epgChannelId));
    item.streamUrl = optionalText(statement.getColumn(m_streamUrl));
    item.containerExt = optionalText(statement.getColumn(m_containerExt));
    item.rating = optionalReal(statement.getColumn(m_rating));
    item.year = optionalInt(statement.getColumn(m_year));
    // The type column alone decides whether there is catch-up. A type with NULL days gives
    // CatchupInfo with 0 days, while a NULL type with 7 days gives none.
    if (!statement.getColumn(m_catchupType).isNull())
        item.catchup = CatchupInfo{optionalInt(statement.getColumn(m_catchupDays)).value_or(0)};
    const std::optional<QString> headers = optionalText(statement.getColumn(m_headers));
    // NULL skips the check and leaves the item's default headers; an empty text does not, and
    // fails it.
    if (headers) {
        if (!isTextObject(*headers)) {
            throw CatalogDbError(
                QStringLiteral("Las cabeceras guardadas de «%1» no son válidas.").arg(item.name));
        }
        // Read again for the stored order, which a Qt JSON object would sort.
        item.headers = headersFromJson(headers);
    }
    return item;
}

ProgrammeColumns::ProgrammeColumns(const SQLite::Statement& statement)
    : m_channelId(column(statement, "channel_id"))
    , m_start(column(statement, "start_utc"))
    , m_stop(column(statement, "stop_utc"))
    , m_title(column(statement, "title"))
    , m_description(column(statement, "description")) {}

EpgProgramme ProgrammeColumns::read(const SQLite::Statement& statement) const {
    EpgProgramme programme;
    programme.channelId = text(statement.getColumn(m_channelId));
    // Programme times are built in UTC, unlike the local times of a source: 3600000 reads as 01:00
    // here, whatever the machine's zone.
    programme.start =
        QDateTime::fromMSecsSinceEpoch(statement.getColumn(m_start).getInt64(), Qt::UTC);
    programme.stop =
        QDateTime::fromMSecsSinceEpoch(statement.getColumn(m_stop).getInt64(), Qt::UTC);
    programme.title = text(statement.getColumn(m_title));
    programme.description = optionalText(statement.getColumn(m_description));
    return programme;
}

QList<CatalogItem> readItems(SQLite::Statement& statement) {
    QList<CatalogItem> items;
    // Declared before the loop so that its destructor runs on a normal return and also when a step
    // or read() throws.
    const StatementReset reset(statement);
    // Filled at the first row, so names are resolved once for the whole result and not at all when
    // it is empty.
    std::optional<ItemColumns> columns;
    while (statement.executeStep()) {
        if (!columns)
            columns.emplace(statement);
        items.append(columns->read(statement));
    }
    return items;
}

} // namespace lumivo::rows
