/*
 * Reads and writes the user's settings in the preferences store and pushes some of them into the
 * player, the stream URLs and the quality service. load() builds the single instance, applies the
 * stored values and only then publishes it; current() and create() look it up. The setters share
 * one path: write() changes the store in the background, and back in the setter the value is
 * applied where needed and changed() is emitted, provided the object still exists.
 */
#include "ui/app_settings.h"

#include "api/xtream_urls.h"
#include "core/app_logger.h"
#include "core/background.h"
#include "media/channel_quality_service.h"
#include "playback/player_manager.h"
#include "ui/theme/form_factor.h"

#include <QJSEngine>
#include <QPointer>

#include <memory>

namespace lumivo {

namespace {

// Owns the instance; null until load() fills it.
std::unique_ptr<AppSettings>& instanceSlot() {
    static std::unique_ptr<AppSettings> settings;
    return settings;
}

// load() copies this store into the new instance, so replacing it affects only a later load().
PreferencesStore& storeForLoad() {
    static PreferencesStore store;
    return store;
}

QString ts() {
    return QStringLiteral("ts");
}
QString hls() {
    return QStringLiteral("hls");
}

} // namespace

AppSettings::AppSettings(PreferencesStore store)
    : m_store(std::move(store)) {}

QCoro::Task<AppSettings*> AppSettings::load() {
    if (AppSettings* existing = current())
        co_return existing;
    // The store is opened by each call; there is nothing else to wait for.
    auto settings = std::unique_ptr<AppSettings>(new AppSettings(storeForLoad()));
    // The values are applied before the instance is published, so whoever gets it from current()
    // finds the player and URLs already set up. If one of these calls throws, the slot stays empty
    // and the next load() starts afresh.
    settings->applyEngine();
    settings->applyLiveFormat();
    PlayerManager::setLiveMode(LiveMode::actual);
    ChannelQualityService::instance().setEnabled(settings->qualityCheck());
    // Taken before the move, which leaves the local pointer null.
    AppSettings* loaded = settings.get();
    instanceSlot() = std::move(settings);
    EpgAutoRefresh::setLoadedSettings(loaded);
    // Not awaited: load() returns without depending on the clean-up's outcome.
    QCoro::connect(loaded->dropOldRemotePin(), loaded, [] {});
    co_return loaded;
}

AppSettings* AppSettings::current() {
    return instanceSlot().get();
}

// Gives null until load() has published the instance, so load() has to finish before QML first
// asks for this singleton.
AppSettings* AppSettings::create(QQmlEngine*, QJSEngine*) {
    AppSettings* settings = current();
    if (settings)
        QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
    return settings;
}

std::optional<QString> AppSettings::language() const {
    auto code = m_store.string(kLanguage);
    // A blank stored code counts as no choice, the same as a missing key.
    if (code && code->trimmed().isEmpty())
        return std::nullopt;
    return code;
}

bool AppSettings::autoRefreshEpg() const {
    return m_store.boolean(kAutoRefreshEpg).value_or(true);
}

bool AppSettings::qualityCheck() const {
    return m_store.boolean(kQualityCheck).value_or(true);
}

QString AppSettings::liveFormat() const {
    return m_store.string(kLiveFormat).value_or(ts());
}

bool AppSettings::hardwareDecoding() const {
    return m_store.boolean(kHardwareDecoding).value_or(true);
}

int AppSettings::bufferMb() const {
    return int(m_store.integer(kBufferSize).value_or(kDefaultBufferMb));
}

bool AppSettings::matchFrameRate() const {
    return m_store.boolean(kMatchFrameRate).value_or(true);
}

QCoro::Task<bool> AppSettings::write(std::function<void(PreferencesStore&)> change) {
    // The job works on its own store object and holds no pointer to these settings, so it can
    // finish after they are gone. The QPointer, taken before the wait, then tells the setter
    // whether it may still touch its members.
    const QPointer<AppSettings> self(this);
    PreferencesStore store = m_store;
    std::function<void()> work = [store, change = std::move(change)]() mutable { change(store); };
    co_await inBackground<void>(std::move(work));
    co_return !self.isNull();
}

QCoro::Task<> AppSettings::setLanguage(std::optional<QString> code) {
    std::function<void(PreferencesStore&)> change = [code](PreferencesStore& s) {
        // " es " is stored as "es", while "  " removes the key just as no code does.
        if (code && !code->trimmed().isEmpty())
            s.setString(kLanguage, code->trimmed());
        else
            s.remove(kLanguage);
    };
    const bool alive = co_await write(std::move(change));
    if (!alive)
        co_return;
    Q_EMIT changed();
}

QCoro::Task<> AppSettings::setAutoRefreshEpg(bool on) {
    std::function<void(PreferencesStore&)> change = [on](PreferencesStore& s) {
        s.setBoolean(kAutoRefreshEpg, on);
    };
    const bool alive = co_await write(std::move(change));
    if (!alive)
        co_return;
    Q_EMIT changed();
}

QCoro::Task<> AppSettings::setQualityCheck(bool on) {
    std::function<void(PreferencesStore&)> change = [on](PreferencesStore& s) {
        s.setBoolean(kQualityCheck, on);
    };
    const bool alive = co_await write(std::move(change));
    if (!alive)
        co_return;
    ChannelQualityService::instance().setEnabled(on);
    Q_EMIT changed();
}

QCoro::Task<> AppSettings::setLiveFormat(QString format) {
    std::function<void(PreferencesStore&)> change = [format](PreferencesStore& s) {
        s.setString(kLiveFormat, format);
    };
    const bool alive = co_await write(std::move(change));
    if (!alive)
        co_return;
    // Must follow the write, since it reads the format back from the store rather than from the
    // argument.
    applyLiveFormat();
    Q_EMIT changed();
}

QCoro::Task<> AppSettings::setHardwareDecoding(bool on) {
    std::function<void(PreferencesStore&)> change = [on](PreferencesStore& s) {
        s.setBoolean(kHardwareDecoding, on);
    };
    const bool alive = co_await write(std::move(change));
    if (!alive)
        co_return;
    // Also reads the store, so before the write it would configure the engine with the old value.
    applyEngine();
    Q_EMIT changed();
}

QCoro::Task<> AppSettings::setBufferMb(int megabytes) {
    std::function<void(PreferencesStore&)> change = [megabytes](PreferencesStore& s) {
        s.setInteger(kBufferSize, megabytes);
    };
    const bool alive = co_await write(std::move(change));
    if (!alive)
        co_return;
    Q_EMIT changed();
}

void AppSettings::applyEngine() {
    PlayerManager::configureEngine(hardwareDecoding(), isTelevision());
}

QString AppSettings::applyLiveFormat() {
    // "hls" becomes "m3u8"; any other stored text falls back to "ts".
    const QString extension = liveFormat() == hls() ? QStringLiteral("m3u8") : ts();
    XtreamUrls::setLiveExtension(extension);
    return extension;
}

QCoro::Task<> AppSettings::dropOldRemotePin() {
    try {
        std::function<void(PreferencesStore&)> change = [](PreferencesStore& s) {
            if (s.contains(kObsoleteRemotePin))
                s.remove(kObsoleteRemotePin);
        };
        co_await write(std::move(change));
    } catch (const std::exception& e) {
        AppLogger::warn(QStringLiteral("No se pudo borrar un ajuste antiguo"), e);
    }
}

#ifdef LUMIVO_TEST_HOOKS
void AppSettings::resetForTests(PreferencesStore store) {
    // The auto-refresh must let go of its pointer before the instance it points to is destroyed.
    EpgAutoRefresh::setLoadedSettings(nullptr);
    instanceSlot().reset();
    storeForLoad() = std::move(store);
}
#endif

} // namespace lumivo
