/*
 * Runs one player page from its request to its close. setRequest must come before open, which
 * claims playback and launches start(); that reads the buffer size and any resume position, opens
 * a session and attaches it. Changing channel keeps the page: beginZap moves the selection at once
 * and openZap opens the stream later. A process-wide owner pointer decides which page may steer,
 * save or stop the shared playback. Coroutines test their guard after waiting, and those that open
 * playback also check ownership before they do so. Closing stops the timers, then saves and stops
 * playback if this page still owns it.
 */
#include "screens/player/player_page_state.h"

#include "api/xtream_urls.h"
#include "core/app_logger.h"
#include "media/channel_quality_service.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_progress.h"
#include "screens/player/player_reports.h"
#include "ui/app_lifecycle.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"

#include <utility>

namespace lumivo {

using std::chrono::milliseconds;

namespace {

const QString kChannel = QStringLiteral("Player");
const QString kStartWhat = QStringLiteral("Abrir el reproductor");
const QString kZapWhat = QStringLiteral("Cambiar de canal");
const QString kSaveWhat = QStringLiteral("Guardar la posición de reproducción");
const QString kStopWhat = QStringLiteral("Detener la reproducción");
const QString kQualityWhat = QStringLiteral("Informe de calidad del canal");
const QString kDiagnosticsWhat = QStringLiteral("Información técnica");
const QString kGuideWhat = QStringLiteral("Guía de programación");
const QString kRestartLabel = QStringLiteral("Desde el principio");
const QString kResumePrefix = QStringLiteral("Reanudando desde ");
const QString kBufferUnread = QStringLiteral("No se pudo leer el tamaño del búfer");
const QString kProgressUnread = QStringLiteral("No se pudo leer la posición de reproducción");

QString playerNode() {
    return QStringLiteral("player");
}

PlayerEnvironment& processEnvironment() {
    // Built on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static PlayerEnvironment environment;
    return environment;
}

// The page that opened the playback last; only it stops the session or saves from it.
QPointer<PlayerPageState>& playbackOwner() {
    // A QPointer resets itself when its page is destroyed, so the owner is either a live page or
    // null.
    static QPointer<PlayerPageState> owner;
    return owner;
}

} // namespace

PlayerPageState::PlayerPageState(QObject* parent)
    : PageState(parent)
    , m_env(processEnvironment()) {
    // Services already set in the environment are kept; only the empty ones fall back to the
    // process-wide instances.
    if (!m_env.quality)
        m_env.quality = &ChannelQualityService::instance();
    if (!m_env.lifecycle)
        m_env.lifecycle = &AppLifecycle::instance();
    m_reports = new PlayerReports(*m_env.quality, *m_env.clock, this);
    m_sheets = new PlayerSheets(*this);
    // Methods ask for sheets by signal, and this is where the request is carried out. The guide is
    // a coroutine and goes through launch, while the tracks sheet opens directly.
    connect(this, &PlayerPageState::sheetRequested, m_sheets, [this](const QString& sheet) {
        if (sheet == PlayerSheets::kTracks)
            m_sheets->showTracks();
        else if (sheet == PlayerSheets::kGuide)
            launch(m_sheets->showGuide(), kGuideWhat);
    });

    m_tickTimer = m_env.timers->create();
    m_tickTimer->setSingleShot(false);
    m_tickTimer->setCallback([this] { tick(); });
    m_hideTimer = m_env.timers->create();
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setCallback([this] { onHideTimer(); });
    m_progressTimer = m_env.timers->create();
    m_progressTimer->setSingleShot(false);
    m_progressTimer->setCallback([this] {
        // Ownership is tested at each firing because a newer page may have taken over; the session
        // would then hold another item's position under this page's key.
        if (ownsPlayback())
            saveProgress();
    });
    m_messageTimer = m_env.timers->create();
    m_messageTimer->setSingleShot(true);
    m_messageTimer->setCallback([this] { clearMessage(); });
    m_countdownTimer = m_env.timers->create();
    m_countdownTimer->setSingleShot(false);
    m_countdownTimer->setCallback([this] { onCountdownTick(); });
    m_heldZapTimer = m_env.timers->create();
    // Each repeat of a held key restarts this single-shot timer, so it fires only once the repeats
    // have paused.
    m_heldZapTimer->setSingleShot(true);
    m_heldZapTimer->setCallback([this] { openHeldZap(); });
    m_pictureTimer = m_env.timers->create();
    m_pictureTimer->setSingleShot(true);
    // Ends the wait for the first picture even if the session reports no change in the meantime.
    m_pictureTimer->setCallback([this] {
        m_pictureComing = false;
        Q_EMIT changed();
    });
}

// While this body runs, a virtual onClosed still resolves to this class; from the base destructor
// it no longer would.
PlayerPageState::~PlayerPageState() {
    // A page destroyed without leaving through the navigator still runs its close steps.
    close();
}

PlayerEnvironment& PlayerPageState::environment() {
    return processEnvironment();
}

#ifdef LUMIVO_TEST_HOOKS
void PlayerPageState::resetForTests() {
    processEnvironment() = PlayerEnvironment{};
    playbackOwner().clear();
}
#endif

void PlayerPageState::setRequest(const PlayerRequest& request) {
    // open() copies fields out of the request, so replacing it afterwards would leave the title,
    // list and index out of step with it.
    if (m_opened)
        return;
    m_request = request;
    Q_EMIT requestChanged();
}

void PlayerPageState::open() {
    if (m_opened || closed())
        return;
    m_opened = true;
    m_connections.append(
        connect(m_env.lifecycle, &AppLifecycle::appPaused, this, &PlayerPageState::onAppPaused));
    m_connections.append(
        connect(m_env.lifecycle, &AppLifecycle::appResumed, this, &PlayerPageState::onAppResumed));
    // Another snack message replaces the page's own line.
    m_connections.append(connect(&Snackbar::instance(), &Snackbar::changed, this, [this] {
        // Only a message that appears clears the line; one that goes away leaves it alone.
        if (Snackbar::instance().visible())
            clearMessage();
    }));
    // Background probing waits while a player page exists.
    m_env.quality->pause();
    // Remembers that this page owes a resume, so that onClosed balances the pause exactly once.
    m_qualityPaused = true;
    m_tickTimer->start(kTickInterval);

    m_title = m_request.title;
    m_streamId = m_request.streamId;
    // Both lists start out equal. The zap list later follows the group picked in the picker, while
    // the context list stays as the request gave it.
    m_zapList = m_request.channels;
    m_contextChannels = m_request.channels;
    m_index = m_request.index;
    m_activeGroupId = m_request.contextId;
    if (m_request.credentials) {
        const QVariantMap account = CredentialsUtils::normalize(*m_request.credentials);
        // These three values build a channel's address in beginZap when the entry has none of its
        // own.
        m_server = CredentialsUtils::stringForm(account.value(QStringLiteral("dns")));
        m_user = CredentialsUtils::pickUser(account).value_or(QString());
        m_password = CredentialsUtils::pickPass(account).value_or(QString());
    }
    // A desktop window keeps its size and state: there is no immersive mode or
    // orientation to ask for.
    if (m_request.isLive && m_streamId && m_request.onChannelChanged)
        m_request.onChannelChanged(*m_streamId);
    // Must precede the launch: start() gives up if the page does not own playback after its reads.
    takeOwnership();
    Q_EMIT changed();
    launch(start(), kStartWhat);
}

void PlayerPageState::takeOwnership() {
    QPointer<PlayerPageState>& owner = playbackOwner();
    // The old owner hands over while it is still registered and the session still plays its item.
    // Claiming twice from the same page does not trigger it.
    if (owner && owner != this)
        owner->handOver();
    owner = this;
}

bool PlayerPageState::ownsPlayback() const {
    return playbackOwner() == this;
}

void PlayerPageState::handOver() {
    // The newer page has not opened its item yet: the session still shows this page's.
    if (m_session && !m_request.isLive && m_request.progressKey) {
        const EngineSnapshot snapshot = m_session->state().snapshot;
        // Kept for onClosed, which by then can no longer read this page's position from the
        // session because the newer page has loaded its own item.
        m_handedOver = std::pair(snapshot.position, snapshot.duration);
    }
    m_progressTimer->stop();
    m_reports->flushStats();
}

qint64 PlayerPageState::bufferFallback() const {
    // Converts megabytes of 1024 × 1024 bytes: a default of 32 would give 33554432.
    return PreferencesService::kDefaultBufferMb * 1048576;
}

QCoro::Task<qint64> PlayerPageState::readBufferSize() {
    // A reader supplied by the environment takes precedence over the stored preference.
    std::function<QCoro::Task<qint64>()> read = m_env.bufferSize;
    if (!read)
        read = &PlayerProgress::bufferSize;
    const qint64 fallback = bufferFallback();
    // Set before the read so that a failed one still returns a usable size, and playback opens
    // with the default instead of not at all.
    qint64 bytes = fallback;
    try {
        QCoro::Task<qint64> reading = read();
        bytes = co_await std::move(reading);
    } catch (const std::exception& e) {
        AppLogger::warn(kBufferUnread, LogError(e), kChannel);
    }
    co_return bytes;
}

QCoro::Task<> PlayerPageState::start() {
    auto guard = this->guard();
    const qint64 buffer = co_await readBufferSize();
    if (!guard)
        co_return;
    std::optional<milliseconds> startAt;
    // Only an item that is not live and has a key takes part in resuming and saving.
    const bool keepsProgress = !m_request.isLive && m_request.progressKey.has_value();
    if (keepsProgress) {
        const QString key = *m_request.progressKey;
        std::optional<ResumePosition> resume;
        try {
            QCoro::Task<std::optional<ResumePosition>> reading = PlayerProgress::read(key);
            resume = co_await std::move(reading);
        } catch (const std::exception& e) {
            // Playback starts from the beginning rather than not at all.
            AppLogger::warn(kProgressUnread, LogError(e), kChannel);
        }
        // Tested outside the try block so that both a finished and a failed read pass through it
        // before members are used.
        if (!guard)
            co_return;
        if (resume)
            startAt = resume->position;
    }
    // A newer page took over meanwhile: its item is the one to play.
    if (!ownsPlayback())
        co_return;
    // Local copies live in the coroutine's frame, so the values stay the same while the opening
    // waits, even if the page's title or stream changes.
    const QString url = m_request.url;
    const QString title = m_title;
    const std::optional<QString> streamId = m_streamId;
    const std::optional<QVariantMap> credentials = m_request.credentials;
    const HeaderMap headers = m_request.headers;
    QCoro::Task<SessionPtr> opening = PlayerManager::open(url, title, m_request.isLive, streamId,
                                                          credentials, headers, buffer, startAt);
    SessionPtr session = co_await std::move(opening);
    // No session means nothing to attach, so the page shows no controls and starts no progress
    // timer.
    if (!guard || !session)
        co_return;
    attach(session);
    showControls();
    // Shown only after a resume. Its action is marked as a restart, which activateMessage turns
    // into a seek to 0.
    if (startAt)
        showMessage(kResumePrefix + formatTime(*startAt), kRestartLabel, true);
    // Ownership is checked again because the opening waited and another page may have taken over;
    // its position must not be saved under this key.
    if (keepsProgress && ownsPlayback())
        m_progressTimer->start(kProgressInterval);
}

void PlayerPageState::attach(SessionPtr session) {
    // When the opening returns the session already held, the existing connection stays and no
    // change is announced.
    if (session == m_session)
        return;
    // The old connection goes first; otherwise the replaced session could still drive this page if
    // something else keeps it alive.
    QObject::disconnect(m_sessionConnection);
    m_session = std::move(session);
    m_sessionConnection = connect(m_session.get(), &PlaybackSession::changed, this,
                                  &PlayerPageState::onSessionChanged);
    Q_EMIT changed();
}

// Handles each change in a fixed order: focus, countdown, picture, then the signal. Listeners of
// changed() therefore read values that already match the new phase.
void PlayerPageState::onSessionChanged() {
    const SessionPhase now = phase();
    followFailureFocus(now);
    followEndFocus(now);
    if (now == SessionPhase::ended && m_request.nextUp)
        startCountdown();
    followPicture();
    Q_EMIT changed();
}

void PlayerPageState::followPicture() {
    const SessionState s = sessionState();
    // Loading here means that the picture's size is known but startup has not finished: the phase
    // is opening or buffering, no startup time is recorded, and width and height are both above 0.
    const bool loading = (s.phase == SessionPhase::opening || s.phase == SessionPhase::buffering) &&
                         !s.metrics.startupTime && s.snapshot.tech.width.value_or(0) > 0 &&
                         s.snapshot.tech.height.value_or(0) > 0;
    // Forgetting the start time gives the next loading a full wait of its own.
    if (!loading) {
        m_pictureSince.reset();
        m_pictureTimer->stop();
        m_pictureComing = false;
        return;
    }
    const qint64 now = m_env.clock->nowMs();
    // The start is noted only once per loading, so repeated session changes do not extend the
    // wait.
    if (!m_pictureSince) {
        m_pictureSince = now;
        m_pictureTimer->start(kPictureWait);
    }
    // With a wait of 500 ms counted from 1000, a change at 1400 still gives true and one at 1500
    // gives false. The environment can switch the whole effect off.
    m_pictureComing = m_env.stillWhilePictureComes && now - *m_pictureSince < kPictureWait.count();
}

PlaybackEngine* PlayerPageState::engine() const {
    return m_session ? m_session->engine() : nullptr;
}

SessionState PlayerPageState::sessionState() const {
    return m_session ? m_session->state() : SessionState{};
}

SessionPhase PlayerPageState::phase() const {
    // Idle stands for having no session, which lets callers compare phases without a null check.
    return m_session ? m_session->phase() : SessionPhase::idle;
}

QString PlayerPageState::phaseName() const {
    return sessionPhaseName(phase());
}

bool PlayerPageState::playing() const {
    const PlaybackEngine* e = engine();
    return e && e->snapshot().playing;
}

qint64 PlayerPageState::positionMs() const {
    const PlaybackEngine* e = engine();
    return e ? e->snapshot().position.count() : 0;
}

qint64 PlayerPageState::durationMs() const {
    const PlaybackEngine* e = engine();
    return e ? e->snapshot().duration.count() : 0;
}

bool PlayerPageState::canZap() const {
    return m_request.isLive && !m_zapList.isEmpty() && m_index.has_value();
}

bool PlayerPageState::canPick() const {
    return m_request.isLive && !m_contextChannels.isEmpty();
}

// --- zapping

void PlayerPageState::changeChannel(int delta) {
    // The sum may fall outside the list; beginZap refuses it, so there is no wrap from the last
    // channel to the first.
    if (canZap())
        launch(zapTo(*m_index + delta), kZapWhat);
}

void PlayerPageState::previousChannel() {
    // beginZap stores the channel being left as the previous one, so calling this again returns to
    // it: from 7 back to 3, then from 3 to 7.
    if (m_previous)
        launch(zapTo(*m_previous), kZapWhat);
}

// Moves the page to a channel without opening it, so the title changes at once even when the
// opening waits. Nothing is modified when it returns nullopt, which happens on a closed page, an
// index outside the list, the channel already selected or an entry without a stream id.
std::optional<PlayerPageState::ZapOpen> PlayerPageState::beginZap(int index) {
    if (closed() || m_zapList.isEmpty() || index < 0 || index >= m_zapList.size() ||
        m_index == index)
        return std::nullopt;
    const ChannelEntry& entry = m_zapList[index];
    if (entry.streamId.isEmpty())
        return std::nullopt;
    ZapOpen zap;
    zap.streamId = entry.streamId;
    // The entry's own address wins; the one built from the account is the fallback.
    zap.url =
        entry.address().value_or(XtreamUrls::live(m_server, m_user, m_password, entry.streamId));
    // Headers given for a channel replace the request's as a whole; the two sets are not merged.
    zap.headers = entry.headers.value_or(m_request.headers);
    m_previous = m_index;
    m_index = index;
    m_streamId = entry.streamId;
    m_title = entry.displayName();
    Q_EMIT changed();
    showControls();
    return zap;
}

void PlayerPageState::repeatChannel(int delta) {
    if (!canZap())
        return;
    std::optional<ZapOpen> zap = beginZap(*m_index + delta);
    // At the end of the list the timer is not restarted, so a zap already held still opens when
    // its wait runs out.
    if (!zap)
        return;
    // A held channel key moves through the list at the keyboard's pace; only the channel
    // it stops on is opened, so the provider never sees the ones passed (many allow an
    // account one or two streams at a time). A zap already waiting to open gives way too.
    ++m_zapSerial;
    // Overwrites the zap of the previous repeat, so at most one is waiting.
    m_heldZap = std::move(zap);
    m_heldZapTimer->start(kRepeatSettle);
}

void PlayerPageState::keyReleased(int key) {
    Q_UNUSED(key);
    // Releasing any key opens the held channel at once instead of waiting for the timer.
    if (m_heldZap)
        openHeldZap();
}

void PlayerPageState::openHeldZap() {
    m_heldZapTimer->stop();
    // Emptying the member as it is taken makes the release and the timer exclusive: whichever
    // comes second finds nothing to open.
    std::optional<ZapOpen> zap = std::exchange(m_heldZap, std::nullopt);
    if (zap && !closed())
        launch(openZap(std::move(*zap)), kZapWhat);
}

// The path of a single press: selection and opening follow each other without the settling delay
// used for a held key.
QCoro::Task<> PlayerPageState::zapTo(int index) {
    std::optional<ZapOpen> zap = beginZap(index);
    if (!zap)
        co_return;
    QCoro::Task<> opening = openZap(std::move(*zap));
    co_await std::move(opening);
}

QCoro::Task<> PlayerPageState::openZap(ZapOpen zap) {
    auto guard = this->guard();
    // The latest zap wins. If zaps 4 and 5 both wait for the buffer size, 4 resumes, finds the
    // serial at 5 and ends before it reports or opens its channel.
    const quint64 serial = ++m_zapSerial;
    const qint64 buffer = co_await readBufferSize();
    // Closed meanwhile: the close stopped the playback, and nothing may start it again. A
    // newer zap or page supersedes this one before it reaches the provider.
    if (!guard || serial != m_zapSerial || !ownsPlayback())
        co_return;
    // Builders mark the channels that actually start as watched.
    if (m_request.onChannelChanged)
        m_request.onChannelChanged(zap.streamId);
    const std::optional<QString> streamId = zap.streamId;
    const std::optional<QVariantMap> credentials = m_request.credentials;
    // Read after the serial test: a newer zap would have raised the serial, so the title still
    // belongs to this channel.
    const QString title = m_title;
    QCoro::Task<SessionPtr> opening =
        PlayerManager::open(zap.url, title, true, streamId, credentials, zap.headers, buffer);
    SessionPtr session = co_await std::move(opening);
    if (!guard || !session)
        co_return;
    attach(session);
}

QCoro::Task<> PlayerPageState::pickChannel(int groupIndex, int channelIndex) {
    if (closed() || groupIndex < 0 || groupIndex >= m_panelGroups.size())
        co_return;
    // A copy, so that the group stays valid whatever happens to the panel's list during the rest
    // of the coroutine.
    const ChannelGroup group = m_panelGroups[groupIndex];
    if (channelIndex < 0 || channelIndex >= group.channels.size())
        co_return;
    // A pick closes the picker and hands the focus to the page itself.
    if (m_picker) {
        // This runs from the picker's own signal, so the object must outlive the current call.
        m_picker->deleteLater();
        m_picker = nullptr;
        Q_EMIT pickerChanged();
    }
    Q_EMIT focusRequested(playerNode());
    const QList<ChannelEntry> list =
        group.id == m_request.contextId ? m_contextChannels : group.channels;
    // Picking the channel already selected does not reopen the stream. It only moves the page to
    // the chosen group: found there at index 0, the next channel down is that group's index 1.
    if (group.channels[channelIndex].streamId == m_streamId.value_or(QString())) {
        m_zapList = list;
        m_activeGroupId = group.id;
        m_index = channelIndex;
        Q_EMIT changed();
        co_return;
    }
    // Must be worked out before m_activeGroupId is overwritten, or it would always be true.
    const bool sameGroup = group.id == m_activeGroupId;
    m_zapList = list;
    m_activeGroupId = group.id;
    if (!sameGroup) {
        // An index into the old list means nothing in the new one. Left at 4, it would make
        // beginZap take the new group's channel 4 for the current one and refuse it; -1 matches no
        // entry.
        m_index = -1;
        m_previous.reset();
    }
    // Stores the current index as the previous channel, which after a change of group is the -1
    // set above; the step below removes it.
    std::optional<ZapOpen> zap = beginZap(channelIndex);
    // Switching groups leaves no channel to go back to.
    if (!sameGroup && m_previous == -1)
        m_previous.reset();
    // Sent even when the zap is refused, because the list and the active group have changed
    // already.
    Q_EMIT changed();
    if (!zap)
        co_return;
    QCoro::Task<> opening = openZap(std::move(*zap));
    co_await std::move(opening);
}

// --- progress

void PlayerPageState::saveProgress() {
    if (!m_request.progressKey || !m_session || m_request.isLive)
        return;
    // Read now: the session may be gone by the time a write runs.
    const EngineSnapshot snapshot = m_session->state().snapshot;
    persistProgress(snapshot.position, snapshot.duration);
}

void PlayerPageState::persistProgress(milliseconds position, milliseconds duration) {
    // A duration of 0 means that the length is not known yet, so a position would have nothing to
    // be measured against and is not stored.
    if (duration <= milliseconds(0) || !m_request.progressKey)
        return;
    launch(PlayerProgress::save(*m_request.progressKey, position, duration), kSaveWhat);
}

// --- the tick and the reports

void PlayerPageState::tick() {
    if (closed() || !ownsPlayback())
        return;
    m_reports->trackStats(m_session.get());
    if (m_session)
        launch(m_reports->recordQuality(m_session), kQualityWhat);
    // The busy flag allows one reading at a time, so an engine that answers more slowly than the
    // tick does not gather a queue of requests.
    if (m_infoShown && m_session && !m_diagnosticsBusy)
        launch(readDiagnostics(), kDiagnosticsWhat);
}

QCoro::Task<> PlayerPageState::readDiagnostics() {
    auto guard = this->guard();
    PlaybackEngine* source = engine();
    if (!source)
        co_return;
    // The engine may be destroyed during the wait even though the page lives on; the pointer then
    // reads as null and the result is dropped.
    QPointer<PlaybackEngine> alive(source);
    m_diagnosticsBusy = true;
    const DiagnosticsMap map = co_await source->diagnostics();
    if (!guard)
        co_return;
    // Cleared before the result is judged, so that a discarded reading does not stop later ticks
    // from asking again.
    m_diagnosticsBusy = false;
    // The display's refresh rate is asked only of a television; a desktop has none.
    if (m_infoShown && alive) {
        m_diagnostics = map;
        Q_EMIT changed();
    }
}

// --- application life cycle

void PlayerPageState::onAppPaused() {
    if (!m_session || !ownsPlayback())
        return;
    // The position is saved before the session reacts to the pause, while it still reflects
    // playback.
    saveProgress();
    m_session->onAppPaused();
}

void PlayerPageState::onAppResumed() {
    if (m_session && ownsPlayback())
        m_session->onAppResumed();
}

// --- the message line

void PlayerPageState::showMessage(const QString& text, const QString& action, bool restartAction) {
    // The page's line and the snackbar are not shown together, so a visible snack gives way first.
    Snackbar::instance().dismiss();
    m_message = text;
    m_messageAction = action;
    m_messageRestarts = restartAction;
    // A new line has no time limit and must not inherit the previous one's. A caller that wants a
    // limit starts the timer after this call.
    m_messageTimer->stop();
    Q_EMIT messageChanged();
}

void PlayerPageState::clearMessage() {
    m_messageTimer->stop();
    // Nothing is announced when there was no line, so callers can clear without checking.
    if (m_message.isEmpty())
        return;
    m_message.clear();
    m_messageAction.clear();
    m_messageRestarts = false;
    Q_EMIT messageChanged();
}

void PlayerPageState::activateMessage() {
    // Read first, because clearMessage resets the flag.
    const bool restart = m_messageRestarts;
    clearMessage();
    // Only on this page's own item: the line never acts on playback it no longer owns.
    if (restart && !closed() && m_session && ownsPlayback())
        m_session->seek(milliseconds(0));
}

void PlayerPageState::dismissMessage() {
    clearMessage();
}

// --- closing

void PlayerPageState::onClosed() {
    // Cutting the connections first keeps later signals from reaching a page that is being taken
    // down.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    QObject::disconnect(m_sessionConnection);
    m_hideTimer->stop();
    m_progressTimer->stop();
    m_countdownTimer->stop();
    m_heldZapTimer->stop();
    // A channel still waiting to open is dropped, so closing does not start it.
    m_heldZap.reset();
    m_tickTimer->stop();
    clearMessage();
    if (m_picker) {
        m_picker->deleteLater();
        m_picker = nullptr;
    }
    // A page that never opened has not paused the quality checks or claimed playback, so there is
    // nothing to undo.
    if (!m_opened)
        return;
    // Taken once, because the owner pointer is cleared further down while the answer is still
    // needed.
    const bool owner = ownsPlayback();
    if (owner)
        m_reports->flushStats();
    if (m_qualityPaused) {
        m_qualityPaused = false;
        m_env.quality->resume();
    }
    if (owner) {
        // Save, release and stop go in this order: the position must be read while the session
        // still holds this item, before the stop is launched.
        saveProgress();
        playbackOwner().clear();
        launch(PlayerManager::stop(), kStopWhat);
    } else if (m_handedOver) {
        // Playback belongs to a newer page now, so this one saves the position it noted when
        // handing over and leaves the playback running.
        persistProgress(m_handedOver->first, m_handedOver->second);
    }
    // Released last, since saving reads from it; afterwards phase() reports idle.
    m_session.reset();
}

// --- time format

QString PlayerPageState::formatTime(milliseconds time) {
    // Drops the milliseconds and turns negative times into 0, so 65999 ms reads "01:05".
    const qint64 total = std::max<qint64>(0, time.count() / 1000);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 seconds = total % 60;
    // The hours appear without padding and only when there are any: 3725000 ms is 3725 s, which
    // gives 1 hour, 2 minutes and 5 seconds, or "1:02:05".
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString PlayerPageState::formatMs(qint64 ms) {
    return formatTime(milliseconds(ms));
}

} // namespace lumivo
