#pragma once

#include "domain/catalog.h"

#include <SQLiteCpp/Statement.h>

#include <optional>

// Reading and binding the catalog's rows, shared by the repositories. Statements that
// return whole rows ("SELECT *", "SELECT i.*") are read by column name, resolved once
// per statement, so a column added by a later schema step changes nothing here.

namespace lumivo::rows {

[[nodiscard]] QString text(const SQLite::Column& column);
[[nodiscard]] std::optional<QString> optionalText(const SQLite::Column& column);
[[nodiscard]] std::optional<qint64> optionalInt(const SQLite::Column& column);
[[nodiscard]] std::optional<double> optionalReal(const SQLite::Column& column);
// Milliseconds since the epoch as a local time; NULL is none.
[[nodiscard]] std::optional<QDateTime> optionalLocalTime(const SQLite::Column& column);

void bindText(SQLite::Statement& statement, int index, const QString& value);
void bindText(SQLite::Statement& statement, int index, const std::optional<QString>& value);
void bindInt(SQLite::Statement& statement, int index, qint64 value);
void bindInt(SQLite::Statement& statement, int index, const std::optional<qint64>& value);
void bindKind(SQLite::Statement& statement, int index, ItemKind kind);

// Column positions of a row of `sources`.
class SourceColumns {
public:
    explicit SourceColumns(const SQLite::Statement& statement);
    [[nodiscard]] Source read(const SQLite::Statement& statement) const;

private:
    int m_id, m_kind, m_name, m_url, m_epgUrl, m_userAgent, m_referer, m_credentialKey,
        m_lastRefreshAt, m_lastStatus, m_lastError;
};

// Column positions of a row of `items`.
class ItemColumns {
public:
    explicit ItemColumns(const SQLite::Statement& statement);
    // Fails with CatalogDbError when the stored headers are not a JSON object of texts:
    // the writer never stores such a value, so the row was changed behind our back.
    [[nodiscard]] CatalogItem read(const SQLite::Statement& statement) const;

private:
    int m_id, m_sourceId, m_kind, m_extId, m_name, m_categoryExtId, m_logo, m_epgChannelId,
        m_streamUrl, m_containerExt, m_rating, m_year, m_catchupType, m_catchupDays, m_headers;
};

// Column positions of a row of `epg_programmes`.
class ProgrammeColumns {
public:
    explicit ProgrammeColumns(const SQLite::Statement& statement);
    [[nodiscard]] EpgProgramme read(const SQLite::Statement& statement) const;

private:
    int m_channelId, m_start, m_stop, m_title, m_description;
};

// Reads every row of an item statement.
[[nodiscard]] QList<CatalogItem> readItems(SQLite::Statement& statement);

} // namespace lumivo::rows
