/*
 * Rebuilds the item_counts rows of one list and kind by deleting them and inserting a fresh
 * grouped count, two statements that need one surrounding transaction.
 */
#include "data/db/item_counts.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace lumivo {

void recountItems(SQLite::Database& db, qint64 sourceId, const char* kindName) {
    {
        // Has to come first: a category that lost its last item forms no group below, so its old
        // count would stay.
        SQLite::Statement drop(db, "DELETE FROM item_counts WHERE source_id = ? AND kind = ?");
        drop.bind(1, static_cast<int64_t>(sourceId));
        drop.bind(2, kindName);
        drop.exec();
    }
    // One pass over the category index, in its order.
    SQLite::Statement count(db, "INSERT INTO item_counts (source_id, kind, category_ext_id, items) "
                                "SELECT source_id, kind, category_ext_id, COUNT(*) FROM items "
                                "WHERE source_id = ? AND kind = ? GROUP BY category_ext_id");
    count.bind(1, static_cast<int64_t>(sourceId));
    count.bind(2, kindName);
    count.exec();
}

} // namespace lumivo
