#pragma once

#include "core/clock.h"
#include "data/db/catalog_writer.h"
#include "data/epg/xmltv_parser.h"
#include "data/import/xtream_catalog_data.h"
#include "data/sources/address_credentials.h"
#include "domain/catalog.h"

#include <QByteArrayView>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace lumivo {

class CatalogDb;
class M3uEntry;
class M3uPlaylist;

// Imports one XMLTV guide of a list: replaces the list's programmes of `origin` (0 the
// list's own guide, 1 its extra guide) with those of the guide that overlap the window
// from 12 h ago to 4 days ahead, then gives the list's live channels without a guide
// id the id of the one guide channel their name matches (epgNameKey).
//
// `db` is the job's own connection; `source` pushes the guide's bytes (an HTTP body,
// a file); `isCancelled` is the job's cancel test, run at the 1st and every 1000th
// programme kept. Either every programme of the list and origin is replaced and the
// matches written, or nothing changes.
//
// The download and the reading never hold the database's write lock: the programmes
// collect in a temporary file (GuideSpool), and only the final replace (a later
// programme with the same channel and start replacing the earlier one) and the name
// matching run under "BEGIN IMMEDIATE". Writes of other connections (the screens'
// favourites, positions, list edits) go through while a long guide downloads.
QCoro::Task<XmltvStats> importXmltv(CatalogDb& db, qint64 sourceId, ChunkSource source,
                                    std::function<bool()> isCancelled, qint64 origin,
                                    const Clock& clock = Clock::system());

// The external id of an M3U row or category: FNV-1a (64 bits) over the UTF-8 bytes,
// read as a signed number and written in lower-case hexadecimal ("-" before a negative
// magnitude), padded on the left with "0" to 16 characters. Ids already stored in
// catalogs depend on this exact form.
[[nodiscard]] QString stableId(const QString& text);
[[nodiscard]] QString stableId(QByteArrayView utf8);

// live or vod, from the address (and the duration); an M3U entry is never a series.
[[nodiscard]] ItemKind classifyM3uEntry(const M3uEntry& entry);

// Both write one list's whole catalog through a CatalogWriter in one transaction and
// return its report. Any failure after the transaction began rolls the list back and
// reaches the caller unchanged (ImportCancelled included). The reported time covers
// the writing only. Names of items and categories are stored on one line
// (item_names::oneLine); Xtream names are HTML-decoded first.
//
// An M3U list's channel and catch-up addresses are stored with the credentials of the
// list's own address (`credentials`) replaced by placeholders.
ImportReport importM3u(CatalogDb& db, qint64 sourceId, const M3uPlaylist& playlist,
                       CatalogWriter::CancelTest isCancelled,
                       const AddressCredentials& credentials = {});
ImportReport importXtream(CatalogDb& db, qint64 sourceId, const XtreamCatalogData& data,
                          CatalogWriter::CancelTest isCancelled);

} // namespace lumivo
