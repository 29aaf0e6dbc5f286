#pragma once

#include "playback/playback_engine.h"
#include "ui/page_state.h"

#include <QMetaObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace lumivo {

class PlaybackSession;

// The state of the mini player, the small floating preview of whatever the player
// manager's one session plays, for a screen to place over its content. It shows while
// the manager holds a session and reads it again whenever the manager's current item
// changes; pause and resume go to the session, close stops it, and a tap on the title
// opens the item again in the full player. It keeps nothing of its own.
class MiniPlayerState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(lumivo::PlaybackEngine* engine READ engine NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)

public:
    static inline const QString kReopenTitle = QStringLiteral("Reproduciendo");

    explicit MiniPlayerState(QObject* parent = nullptr);
    ~MiniPlayerState() override;

    [[nodiscard]] bool shown() const { return bool(m_session); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] PlaybackEngine* engine() const;
    [[nodiscard]] bool playing() const;

    Q_INVOKABLE void togglePause();
    // Stops the playback; the preview goes once the stop has finished.
    Q_INVOKABLE void stop();
    QCoro::Task<> stopTask();
    // Pushes the full player page on the remembered item, with the headers it was first
    // opened with.
    Q_INVOKABLE void reopen();

Q_SIGNALS:
    void changed();

protected:
    void onClosed() override;

private:
    void rebuild();

    std::shared_ptr<PlaybackSession> m_session;
    QMetaObject::Connection m_managerConnection;
    QMetaObject::Connection m_sessionConnection;
};

} // namespace lumivo
