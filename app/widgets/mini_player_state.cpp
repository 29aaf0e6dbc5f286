/*
 * Mirrors the player manager's current session for the mini player's view. The manager's
 * currentChanged signal runs rebuild(), which swaps m_session and its connection and emits
 * changed(), and the getters then read the session or the manager afresh. The controls do nothing
 * without a session or once the page is closed, and onClosed() drops both connections and the
 * shared session.
 */
#include "widgets/mini_player_state.h"

#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_request.h"
#include "ui/navigator.h"

namespace lumivo {

namespace {
const QString kStopWhat = QStringLiteral("Detener la reproducción");
}

MiniPlayerState::MiniPlayerState(QObject* parent)
    : PageState(parent) {
    m_managerConnection = connect(&PlayerManagerNotifier::instance(),
                                  &PlayerManagerNotifier::currentChanged, this,
                                  &MiniPlayerState::rebuild);
    // The signal only tells of later changes, so a session that is already playing is picked up
    // here.
    rebuild();
}

MiniPlayerState::~MiniPlayerState() {
    // A virtual call made from here still reaches this class's onClosed(); from the base
    // destructor it would not.
    close();
}

void MiniPlayerState::onClosed() {
    QObject::disconnect(m_managerConnection);
    QObject::disconnect(m_sessionConnection);
    m_session.reset();
}

void MiniPlayerState::rebuild() {
    if (closed())
        return;
    std::shared_ptr<PlaybackSession> session = PlayerManager::session();
    // For an unchanged session the connection stays as it is, yet changed() is still emitted
    // below, since the title may differ.
    if (session != m_session) {
        QObject::disconnect(m_sessionConnection);
        m_session = std::move(session);
        // The play/pause button follows the session.
        if (m_session)
            m_sessionConnection = connect(m_session.get(), &PlaybackSession::changed, this,
                                          &MiniPlayerState::changed);
    }
    Q_EMIT changed();
}

QString MiniPlayerState::title() const {
    return m_session ? PlayerManager::currentTitle().value_or(QString()) : QString();
}

PlaybackEngine* MiniPlayerState::engine() const {
    return m_session ? m_session->engine() : nullptr;
}

bool MiniPlayerState::playing() const {
    const PlaybackEngine* e = engine();
    return e && e->snapshot().playing;
}

void MiniPlayerState::togglePause() {
    if (m_session && !closed())
        m_session->togglePause();
}

void MiniPlayerState::stop() {
    launch(stopTask(), kStopWhat);
}

QCoro::Task<> MiniPlayerState::stopTask() {
    if (!m_session || closed())
        co_return;
    // This object may be gone when the stop finishes, so no member is touched after the wait until
    // the guard has been tested.
    auto guard = this->guard();
    QCoro::Task<> stopping = PlayerManager::stop();
    co_await std::move(stopping);
    if (guard)
        rebuild();
}

void MiniPlayerState::reopen() {
    if (!m_session || closed())
        return;
    const PlayerRequest request{.url = PlayerManager::currentUrl().value_or(QString()),
                                .title = PlayerManager::currentTitle().value_or(kReopenTitle),
                                .streamId = PlayerManager::currentStreamId(),
                                .isLive = PlayerManager::currentIsLive(),
                                .credentials = PlayerManager::currentCredentials(),
                                // A list that needs its User-Agent or Referer needs it again.
                                .headers = PlayerManager::currentHeaders()};
    Navigator::instance().push(QStringLiteral("PlayerPage"),
                               {{QStringLiteral("request"), QVariant::fromValue(request)}});
}

} // namespace lumivo
