#pragma once

#include "screens/classic/channel_tile_model.h"
#include "ui/page_state.h"

#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumivo {

// The favourite channels of the classic screens in the user's order, to reorder and to
// remove. Every change is written at once (a move stores the whole list, a removal drops
// that channel), so however the page is left, nothing is lost. Rows move by dragging, or
// one place up or down by keys.
class FavoritesManagerState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(ChannelTileModel* favorites READ favorites CONSTANT)

public:
    explicit FavoritesManagerState(QObject* parent = nullptr);
    ~FavoritesManagerState() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] ChannelTileModel* favorites() const { return m_favorites; }

    // The first read; the page calls it once it is complete.
    Q_INVOKABLE void start();
    // A drag of the row at `from` dropped before the row now at `to` (the count of rows
    // when dropped after the last).
    Q_INVOKABLE void drop(int from, int to);
    // The row at `from` ends at `to`, both positions in the list as it is now.
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void remove(int row);

    // Where a row dragged from `from` to the gap `to` ends once it is taken out.
    [[nodiscard]] static int dropTarget(int from, int to);

Q_SIGNALS:
    void loadingChanged();

private:
    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> removeFavorite(ChannelTile channel);

    ChannelTileModel* m_favorites;
    QSet<QString> m_removing;
    bool m_loading = true;
    bool m_started = false;
};

} // namespace lumivo
