#include "data/db/catalog_migrations.h"

namespace lumivo {

namespace {

// Each step is frozen once released: a file at version N was made by exactly the steps
// up to N, so a later change goes into a new step, never into an old one.

constexpr const char* kVersion1 = R"sql(
CREATE TABLE sources (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('xtream','m3u')),
    name TEXT NOT NULL,
    url TEXT NOT NULL,
    epg_url TEXT,
    user_agent TEXT,
    referer TEXT,
    credential_key TEXT,
    created_at INTEGER NOT NULL,
    last_refresh_at INTEGER,
    last_status TEXT,
    last_error TEXT,
    import_gen INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE categories (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    ext_id TEXT NOT NULL,
    name TEXT NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0,
    seen_gen INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (source_id, kind, ext_id)
) WITHOUT ROWID;

CREATE TABLE items (
    id INTEGER PRIMARY KEY,
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('live','vod','series')),
    ext_id TEXT NOT NULL,
    name TEXT NOT NULL,
    category_ext_id TEXT,
    logo TEXT,
    epg_channel_id TEXT,
    stream_url TEXT,
    container_ext TEXT,
    added_at INTEGER,
    rating REAL,
    year INTEGER,
    catchup_type TEXT,
    catchup_days INTEGER,
    catchup_source TEXT,
    headers TEXT,
    sort INTEGER NOT NULL DEFAULT 0,
    seen_gen INTEGER NOT NULL DEFAULT 0,
    UNIQUE (source_id, kind, ext_id)
);
CREATE INDEX items_by_category ON items(source_id, kind, category_ext_id, sort);
CREATE INDEX items_by_epg ON items(epg_channel_id) WHERE epg_channel_id IS NOT NULL;
CREATE INDEX items_recent ON items(kind, added_at DESC);

CREATE VIRTUAL TABLE items_fts USING fts5(
    name,
    content='items',
    content_rowid='id',
    tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER items_ai AFTER INSERT ON items BEGIN
    INSERT INTO items_fts(rowid, name) VALUES (new.id, new.name);
END;
CREATE TRIGGER items_ad AFTER DELETE ON items BEGIN
    INSERT INTO items_fts(items_fts, rowid, name) VALUES ('delete', old.id, old.name);
END;
CREATE TRIGGER items_au AFTER UPDATE OF name ON items BEGIN
    INSERT INTO items_fts(items_fts, rowid, name) VALUES ('delete', old.id, old.name);
    INSERT INTO items_fts(rowid, name) VALUES (new.id, new.name);
END;

CREATE TABLE episodes (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    series_ext_id TEXT NOT NULL,
    ext_id TEXT NOT NULL,
    season INTEGER NOT NULL,
    episode_num INTEGER NOT NULL,
    title TEXT NOT NULL,
    container_ext TEXT,
    duration_s INTEGER,
    plot TEXT,
    image TEXT,
    fetched_at INTEGER NOT NULL,
    PRIMARY KEY (source_id, series_ext_id, ext_id)
) WITHOUT ROWID;

CREATE TABLE favorites (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    ext_id TEXT NOT NULL,
    added_at INTEGER NOT NULL,
    sort INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (source_id, kind, ext_id)
) WITHOUT ROWID;

CREATE TABLE progress (
    key TEXT PRIMARY KEY,
    position_ms INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
) WITHOUT ROWID;

CREATE TABLE epg_programmes (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    channel_id TEXT NOT NULL,
    start_utc INTEGER NOT NULL,
    stop_utc INTEGER NOT NULL,
    title TEXT NOT NULL,
    description TEXT,
    PRIMARY KEY (source_id, channel_id, start_utc)
) WITHOUT ROWID;
CREATE INDEX epg_by_stop ON epg_programmes(channel_id, stop_utc);

CREATE TABLE epg_meta (
    source_id INTEGER PRIMARY KEY REFERENCES sources(id) ON DELETE CASCADE,
    fetched_at INTEGER NOT NULL,
    programmes INTEGER NOT NULL,
    channels INTEGER NOT NULL
);
)sql";

// An import that rewrites an item under the same name must leave the index alone.
constexpr const char* kVersion2 = R"sql(
CREATE INDEX items_by_kind_sort ON items(source_id, kind, sort);
DROP TRIGGER items_au;
CREATE TRIGGER items_au AFTER UPDATE OF name ON items WHEN old.name IS NOT new.name BEGIN
    INSERT INTO items_fts(items_fts, rowid, name) VALUES ('delete', old.id, old.name);
    INSERT INTO items_fts(rowid, name) VALUES (new.id, new.name);
END;
)sql";

constexpr const char* kVersion3 = R"sql(
CREATE TABLE history (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    ext_id TEXT NOT NULL,
    watched_at INTEGER NOT NULL,
    PRIMARY KEY (source_id, kind, ext_id)
) WITHOUT ROWID;
CREATE INDEX history_recent ON history(watched_at DESC);
CREATE INDEX progress_recent ON progress(updated_at DESC);

CREATE TABLE series_info (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    series_ext_id TEXT NOT NULL,
    plot TEXT,
    cover TEXT,
    backdrop TEXT,
    genre TEXT,
    fetched_at INTEGER NOT NULL,
    PRIMARY KEY (source_id, series_ext_id)
) WITHOUT ROWID;
)sql";

// A list can carry two guides (the provider's and an extra one) with programmes at the
// same start, so the origin joins the key.
constexpr const char* kVersion4 = R"sql(
CREATE TABLE epg_programmes_v4 (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    channel_id TEXT NOT NULL,
    origin INTEGER NOT NULL DEFAULT 0,
    start_utc INTEGER NOT NULL,
    stop_utc INTEGER NOT NULL,
    title TEXT NOT NULL,
    description TEXT,
    PRIMARY KEY (source_id, channel_id, origin, start_utc)
) WITHOUT ROWID;
INSERT INTO epg_programmes_v4 (source_id, channel_id, origin, start_utc, stop_utc, title, description)
    SELECT source_id, channel_id, 0, start_utc, stop_utc, title, description FROM epg_programmes;
DROP TABLE epg_programmes;
ALTER TABLE epg_programmes_v4 RENAME TO epg_programmes;
CREATE INDEX epg_by_stop ON epg_programmes(channel_id, stop_utc);
ALTER TABLE epg_meta ADD COLUMN last_error TEXT;
)sql";

// Screens read these on the UI thread, so each has to be a few index seeks on a large
// catalog rather than a scan:
// - The guide is kept in (channel, start) order, so the now/next lines of a channel are
//   one short range of the table. Programmes longer than six hours also go to a small
//   partial index: they are the only ones that can still be running more than six
//   hours after they started. The list and origin index serves replacing a guide and
//   deleting a list.
// - Item counts per list, kind and category are stored; the catalog writer brings them
//   up to date for the kinds it wrote, in the same transaction, and nothing else writes
//   items.
constexpr const char* kVersion5 = R"sql(
CREATE TABLE epg_programmes_v5 (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    channel_id TEXT NOT NULL,
    origin INTEGER NOT NULL DEFAULT 0,
    start_utc INTEGER NOT NULL,
    stop_utc INTEGER NOT NULL,
    title TEXT NOT NULL,
    description TEXT,
    PRIMARY KEY (channel_id, start_utc, source_id, origin)
) WITHOUT ROWID;
INSERT INTO epg_programmes_v5 (source_id, channel_id, origin, start_utc, stop_utc, title, description)
    SELECT source_id, channel_id, origin, start_utc, stop_utc, title, description FROM epg_programmes
    ORDER BY channel_id, start_utc, source_id, origin;
DROP TABLE epg_programmes;
ALTER TABLE epg_programmes_v5 RENAME TO epg_programmes;
CREATE INDEX epg_by_source ON epg_programmes(source_id, origin);
CREATE INDEX epg_long ON epg_programmes(channel_id, start_utc, stop_utc)
    WHERE stop_utc - start_utc > 21600000;

CREATE TABLE item_counts (
    source_id INTEGER NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    category_ext_id TEXT,
    items INTEGER NOT NULL,
    UNIQUE (source_id, kind, category_ext_id)
);
INSERT INTO item_counts (source_id, kind, category_ext_id, items)
    SELECT source_id, kind, category_ext_id, COUNT(*) FROM items
    GROUP BY source_id, kind, category_ext_id;
)sql";

// The newest items of a kind are read only among items with an added time, and M3U
// lists (and live channels) have none: their entries only cost every import an index
// insert each.
constexpr const char* kVersion6 = R"sql(
DROP INDEX items_recent;
CREATE INDEX items_recent ON items(kind, added_at DESC) WHERE added_at IS NOT NULL;
)sql";

// A list's id is never given again once its list has gone: others keep it after the
// list (the web account's reference to the list, a playback position under "m3u:" and
// the list id), and a new list under the same id would take them over. The highest id
// ever given is kept beside the lists and raised by every insert, in the insert's own
// transaction; new lists take the next one. A file that had lost its newest lists
// before this step cannot know them: its count starts at the highest id it holds.
constexpr const char* kVersion7 = R"sql(
CREATE TABLE source_ids (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    high INTEGER NOT NULL
);
INSERT INTO source_ids (one, high) SELECT 1, COALESCE(MAX(id), 0) FROM sources;
CREATE TRIGGER sources_high AFTER INSERT ON sources BEGIN
    UPDATE source_ids SET high = new.id WHERE new.id > high;
END;
)sql";

} // namespace

const std::map<int, const char*>& catalogMigrations() {
    static const std::map<int, const char*> steps{
        {1, kVersion1}, {2, kVersion2}, {3, kVersion3}, {4, kVersion4},
        {5, kVersion5}, {6, kVersion6}, {7, kVersion7},
    };
    return steps;
}

} // namespace lumivo
