/*
 * Answers a view's requests for the connection-test tiles: the view finds a role through the names
 * given here, and an index without a row or an unlisted role yields an invalid QVariant.
 */
#include "screens/settings/source_test_model.h"

namespace lumivo {

QVariant SourceTestModel::data(const QModelIndex& index, int role) const {
    const SourceTestRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case IdRole:
        return row->id;
    case TitleRole:
        return row->title;
    case ResultRole:
        return row->result;
    default:
        return {};
    }
}

QHash<int, QByteArray> SourceTestModel::roleNames() const {
    return {{IdRole, "sourceId"}, {TitleRole, "testTitle"}, {ResultRole, "testResult"}};
}

} // namespace lumivo
