#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivo {

// One entry of a drop-down choice: the key it stands for, its label and, for an entry
// that is a category, its item count.
struct ChoiceEntry {
    QString key;
    QString label;
    std::optional<qint64> count;

    friend bool operator==(const ChoiceEntry&, const ChoiceEntry&) = default;
};

// The entries of a drop-down choice (LiveChoice) and the one chosen, made by a page's
// state object. The chosen entry moves with dataChanged, so an open drop-down keeps its
// place; other entries reset the model.
class ChoiceModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a page's state object")

public:
    enum Role { KeyRole = Qt::UserRole + 1, LabelRole, CountRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setEntries(QList<ChoiceEntry> entries);
    [[nodiscard]] const QList<ChoiceEntry>& entries() const { return m_entries; }
    void setSelected(const QString& key);
    [[nodiscard]] const QString& selected() const { return m_selected; }
    [[nodiscard]] bool contains(const QString& key) const;
    // The row of the selected entry, or -1.
    Q_INVOKABLE [[nodiscard]] int selectedRow() const { return rowOf(m_selected); }

private:
    [[nodiscard]] int rowOf(const QString& key) const;

    QList<ChoiceEntry> m_entries;
    QString m_selected;
};

} // namespace lumivo
