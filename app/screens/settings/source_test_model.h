#pragma once

#include "ui/keyed_list_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// One tile of the settings page's connection tests: a list and what its last test said.
struct SourceTestRow {
    qint64 id = 0;
    // "Probar \"<name>\""
    QString title;
    // Empty before the first test.
    QString result;

    friend bool operator==(const SourceTestRow&, const SourceTestRow&) = default;
};

// The connection-test tiles, one per list in catalog order.
class SourceTestModel : public KeyedListModel<SourceTestRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings page's state")

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, ResultRole };

    using KeyedListModel::KeyedListModel;

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

} // namespace lumivo
