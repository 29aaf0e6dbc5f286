#pragma once

#include "ui/player/channel_group.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lumivo {

// The chips of the channel picker: one per group, "<label> (<count>)", the selected one
// marked.
class ChannelGroupChips : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, SelectedRole, CountRole };

    explicit ChannelGroupChips(QObject* parent = nullptr)
        : QAbstractListModel(parent) {}

    void setGroups(const QList<ChannelGroup>* groups) { m_groups = groups; }
    void setSelected(int selected);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    const QList<ChannelGroup>* m_groups = nullptr;
    int m_selected = 0;
};

// The rows of the selected group: the channel's name, and whether it plays now.
class ChannelRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, StreamIdRole, CurrentRole };

    explicit ChannelRows(QObject* parent = nullptr)
        : QAbstractListModel(parent) {}

    // Another group's channels: the old rows leave, the new ones arrive.
    void show(const QList<ChannelEntry>& channels, const QString& currentStreamId);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<ChannelEntry> m_channels;
    QString m_current;
};

// The state of the channel picker, the side panel over the left edge of the playing
// channel: the groups as chips, the selected group's channels as rows, where it opens
// and what a pick hands back to the player page. Made by the page when the picker opens
// and released when it closes; its groups do not change while it is open.
class ChannelPickerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player page when the picker opens")
    Q_PROPERTY(QAbstractListModel* chips READ chips CONSTANT)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int selectedGroup READ selectedGroup NOTIFY selectedGroupChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY selectedGroupChanged)
    Q_PROPERTY(int initialRow READ initialRow NOTIFY selectedGroupChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY selectedGroupChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY selectedGroupChanged)

public:
    static constexpr double kRowHeight = 56;
    // The current channel opens as the third row from the top.
    static constexpr int kRowsAbove = 2;

    ChannelPickerState(QList<ChannelGroup> groups, QString activeGroupId,
                       std::optional<QString> currentStreamId, QObject* parent = nullptr);

    [[nodiscard]] const QList<ChannelGroup>& groups() const { return m_groups; }
    [[nodiscard]] QAbstractListModel* chips() { return &m_chips; }
    [[nodiscard]] QAbstractListModel* rows() { return &m_rows; }
    [[nodiscard]] int selectedGroup() const { return m_selected; }
    // The row of the current channel in the selected group; -1 when it is not there or
    // there are no groups.
    [[nodiscard]] int currentIndex() const;
    // The row that takes the focus when the picker opens: the current channel, else the
    // first.
    [[nodiscard]] int initialRow() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] QString emptyText() const;

    // Where the row list starts, so that the initial row shows third from the top.
    Q_INVOKABLE [[nodiscard]] double initialScroll(double maxScroll) const;
    Q_INVOKABLE void selectGroup(int index);
    // A row of the selected group was chosen.
    Q_INVOKABLE void pick(int row);
    // Escape.
    Q_INVOKABLE void close();

    // The group the picker opens on: the active group when it holds the current
    // channel, else the first that holds it, else the first with channels, else the first.
    [[nodiscard]] static int initialGroup(const QList<ChannelGroup>& groups,
                                          const QString& activeGroupId,
                                          const std::optional<QString>& currentStreamId);

Q_SIGNALS:
    void selectedGroupChanged();
    void picked(int groupIndex, int channelIndex);
    void closeRequested();

private:
    QList<ChannelGroup> m_groups;
    QString m_current;
    int m_selected = 0;
    ChannelGroupChips m_chips;
    ChannelRows m_rows;
};

} // namespace lumivo
