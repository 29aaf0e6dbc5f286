/*
 * Keeps two list models in step with one selected group index. The constructor picks the opening
 * group, then hands the chips a pointer to the group list and the rows that group's channels.
 * selectGroup() moves index, chips and rows together and signals last, so that handlers of
 * selectedGroupChanged read values that already agree. pick() and close() change no state here and
 * just pass the request on as signals.
 */
#include "ui/player/channel_picker_state.h"

#include <algorithm>

namespace lumivo {

namespace {
const QString kNoChannels = QStringLiteral("No hay canales en esta lista.");
}

void ChannelGroupChips::setSelected(int selected) {
    const int before = m_selected;
    m_selected = selected;
    if (!m_groups)
        return;
    // The chip that loses the mark must repaint as well as the one that gains it: going from 0 to
    // 2 reports rows 0 and 2.
    for (int row : {before, selected}) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    }
}

int ChannelGroupChips::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_groups ? 0 : int(m_groups->size());
}

QVariant ChannelGroupChips::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChannelGroup& group = m_groups->at(index.row());
    switch (role) {
    case LabelRole:
    case Qt::DisplayRole:
        return QStringLiteral("%1 (%2)").arg(group.label).arg(group.channels.size());
    case SelectedRole:
        return index.row() == m_selected;
    case CountRole:
        return int(group.channels.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelGroupChips::roleNames() const {
    return {{LabelRole, "label"}, {SelectedRole, "selected"}, {CountRole, "count"}};
}

void ChannelRows::show(const QList<ChannelEntry>& channels, const QString& currentStreamId) {
    // Each step is skipped for an empty list, because the last row passed to the begin calls is
    // inclusive: 5 channels give 0 to 4, but none would give 0 to -1.
    if (!m_channels.isEmpty()) {
        beginRemoveRows({}, 0, int(m_channels.size()) - 1);
        m_channels.clear();
        endRemoveRows();
    }
    // Changed while the model has no rows, so no dataChanged is needed for CurrentRole.
    m_current = currentStreamId;
    if (!channels.isEmpty()) {
        beginInsertRows({}, 0, int(channels.size()) - 1);
        m_channels = channels;
        endInsertRows();
    }
}

int ChannelRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant ChannelRows::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChannelEntry& entry = m_channels.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return entry.displayName();
    case StreamIdRole:
        return entry.streamId;
    case CurrentRole:
        // Without a current channel no row is marked, even one whose own stream id is empty.
        return !m_current.isEmpty() && entry.streamId == m_current;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelRows::roleNames() const {
    return {{NameRole, "name"}, {StreamIdRole, "streamId"}, {CurrentRole, "current"}};
}

ChannelPickerState::ChannelPickerState(QList<ChannelGroup> groups, QString activeGroupId,
                                       std::optional<QString> currentStreamId, QObject* parent)
    : QObject(parent)
    , m_groups(std::move(groups))
    , m_current(currentStreamId.value_or(QString())) {
    m_selected = initialGroup(m_groups, activeGroupId, currentStreamId);
    // The chips keep this pointer. It outlasts them because m_groups is declared before m_chips
    // and is therefore destroyed after it.
    m_chips.setGroups(&m_groups);
    m_chips.setSelected(m_selected);
    if (m_selected < m_groups.size())
        m_rows.show(m_groups[m_selected].channels, m_current);
}

int ChannelPickerState::initialGroup(const QList<ChannelGroup>& groups,
                                     const QString& activeGroupId,
                                     const std::optional<QString>& currentStreamId) {
    // No current channel becomes an empty id, which holds() refuses, so the first two passes find
    // nothing and the third decides.
    const QString current = currentStreamId.value_or(QString());
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].id == activeGroupId && groups[i].holds(current))
            return int(i);
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i].holds(current))
            return int(i);
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (!groups[i].channels.isEmpty())
            return int(i);
    }
    // Also the answer for an empty list, so callers must still compare the index with the number
    // of groups.
    return 0;
}

int ChannelPickerState::currentIndex() const {
    if (m_selected >= m_groups.size())
        return -1;
    return m_groups[m_selected].indexOf(m_current);
}

int ChannelPickerState::initialRow() const {
    return std::max(0, currentIndex());
}

bool ChannelPickerState::empty() const {
    return m_selected >= m_groups.size() || m_groups[m_selected].channels.isEmpty();
}

QString ChannelPickerState::emptyText() const {
    if (m_selected < m_groups.size() && m_groups[m_selected].emptyText)
        return *m_groups[m_selected].emptyText;
    return kNoChannels;
}

double ChannelPickerState::initialScroll(double maxScroll) const {
    // Row 10 gives (10 - 2) * 56 = 448, while rows 0 to 2 give zero or less and start at the top.
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    const double wanted = (initialRow() - kRowsAbove) * kRowHeight;
    return std::clamp(wanted, 0.0, std::max(0.0, maxScroll));
}

void ChannelPickerState::selectGroup(int index) {
    // Choosing the selected group again leaves its rows in place instead of removing and inserting
    // them.
    if (index == m_selected || index < 0 || index >= m_groups.size())
        return;
    m_selected = index;
    m_chips.setSelected(index);
    m_rows.show(m_groups[index].channels, m_current);
    Q_EMIT selectedGroupChanged();
}

void ChannelPickerState::pick(int row) {
    Q_EMIT picked(m_selected, row);
}

void ChannelPickerState::close() {
    Q_EMIT closeRequested();
}

} // namespace lumivo
