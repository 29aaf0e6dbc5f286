/*
 * Shows the cards of one row to QML as a flat list and turns that list, step by step, into a new
 * one. In this code only replaceAll() changes m_cards, and it announces each insertion, removal
 * and edit to the views through the matching model call, so they can keep the delegates of
 * untouched cards. The lookups by key and by row read the same list.
 */
#include "screens/home/home_row_model.h"

#include <QSet>

namespace lumivo {

int HomeRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant HomeRowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const HomeCard& card = m_cards.at(index.row());
    switch (role) {
    case KeyRole:
        return card.key;
    case TitleRole:
        return card.title;
    case SubtitleRole:
        return card.subtitle;
    case ImageUrlRole:
        return card.imageUrl;
    case ProgressRole:
        return card.progress;
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeRowModel::roleNames() const {
    return {{KeyRole, "key"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {ImageUrlRole, "imageUrl"},
            {ProgressRole, "progress"}};
}

int HomeRowModel::indexOf(const QString& key) const {
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards[i].key == key)
            return int(i);
    }
    return -1;
}

QString HomeRowModel::keyAt(int row) const {
    return row >= 0 && row < m_cards.size() ? m_cards[row].key : QString();
}

void HomeRowModel::replaceAll(const QList<HomeCard>& cards) {
    const qsizetype before = m_cards.size();
    // Collected up front, so that an old card whose key comes later in the new list is kept for
    // then instead of being dropped.
    QSet<QString> wanted;
    for (const HomeCard& card : cards)
        wanted.insert(card.key);
    const auto removeAt = [this](qsizetype at) {
        beginRemoveRows({}, int(at), int(at));
        m_cards.removeAt(at);
        endRemoveRows();
    };
    // Rows before i already equal the new list, and those from i on are old ones still to be
    // matched. From A B C to C A D: C leaves row 2 and enters at 0, A matches at 1 untouched, B is
    // dropped, D enters at 2.
    qsizetype i = 0;
    for (const HomeCard& next : cards) {
        while (i < m_cards.size() && !wanted.contains(m_cards[i].key))
            removeAt(i);
        if (i < m_cards.size() && m_cards[i].key == next.key) {
            if (m_cards[i] != next) {
                m_cards[i] = next;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        } else {
            // A card further on moves here (out and in again); a new one comes in.
            for (qsizetype at = i + 1; at < m_cards.size(); ++at) {
                if (m_cards[at].key == next.key) {
                    removeAt(at);
                    break;
                }
            }
            beginInsertRows({}, int(i), int(i));
            m_cards.insert(i, next);
            endInsertRows();
        }
        ++i;
    }
    // Old cards left behind the last new one go in one step; for an empty new list that is the
    // whole row.
    if (i < m_cards.size()) {
        beginRemoveRows({}, int(i), int(m_cards.size()) - 1);
        m_cards.remove(i, m_cards.size() - i);
        endRemoveRows();
    }
    if (m_cards.size() != before)
        Q_EMIT countChanged();
}

} // namespace lumivo
