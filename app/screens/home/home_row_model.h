#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// One card of a home row, as its view shows it. `key` says which item it stands for
// (list, kind and provider id; an episode's own id in continue watching), so a card is
// the same card across rebuilds while its item is.
struct HomeCard {
    QString key;
    QString title;
    QString subtitle;
    QString imageUrl;
    // 0..1 for the continue-watching bar; below 0 for none.
    double progress = -1;

    friend bool operator==(const HomeCard&, const HomeCard&) = default;
};

// The cards of one home row. A rebuild turns the rows into the new ones by removing and
// inserting only the cards that differ and changing the others in place, so the cards
// that stay keep their delegates, and with them the focus and the row's scroll.
class HomeRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        ImageUrlRole,
        ProgressRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_cards.size()); }
    [[nodiscard]] const HomeCard& at(int row) const { return m_cards.at(row); }
    [[nodiscard]] const QList<HomeCard>& cards() const { return m_cards; }
    // The row of the card with that key, or -1.
    Q_INVOKABLE [[nodiscard]] int indexOf(const QString& key) const;
    Q_INVOKABLE [[nodiscard]] QString keyAt(int row) const;

    void replaceAll(const QList<HomeCard>& cards);

Q_SIGNALS:
    void countChanged();

private:
    QList<HomeCard> m_cards;
};

} // namespace lumivo
