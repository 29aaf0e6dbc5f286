#pragma once

#include "core/clock.h"
#include "data/epg/xmltv_parser.h"

#include <QCoroTask>

#include <functional>

namespace lumivo {

class CatalogDb;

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
// collect in a temporary table of this connection (a later programme with the same
// channel and start replaces the earlier one), and only the final replace and the name
// matching run under "BEGIN IMMEDIATE". Writes of other connections (the screens'
// favourites, positions, list edits) go through while a long guide downloads.
QCoro::Task<XmltvStats> importXmltv(CatalogDb& db, qint64 sourceId, ChunkSource source,
                                    std::function<bool()> isCancelled, qint64 origin,
                                    const Clock& clock = Clock::system());

} // namespace lumivo
