#pragma once

#include "core/clock.h"
#include "playback/playback_engine.h"
#include "playback/session_state.h"
#include "screens/player/player_keys.h"
#include "screens/player/player_overlay.h"
#include "screens/player/player_request.h"
#include "screens/player/player_sheets.h"
#include "ui/page_state.h"
#include "ui/player/channel_group.h"
#include "ui/player/channel_picker_state.h"
#include "utils/preferences_service.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class AppLifecycle;
class ChannelQualityService;
class PlaybackSession;
class PlayerReports;

// What the player page takes time, timers and its neighbours from. The page reads the
// process-wide environment when it is made; tests put their own in place first.
struct PlayerEnvironment {
    const Clock* clock = &Clock::system();
    TimerSource* timers = &TimerSource::system();
    ChannelQualityService* quality = nullptr; // none: the process-wide service
    AppLifecycle* lifecycle = nullptr;        // none: the process-wide one
    // The user's buffer size in bytes; none: the preferences, read off the UI thread.
    std::function<QCoro::Task<qint64>()> bufferSize;
    // The spinner stands still while a new item's first picture is decoded and drawn
    // (pictureComing); off, it turns on (kept for comparisons).
    bool stillWhilePictureComes = true;
};

// The state of the full-screen player page: it plays its request's item through the
// player manager's one session, keeps an on-demand item's resume position, zaps through
// a live zap list and the picker's groups, and reports to the quality service what it
// saw of each live channel. The page's QML shows the session's picture and state and
// calls in here.
//
// Of two pages alive at once (a page replacing itself with the next episode), the one
// opened last owns the playback: the other one stops nothing and stores no position but
// the one its own item had when the newer page took over.
class PlayerPageState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumivo::PlayerRequest request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY changed)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(lumivo::PlaybackEngine* engine READ engine NOTIFY changed)
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isLive READ isLive NOTIFY requestChanged)
    Q_PROPERTY(QString streamId READ streamId NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndexOrNone NOTIFY changed)
    Q_PROPERTY(int previousIndex READ previousIndexOrNone NOTIFY changed)
    Q_PROPERTY(int zapCount READ zapCount NOTIFY changed)
    Q_PROPERTY(bool canZap READ canZap NOTIFY changed)
    Q_PROPERTY(bool canPick READ canPick NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(bool seekable READ seekable NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
    Q_PROPERTY(bool canGoDown READ canGoDown NOTIFY changed)
    Q_PROPERTY(bool hasPreviousChannel READ hasPreviousChannel NOTIFY changed)
    Q_PROPERTY(bool guideAvailable READ guideAvailable NOTIFY changed)
    Q_PROPERTY(bool infoShown READ infoShown NOTIFY changed)
    // The lines of the technical-information box.
    Q_PROPERTY(QStringList diagnosticLines READ diagnosticLines NOTIFY changed)
    Q_PROPERTY(int fitIndex READ fitIndex NOTIFY changed)
    Q_PROPERTY(QString fitLabel READ fitLabel NOTIFY changed)
    Q_PROPERTY(QVariantMap overlay READ overlayValue NOTIFY changed)
    Q_PROPERTY(bool pictureComing READ pictureComing NOTIFY changed)
    Q_PROPERTY(bool hasNextUp READ hasNextUp NOTIFY requestChanged)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY pickerChanged)
    Q_PROPERTY(lumivo::ChannelPickerState* picker READ picker NOTIFY pickerChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString messageAction READ messageAction NOTIFY messageChanged)
    Q_PROPERTY(lumivo::PlayerSheets* sheets READ sheets CONSTANT)

public:
    using SessionPtr = std::shared_ptr<PlaybackSession>;

    static constexpr std::chrono::milliseconds kTickInterval{1000};
    static constexpr std::chrono::milliseconds kHideAfter{4000};
    static constexpr std::chrono::milliseconds kProgressInterval{15000};
    static constexpr std::chrono::milliseconds kSeekStep{10000};
    static constexpr std::chrono::milliseconds kFitMessageTime{1000};
    static constexpr int kCountdownSeconds = 10;
    // A held channel key opens the channel it stops on once its repeats pause this long,
    // or at once when it is let go.
    static constexpr std::chrono::milliseconds kRepeatSettle{250};
    // How long the spinner may stand still for a picture that is coming.
    static constexpr std::chrono::milliseconds kPictureWait{1000};

    explicit PlayerPageState(QObject* parent = nullptr);
    ~PlayerPageState() override;

    // The environment of pages made from now on.
    [[nodiscard]] static PlayerEnvironment& environment();

    [[nodiscard]] const PlayerRequest& request() const { return m_request; }
    // Taken before open(); later changes are ignored.
    void setRequest(const PlayerRequest& request);

    // The page's opening steps: probing paused, the tick started, the item opened. Once.
    Q_INVOKABLE void open();
    [[nodiscard]] bool opened() const { return m_opened; }

    [[nodiscard]] const SessionPtr& session() const { return m_session; }
    [[nodiscard]] bool hasSession() const { return bool(m_session); }
    [[nodiscard]] PlaybackEngine* engine() const;
    [[nodiscard]] SessionPhase phase() const;
    [[nodiscard]] QString phaseName() const;
    [[nodiscard]] SessionState sessionState() const;
    // Whether this page is the one that owns the playback now.
    [[nodiscard]] bool ownsPlayback() const;

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] bool isLive() const { return m_request.isLive; }
    [[nodiscard]] QString streamId() const { return m_streamId.value_or(QString()); }
    [[nodiscard]] const std::optional<QString>& currentStreamId() const { return m_streamId; }
    [[nodiscard]] std::optional<int> currentIndex() const { return m_index; }
    [[nodiscard]] std::optional<int> previousIndex() const { return m_previous; }
    [[nodiscard]] int currentIndexOrNone() const { return m_index.value_or(-1); }
    [[nodiscard]] int previousIndexOrNone() const { return m_previous.value_or(-1); }
    [[nodiscard]] const QList<ChannelEntry>& zapList() const { return m_zapList; }
    [[nodiscard]] int zapCount() const { return int(m_zapList.size()); }
    [[nodiscard]] const QString& activeGroupId() const { return m_activeGroupId; }
    [[nodiscard]] const QString& server() const { return m_server; }
    [[nodiscard]] const QString& user() const { return m_user; }
    [[nodiscard]] const QString& password() const { return m_password; }

    // Live, with a zap list and a current index.
    [[nodiscard]] bool canZap() const;
    // Live, with channels of its own for the picker's first group.
    [[nodiscard]] bool canPick() const;

    [[nodiscard]] bool controlsVisible() const { return m_controlsVisible; }
    // A new item's file is open with its video size known and its first picture is on
    // its way: decoding and drawing it is what the wait is made of now, and a turning
    // spinner would redraw the whole window meanwhile. Lasts until it plays, at most
    // kPictureWait; a stall later in playback is not this.
    [[nodiscard]] bool pictureComing() const { return m_pictureComing; }
    [[nodiscard]] bool playing() const;
    [[nodiscard]] qint64 positionMs() const;
    [[nodiscard]] qint64 durationMs() const;

    // The page's own message line (the resume offer, the picture fit); it goes with the
    // page.
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString messageAction() const { return m_messageAction; }
    Q_INVOKABLE void activateMessage();
    Q_INVOKABLE void dismissMessage();

    // Zapping: one step along the zap list (no wrap-around), back to the channel before,
    // or a channel by its position.
    Q_INVOKABLE void changeChannel(int delta);
    Q_INVOKABLE void previousChannel();
    QCoro::Task<> zapTo(int index);
    // A pick of the channel picker: indexes into the groups the picker was given.
    QCoro::Task<> pickChannel(int groupIndex, int channelIndex);
    [[nodiscard]] const QList<ChannelGroup>& panelGroups() const { return m_panelGroups; }
    // The groups the picker shows; set when it opens.
    void setPanelGroups(QList<ChannelGroup> groups) { m_panelGroups = std::move(groups); }

    // --- controls
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void hideControls();
    // The controls come up, and after the frame play/pause takes the focus.
    Q_INVOKABLE void showControlsWithFocus();
    // A tap on the picture that no control took.
    Q_INVOKABLE void tap();
    // A back request (Escape, the overlays' "Volver"): true when the page took it (the
    // picker closes, or the controls hide) instead of leaving.
    Q_INVOKABLE bool handleBack();
    // "Volver" of the overlays: a back request, and the page leaves when it is not taken.
    Q_INVOKABLE void requestBack();
    // A key press or repeat reaching the page; `focusedNode` names the control that has
    // the focus ("reintentar", ...). True when the page took the key.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, const QString& focusedNode = {});
    // A key let go: a held channel key opens the channel it stopped on.
    Q_INVOKABLE void keyReleased(int key);
    [[nodiscard]] PlayerKeys::Situation keySituation(const QString& focusedNode) const;

    Q_INVOKABLE void togglePause();
    // A play key of its own plays and a pause key pauses, whatever the state.
    void playOrPause(bool play);
    // On demand only: by `deltaMs` from the shown position, kept inside the item.
    Q_INVOKABLE void seekBy(qint64 deltaMs);
    // The seek slider: to a whole second.
    Q_INVOKABLE void seekToSecond(double second);
    Q_INVOKABLE void setVolume(double volume);
    [[nodiscard]] double volume() const;
    // On demand with a known duration: the seek row is shown.
    [[nodiscard]] bool seekable() const;
    [[nodiscard]] bool canGoUp() const { return canZap() && *m_index > 0; }
    [[nodiscard]] bool canGoDown() const { return canZap() && *m_index < m_zapList.size() - 1; }
    [[nodiscard]] bool hasPreviousChannel() const { return m_previous.has_value(); }
    [[nodiscard]] bool guideAvailable() const;

    Q_INVOKABLE void cycleFit();
    [[nodiscard]] int fitIndex() const { return m_fitIndex; }
    [[nodiscard]] QString fitLabel() const;
    [[nodiscard]] static QString fitLabel(int index);

    Q_INVOKABLE void toggleInfo();
    [[nodiscard]] bool infoShown() const { return m_infoShown; }
    [[nodiscard]] const DiagnosticsMap& diagnostics() const { return m_diagnostics; }
    [[nodiscard]] QStringList diagnosticLines() const;

    // The audio and subtitle sheet and the guide sheet: asked for here, shown by the
    // page's sheets.
    Q_INVOKABLE void showTracks();
    Q_INVOKABLE void showEpg();
    [[nodiscard]] PlayerSheets* sheets() const { return m_sheets; }

    // The status overlay of the session's phase, and its buttons' actions by name.
    [[nodiscard]] PlayerOverlay overlay() const;
    [[nodiscard]] QVariantMap overlayValue() const { return overlay().toVariant(); }
    Q_INVOKABLE void overlayAction(const QString& action);
    Q_INVOKABLE void retryNow();

    // The next episode: the seconds left once the countdown shows, and the move on.
    [[nodiscard]] std::optional<int> countdown() const { return m_countdownShown; }
    [[nodiscard]] bool hasNextUp() const { return m_request.nextUp.has_value(); }
    Q_INVOKABLE void playNext();
    // "Volver" of the end overlay: the countdown stops for good.
    void cancelCountdown();

    // --- channel picker
    Q_INVOKABLE void openPicker();
    QCoro::Task<> openPickerTask();
    Q_INVOKABLE void closePicker();
    [[nodiscard]] bool pickerOpen() const { return m_picker != nullptr; }
    [[nodiscard]] ChannelPickerState* picker() const { return m_picker; }
    Q_INVOKABLE void pick(int groupIndex, int channelIndex);

    // The 1 s tick, also run by the tick timer.
    void tick();
    // Saves the on-demand position now (the 15 s timer and the application's pause).
    void saveProgress();

    // "mm:ss" below an hour, "h:mm:ss" from an hour.
    [[nodiscard]] static QString formatTime(std::chrono::milliseconds time);
    Q_INVOKABLE [[nodiscard]] static QString formatMs(qint64 ms);

#ifdef LUMIVO_TEST_HOOKS
    // Back to the process defaults, and no page owning the playback.
    static void resetForTests();
#endif

Q_SIGNALS:
    void requestChanged();
    void changed();
    void messageChanged();
    // The page's QML moves the focus to a node: "player", "play", "reintentar",
    // "cambiar de canal".
    void focusRequested(const QString& node);
    // After a failure overlay went: the page's node takes the focus unless another
    // control than the failure's buttons holds it.
    void failureFocusReleased();
    void pickerChanged();
    // The picker starts to open: the page remembers where the focus is.
    void pickerOpening();
    // The picker closed on its own (not by a pick): the focus goes back where it was.
    void pickerClosed();
    // The page leaves the navigation stack, or replaces itself with the next item.
    void leaveRequested();
    void replaceRequested(const QVariant& request);
    // The sheets of the controls: "tracks" or "epg".
    void sheetRequested(const QString& sheet);

protected:
    void onClosed() override;

private:
    struct ZapOpen {
        QString url;
        QString streamId;
        HeaderMap headers;
    };

    QCoro::Task<> start();
    QCoro::Task<> openZap(ZapOpen zap);
    // The synchronous part of a zap: the new current channel, or none when nothing
    // changes.
    std::optional<ZapOpen> beginZap(int index);
    // One repeat of a held channel key: the list moves on, the open waits for the stop.
    void repeatChannel(int delta);
    void openHeldZap();
    void attach(SessionPtr session);
    void onSessionChanged();
    void takeOwnership();
    void handOver();
    void persistProgress(std::chrono::milliseconds position, std::chrono::milliseconds duration);
    void onAppPaused();
    void onAppResumed();
    void showMessage(const QString& text, const QString& action, bool restartAction);
    void clearMessage();
    void onHideTimer();
    void followPicture();
    void onCountdownTick();
    void startCountdown();
    void followFailureFocus(SessionPhase now);
    void followEndFocus(SessionPhase now);
    QCoro::Task<> readDiagnostics();
    [[nodiscard]] qint64 bufferFallback() const;
    QCoro::Task<qint64> readBufferSize();

    PlayerEnvironment m_env;
    PlayerRequest m_request;
    bool m_opened = false;
    SessionPtr m_session;
    QMetaObject::Connection m_sessionConnection;
    QList<QMetaObject::Connection> m_connections;

    QString m_title;
    std::optional<QString> m_streamId;
    QString m_server, m_user, m_password;
    QList<ChannelEntry> m_contextChannels;
    QList<ChannelEntry> m_zapList;
    std::optional<int> m_index;
    std::optional<int> m_previous;
    QString m_activeGroupId;
    QList<ChannelGroup> m_panelGroups;
    // Raised by every zap: a zap whose wait ends after a newer one began opens nothing.
    quint64 m_zapSerial = 0;
    std::optional<ZapOpen> m_heldZap;
    std::unique_ptr<Timer> m_heldZapTimer;

    bool m_controlsVisible = true;
    bool m_infoShown = false;
    int m_fitIndex = 0;
    DiagnosticsMap m_diagnostics;
    bool m_diagnosticsBusy = false;
    bool m_failureFocusPlaced = false;
    bool m_endFocusPlaced = false;
    ChannelPickerState* m_picker = nullptr;
    bool m_pickerLoading = false;
    // The countdown to the next episode: its timer runs from the first end overlay; the
    // seconds show from its first tick; once dismissed it never starts again.
    std::unique_ptr<Timer> m_countdownTimer;
    int m_countdownLeft = 0;
    std::optional<int> m_countdownShown;
    bool m_countdownStarted = false;
    bool m_qualityPaused = false;
    std::unique_ptr<Timer> m_tickTimer;
    std::unique_ptr<Timer> m_hideTimer;
    std::unique_ptr<Timer> m_progressTimer;
    std::unique_ptr<Timer> m_messageTimer;
    std::unique_ptr<Timer> m_pictureTimer;
    std::optional<qint64> m_pictureSince;
    bool m_pictureComing = false;
    PlayerReports* m_reports = nullptr;
    PlayerSheets* m_sheets = nullptr;

    // The own item's position when a newer page took over the playback.
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> m_handedOver;

    QString m_message;
    QString m_messageAction;
    bool m_messageRestarts = false;
};

} // namespace lumivo
