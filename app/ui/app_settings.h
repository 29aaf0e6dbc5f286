#pragma once

#include "data/epg_auto_refresh.h"
#include "utils/preferences_store.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// The user's application settings over the preferences store. Getters read the store
// on every call, so a value is never stale; each setter stores (off the UI thread),
// applies the value where it takes effect, then notifies. A failed store write reaches
// the setter's caller and nothing is applied or notified. One instance per process,
// made by the first load() and kept for the whole run; the guide auto-refresh reads it
// from then on.
class AppSettings : public QObject, public EpgRefreshSettings {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppSettings)
    QML_SINGLETON
    Q_PROPERTY(QString language READ languageOrEmpty NOTIFY changed)
    Q_PROPERTY(bool autoRefreshEpg READ autoRefreshEpg NOTIFY changed)
    Q_PROPERTY(bool qualityCheck READ qualityCheck NOTIFY changed)
    Q_PROPERTY(QString liveFormat READ liveFormat NOTIFY changed)
    Q_PROPERTY(bool hardwareDecoding READ hardwareDecoding NOTIFY changed)
    Q_PROPERTY(int bufferMb READ bufferMb NOTIFY changed)
    Q_PROPERTY(bool matchFrameRate READ matchFrameRate NOTIFY changed)

public:
    static inline const QString kLanguage = QStringLiteral("ui_language");
    static inline const QString kAutoRefreshEpg = QStringLiteral("epg_auto_refresh");
    static inline const QString kQualityCheck = QStringLiteral("channel_quality_check");
    static inline const QString kLiveFormat = QStringLiteral("player_live_format");
    static inline const QString kHardwareDecoding = QStringLiteral("player_hw_decoding");
    static inline const QString kBufferSize = QStringLiteral("player_buffer_size");
    static inline const QString kMatchFrameRate = QStringLiteral("player_match_frame_rate");
    static inline const QString kObsoleteRemotePin = QStringLiteral("remote_pin");
    static constexpr int kDefaultBufferMb = 32;

    // The one instance; the first call makes and applies it.
    static QCoro::Task<AppSettings*> load();
    // The loaded instance, or null before the first load completes.
    [[nodiscard]] static AppSettings* current();
    static AppSettings* create(QQmlEngine*, QJSEngine*);

    [[nodiscard]] std::optional<QString> language() const;
    [[nodiscard]] QString languageOrEmpty() const { return language().value_or(QString()); }
    [[nodiscard]] bool autoRefreshEpg() const override;
    [[nodiscard]] bool qualityCheck() const;
    [[nodiscard]] QString liveFormat() const;
    [[nodiscard]] bool hardwareDecoding() const;
    [[nodiscard]] int bufferMb() const;
    [[nodiscard]] bool matchFrameRate() const;

    // None removes the key: the system language applies again.
    QCoro::Task<> setLanguage(std::optional<QString> code);
    QCoro::Task<> setAutoRefreshEpg(bool on);
    QCoro::Task<> setQualityCheck(bool on);
    QCoro::Task<> setLiveFormat(QString format);
    QCoro::Task<> setHardwareDecoding(bool on);
    QCoro::Task<> setBufferMb(int megabytes);

#ifdef LUMIVO_TEST_HOOKS
    // Forgets the instance (tests start each case as a fresh process would), and the
    // store the next load() uses.
    static void resetForTests(PreferencesStore store);
#endif

Q_SIGNALS:
    void changed();

private:
    explicit AppSettings(PreferencesStore store);

    void applyEngine();
    QString applyLiveFormat();
    QCoro::Task<> dropOldRemotePin();
    // Writes off the UI thread; answers whether these settings still live (tests replace
    // them while a write runs).
    QCoro::Task<bool> write(std::function<void(PreferencesStore&)> change);

    PreferencesStore m_store;
};

} // namespace lumivo
