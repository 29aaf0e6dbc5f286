/*
 * Swaps a model's whole list while telling the views only about rows added or removed at the end,
 * and then marks the shared rows as changed.
 */
#include "screens/classic/in_place_rows.h"

#include <algorithm>

namespace lumivo {

bool InPlaceRowsModel::replaceInPlace(int before, int after, const std::function<void()>& assign) {
    if (after < before) {
        // Going from 5 rows to 3 removes rows 3 and 4 and then refreshes 0 to 2. The list must
        // change between the begin and end calls, as Qt's model contract asks.
        beginRemoveRows({}, after, before - 1);
        assign();
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows({}, before, after - 1);
        assign();
        endInsertRows();
    } else {
        assign();
    }
    // With no shared rows there is no valid index to report, so nothing is signalled.
    if (const int kept = std::min(before, after); kept > 0)
        Q_EMIT dataChanged(index(0), index(kept - 1));
    return after != before;
}

} // namespace lumivo
