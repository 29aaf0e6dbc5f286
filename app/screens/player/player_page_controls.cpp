// The player page's controls: showing and hiding them, the key map, seeking, the picture
// fit, the status overlay's actions, the next-episode countdown and the channel picker.
#include "screens/player/player_page_state.h"

#include "playback/playback_session.h"
#include "ui/player/channel_picker_state.h"
#include "ui/player/player_diagnostics_panel.h"
#include "ui/snackbar.h"
#include "ui/ui_trace.h"

#include <algorithm>
#include <cmath>

namespace lumivo {

using std::chrono::milliseconds;

namespace {

// Node names are what focusRequested carries. The retry and channel names are also compared with
// the focused node in keySituation, so both uses depend on the same spelling.
const QString kPlayerNode = QStringLiteral("player");

// End-to-end runs read it: Back leaves the page only while the controls are hidden.
void traceControls(bool visible) {
    traceUiForTests(visible ? QStringLiteral("controls: shown")
                            : QStringLiteral("controls: hidden"));
}
const QString kPlayNode = QStringLiteral("play");
// The names of the overlay's buttons are the lower-case forms of their labels in
// PlayerOverlay::actionLabel, so "Cambiar de canal" becomes "cambiar de canal".
const QString kRetryNode = QStringLiteral("reintentar");
const QString kChangeChannelNode = QStringLiteral("cambiar de canal");
const QString kPlayNowNode = QStringLiteral("reproducir ahora");
const QString kBackNode = QStringLiteral("volver");
const QString kPickerWhat = QStringLiteral("Abrir el panel de canales");

} // namespace

// Each call restarts the hide timer, so the controls stay up while the user keeps acting. The
// signal and the trace are sent only on a real change from hidden to shown.
void PlayerPageState::showControls() {
    if (closed())
        return;
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        traceControls(true);
        Q_EMIT changed();
    }
    m_hideTimer->start(kHideAfter);
}

// The focus goes back to the player node even when the controls were already hidden, so a caller
// can rely on the request being sent.
void PlayerPageState::hideControls() {
    m_hideTimer->stop();
    if (m_controlsVisible) {
        m_controlsVisible = false;
        traceControls(false);
        Q_EMIT changed();
    }
    Q_EMIT focusRequested(kPlayerNode);
}

void PlayerPageState::showControlsWithFocus() {
    if (closed())
        return;
    showControls();
    Q_EMIT focusRequested(kPlayNode);
}

void PlayerPageState::onHideTimer() {
    if (closed())
        return;
    // The timer is single-shot and the early return does not restart it, so the controls then stay
    // until a later showControls arms it again or hideControls runs.
    const SessionPhase now = phase();
    // A failure or a pause stays on screen with its controls until the user acts.
    if (now == SessionPhase::failed || now == SessionPhase::paused)
        return;
    m_controlsVisible = false;
    traceControls(false);
    Q_EMIT changed();
    Q_EMIT focusRequested(kPlayerNode);
}

void PlayerPageState::tap() {
    if (m_controlsVisible)
        hideControls();
    else
        showControls();
}

// Closes one layer per press, from the top down: sheet, then picker, then controls. False means
// that nothing was left to close and the caller may leave the page.
bool PlayerPageState::handleBack() {
    if (m_sheets->isOpen()) {
        m_sheets->close();
        return true;
    }
    if (m_picker) {
        closePicker();
        return true;
    }
    // After a failure the controls do not absorb Back, so a single press leaves the page once no
    // sheet or picker is open.
    if (m_controlsVisible && phase() != SessionPhase::failed) {
        hideControls();
        return true;
    }
    return false;
}

void PlayerPageState::requestBack() {
    if (!closed() && !handleBack())
        Q_EMIT leaveRequested();
}

// --- keys

PlayerKeys::Situation PlayerPageState::keySituation(const QString& focusedNode) const {
    PlayerKeys::Situation s;
    s.live = m_request.isLive;
    s.controlsVisible = m_controlsVisible;
    s.canZap = canZap();
    s.pickerOpen = m_picker != nullptr;
    s.sheetOpen = m_sheets->isOpen();
    s.hasSession = hasSession();
    // The focused node counts only in the failed phase, because the key rules need to know when a
    // key is meant for one of the failure's buttons.
    s.failedButtonFocused = phase() == SessionPhase::failed &&
                            (focusedNode == kRetryNode || focusedNode == kChangeChannelNode);
    return s;
}

// PlayerKeys::decide chooses the action from a picture of the page, and this method only carries
// it out. The return value is the decision's own handled flag, which is separate from whether an
// action was run. A closed page handles no key.
bool PlayerPageState::handleKey(int key, bool autoRepeat, const QString& focusedNode) {
    if (closed())
        return false;
    const PlayerKeys::Decision decision = PlayerKeys::decide(key, keySituation(focusedNode));
    switch (decision.action) {
    case PlayerKeys::Action::none:
        break;
    case PlayerKeys::Action::togglePause:
        togglePause();
        break;
    case PlayerKeys::Action::play:
        playOrPause(true);
        break;
    case PlayerKeys::Action::pause:
        playOrPause(false);
        break;
    case PlayerKeys::Action::channelUp:
    // Up means towards the start of the list: from index 5 it goes to 4, and down goes to 6.
    case PlayerKeys::Action::channelDown: {
        // Every press and every repeat of a held key moves one channel.
        const int delta = decision.action == PlayerKeys::Action::channelUp ? -1 : +1;
        // A first press opens its channel straight away, while repeats only move the selection and
        // leave the opening until the key settles or is released.
        if (autoRepeat)
            repeatChannel(delta);
        else
            changeChannel(delta);
        break;
    }
    case PlayerKeys::Action::toggleInfo:
        toggleInfo();
        break;
    case PlayerKeys::Action::seekBack:
        seekBy(-kSeekStep.count());
        break;
    case PlayerKeys::Action::seekForward:
        seekBy(kSeekStep.count());
        break;
    case PlayerKeys::Action::showTracks:
        showTracks();
        break;
    case PlayerKeys::Action::showControls:
        showControls();
        break;
    case PlayerKeys::Action::showControlsWithFocus:
        showControlsWithFocus();
        break;
    }
    return decision.handled;
}

// --- playback controls

void PlayerPageState::togglePause() {
    // A page keeps its session pointer after a newer page takes over playback, so holding a
    // session is not enough to control it; ownership is checked as well.
    if (!m_session || !ownsPlayback())
        return;
    m_session->togglePause();
    showControls();
}

// Serves the separate play and pause keys, which ask for a definite state instead of flipping the
// current one.
void PlayerPageState::playOrPause(bool play) {
    if (!m_session || !ownsPlayback())
        return;
    if (play)
        m_session->play();
    else
        m_session->pause();
    showControls();
}

void PlayerPageState::seekBy(qint64 deltaMs) {
    if (!m_session || m_request.isLive || !ownsPlayback())
        return;
    const EngineSnapshot& snapshot = m_session->engine()->snapshot();
    // The lower bound comes first: from 4000 ms a delta of -10000 gives -6000, which becomes 0.
    milliseconds target = std::max(milliseconds(0), snapshot.position + milliseconds(deltaMs));
    // The upper bound applies only to a known duration. A duration of 0 would otherwise pull each
    // forward seek back to the start.
    if (snapshot.duration > milliseconds(0) && target > snapshot.duration)
        target = snapshot.duration;
    m_session->seek(target);
    showControls();
}

void PlayerPageState::seekToSecond(double second) {
    if (!m_session || m_request.isLive || !ownsPlayback())
        return;
    // Rounds to a whole second before converting, so 12.6 becomes 13000 ms, and a negative input
    // goes to the start.
    m_session->seek(milliseconds(std::llround(std::max(0.0, second)) * 1000));
}

double PlayerPageState::volume() const {
    const PlaybackEngine* e = engine();
    // With no engine yet the page reports full volume; an engine value outside the range is
    // clamped, so 130 reads as 100.
    return e ? std::clamp(e->snapshot().volume, 0.0, 100.0) : 100.0;
}

void PlayerPageState::setVolume(double volume) {
    if (PlaybackEngine* e = engine(); e && ownsPlayback())
        e->setVolume(std::clamp(volume, 0.0, 100.0));
}

bool PlayerPageState::seekable() const {
    // durationMs gives 0 without an engine, so this also covers a page whose session is not
    // attached yet.
    return !m_request.isLive && durationMs() > 0;
}

bool PlayerPageState::guideAvailable() const {
    // The server is filled from the request's credentials in open(), so a live channel opened
    // without them offers no guide.
    return m_request.isLive && m_streamId && !m_streamId->isEmpty() && !m_server.isEmpty();
}

// Index 0 and any value outside the cycle share the default label.
QString PlayerPageState::fitLabel(int index) {
    switch (index) {
    case 1:
        return QStringLiteral("Rellenar (recorta)");
    case 2:
        return QStringLiteral("Estirar");
    default:
        return QStringLiteral("Ajustar");
    }
}

QString PlayerPageState::fitLabel() const {
    return fitLabel(m_fitIndex);
}

void PlayerPageState::cycleFit() {
    // Runs 0, 1, 2 and back to 0, matching the three labels of fitLabel.
    m_fitIndex = (m_fitIndex + 1) % 3;
    Q_EMIT changed();
    showMessage(QStringLiteral("Imagen: ") + fitLabel(), {}, false);
    // Must come after showMessage, which stops this timer; started earlier, it would be cancelled
    // and the line would not time out.
    m_messageTimer->start(kFitMessageTime);
}

void PlayerPageState::toggleInfo() {
    m_infoShown = !m_infoShown;
    // Dropping the readings when the panel is hidden keeps old values from appearing when it opens
    // again. The tick fetches new ones while it is shown.
    if (!m_infoShown)
        m_diagnostics = DiagnosticsMap();
    Q_EMIT changed();
}

QStringList PlayerPageState::diagnosticLines() const {
    if (!m_infoShown)
        return {};
    const std::optional<QString> engineLabel =
        m_session ? std::optional(PlayerDiagnosticsPanel::kEngineLabel) : std::nullopt;
    // The display's refresh rate is known only on a television; a desktop has none.
    return PlayerDiagnosticsPanel::lines(sessionState(), std::nullopt, m_diagnostics,
                                         engineLabel);
}

void PlayerPageState::showTracks() {
    // The sheet is opened by the connection made in the constructor, which tells the sheets apart
    // by this name.
    if (m_session && !closed())
        Q_EMIT sheetRequested(PlayerSheets::kTracks);
}

void PlayerPageState::showEpg() {
    if (guideAvailable() && !closed())
        Q_EMIT sheetRequested(PlayerSheets::kGuide);
}

void PlayerPageState::retryNow() {
    if (m_session && ownsPlayback())
        m_session->retryNow();
}

// --- the status overlay

PlayerOverlay PlayerPageState::overlay() const {
    // With no session there is nothing to report, and a default overlay has kind none.
    if (!m_session)
        return {};
    PlayerOverlay::Context context;
    context.controlsVisible = m_controlsVisible;
    context.canPick = canPick();
    if (m_request.nextUp)
        context.nextUpLabel = m_request.nextUp->label;
    // Passes the shown value and not m_countdownLeft: it is unset until the first tick, so the
    // ended overlay first appears without a number.
    context.countdown = m_countdownShown;
    return PlayerOverlay::of(m_session->state(), context);
}

void PlayerPageState::overlayAction(const QString& action) {
    using Action = PlayerOverlay::Action;
    // Both buttons lead to the same call; they differ only in name and label, for a pending
    // reconnection and for a final failure.
    if (action == PlayerOverlay::actionName(Action::retryNow) ||
        action == PlayerOverlay::actionName(Action::retry)) {
        retryNow();
    } else if (action == PlayerOverlay::actionName(Action::changeChannel)) {
        openPicker();
    } else if (action == PlayerOverlay::actionName(Action::playNow)) {
        playNext();
    } else if (action == PlayerOverlay::actionName(Action::back)) {
        // The countdown is cancelled first because Back may only hide the controls and keep the
        // page. A running countdown would then still start the next episode after the user had
        // declined it.
        if (phase() == SessionPhase::ended)
            cancelCountdown();
        requestBack();
    }
}

// Runs on each session change, so the flag limits the request to the first change of an end. It is
// cleared when the phase moves on, and a later end places the focus again.
void PlayerPageState::followEndFocus(SessionPhase now) {
    const bool ended = now == SessionPhase::ended;
    if (ended && !m_endFocusPlaced)
        Q_EMIT focusRequested(m_request.nextUp ? kPlayNowNode : kBackNode);
    m_endFocusPlaced = ended;
}

void PlayerPageState::followFailureFocus(SessionPhase now) {
    if (now == SessionPhase::failed) {
        if (m_failureFocusPlaced)
            return;
        m_failureFocusPlaced = true;
        // The session can be used without a check here: phase() gives idle when there is none, so
        // a failed phase implies one.
        const SessionState state = m_session->state();
        // The focus goes to the channel button only when the error is about the channel and there
        // is a list to pick from, since the overlay shows that button under canPick alone.
        const bool elsewhere =
            state.error && PlayerOverlay::pointsToAnotherChannel(state.error->kind) && canPick();
        Q_EMIT focusRequested(elsewhere ? kChangeChannelNode : kRetryNode);
    } else if (m_failureFocusPlaced) {
        m_failureFocusPlaced = false;
        // An open picker keeps the focus; releasing it when playback recovers would pull the user
        // out of the list.
        if (!m_picker)
            Q_EMIT failureFocusReleased();
    }
}

// --- the next episode

void PlayerPageState::startCountdown() {
    // The session can report several changes while ended, and the flag lets only the first one
    // start the count.
    if (m_countdownStarted || closed())
        return;
    m_countdownStarted = true;
    m_countdownLeft = kCountdownSeconds;
    m_countdownTimer->start(std::chrono::seconds(1));
}

void PlayerPageState::onCountdownTick() {
    if (closed()) {
        m_countdownTimer->stop();
        return;
    }
    // With 3 seconds left at the start, the ticks show 2 and then 1, and the third tick reaches 0
    // and plays the next episode.
    --m_countdownLeft;
    if (m_countdownLeft < 1) {
        m_countdownTimer->stop();
        m_countdownShown.reset();
        playNext();
        return;
    }
    m_countdownShown = m_countdownLeft;
    Q_EMIT changed();
}

// Can be called before any countdown has begun, in which case it only prevents one. The change
// signal is sent just when a number was on display.
void PlayerPageState::cancelCountdown() {
    // Started once, never again: the overlay of the same end keeps its Volver.
    m_countdownStarted = true;
    m_countdownTimer->stop();
    if (m_countdownShown) {
        m_countdownShown.reset();
        Q_EMIT changed();
    }
}

void PlayerPageState::playNext() {
    if (!m_request.nextUp || closed())
        return;
    m_countdownTimer->stop();
    // Marking the countdown as started keeps an end reported after this from counting down to the
    // same episode again.
    m_countdownStarted = true;
    // The builder is copied so that the call does not depend on the request staying unchanged
    // while it runs.
    const std::function<std::optional<PlayerRequest>()> builder = m_request.nextUp->builder;
    if (!builder)
        return;
    // An empty result asks for no replacement, so the page stays where it is.
    if (const std::optional<PlayerRequest> next = builder())
        Q_EMIT replaceRequested(QVariant::fromValue(*next));
}

// --- the channel picker

void PlayerPageState::openPicker() {
    launch(openPickerTask(), kPickerWhat);
}

QCoro::Task<> PlayerPageState::openPickerTask() {
    // The loading flag is needed besides the m_picker check: while the groups load there is no
    // picker yet, and a second press would start another load.
    if (!canPick() || m_picker || m_pickerLoading || closed())
        co_return;
    // The page can go away during the wait below, so after it no member is touched before the
    // guard is tested.
    auto guard = this->guard();
    m_pickerLoading = true;
    Q_EMIT pickerOpening();
    QList<ChannelGroup> loaded;
    const PlayerRequest::GroupLoader loader = m_request.groupLoader;
    if (loader) {
        try {
            QCoro::Task<QList<ChannelGroup>> loading = loader();
            loaded = co_await std::move(loading);
        } catch (...) {
            // Left set, this flag would make each later attempt return at the first check, and one
            // failed load would block the picker for the rest of the page's life.
            if (guard)
                m_pickerLoading = false;
            throw; // the picker stays closed; the page shows why
        }
    }
    if (!guard)
        co_return;
    m_pickerLoading = false;
    QList<ChannelGroup> groups;
    // The list the page was opened with goes first and needs no loader, so the picker works from
    // it alone when no loader is given.
    ChannelGroup context;
    context.id = m_request.contextId;
    context.label = m_request.contextLabel;
    context.channels = m_contextChannels;
    groups.append(context);
    // Starting with the context's id drops a loaded group that repeats it. With context "5" and
    // loaded "3", "5", "3", the picker gets "5" and "3".
    QStringList seen{context.id};
    for (const ChannelGroup& group : std::as_const(loaded)) {
        if (seen.contains(group.id))
            continue;
        seen.append(group.id);
        groups.append(group);
    }
    // Must be the same list the picker gets: picked reports positions, and pickChannel looks them
    // up here.
    m_panelGroups = groups;
    m_picker = new ChannelPickerState(groups, m_activeGroupId, m_streamId, this);
    connect(m_picker, &ChannelPickerState::picked, this, &PlayerPageState::pick);
    connect(m_picker, &ChannelPickerState::closeRequested, this, &PlayerPageState::closePicker);
    Q_EMIT pickerChanged();
}

void PlayerPageState::closePicker() {
    if (!m_picker)
        return;
    // deleteLater and not delete, because this slot can run from the picker's own closeRequested
    // signal, while the picker is still executing.
    m_picker->deleteLater();
    m_picker = nullptr;
    Q_EMIT pickerChanged();
    // Sent only when the picker closes without a choice; pickChannel removes it by itself and
    // sends the focus to the player.
    Q_EMIT pickerClosed();
}

void PlayerPageState::pick(int groupIndex, int channelIndex) {
    // The indexes are passed on unchecked; pickChannel tests them against the current groups.
    launch(pickChannel(groupIndex, channelIndex), kPickerWhat);
}

} // namespace lumivo
