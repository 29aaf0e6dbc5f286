#pragma once

#include <QtGlobal>

namespace SQLite {
class Database;
}

namespace lumivo {

// Recomputes the stored item counts (per category, and the items without one) of one
// list and kind from its items. The catalog writer runs it inside its transaction for
// every kind whose items it changed, so the counts the screens read never disagree with
// the items they page through.
void recountItems(SQLite::Database& db, qint64 sourceId, const char* kindName);

} // namespace lumivo
