#pragma once

#include "screens/settings/settings_services.h"
#include "screens/settings/source_test_model.h"
#include "ui/page_state.h"
#include "ui/theme/choice_model.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace lumivo {

class AppSettings;
class CatalogService;
struct Source;

// The settings page: the application settings with their choices and switches, a timed
// reachability test per list, the sizes of the catalog and of the picture cache, the
// device's registration and its link with the web account, the wipe of every list and
// viewing record, the update check, the licences and the classic screens. It loads once
// (settings, catalog, version, registration) and reads the lists, the guide state and
// the sizes again whenever the settings, the catalog or the picture cache change.
class SettingsState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY readyChanged)

    Q_PROPERTY(ChoiceModel* languageChoice READ languageChoice CONSTANT)
    Q_PROPERTY(ChoiceModel* bufferChoice READ bufferChoice CONSTANT)
    Q_PROPERTY(ChoiceModel* liveFormatChoice READ liveFormatChoice CONSTANT)
    // The labels of the entries chosen, which the drop-downs show.
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY settingsChanged)
    Q_PROPERTY(QString bufferLabel READ bufferLabel NOTIFY settingsChanged)
    Q_PROPERTY(QString liveFormatLabel READ liveFormatLabel NOTIFY settingsChanged)
    Q_PROPERTY(bool hardwareDecoding READ hardwareDecoding NOTIFY settingsChanged)
    Q_PROPERTY(bool qualityCheck READ qualityCheck NOTIFY settingsChanged)
    Q_PROPERTY(bool autoRefreshEpg READ autoRefreshEpg NOTIFY settingsChanged)
    Q_PROPERTY(QString liveFormatSubtitle READ liveFormatSubtitle NOTIFY settingsChanged)

    Q_PROPERTY(QString epgSubtitle READ epgSubtitle NOTIFY contentChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY contentChanged)
    Q_PROPERTY(SourceTestModel* sourceTests READ sourceTests CONSTANT)
    Q_PROPERTY(bool hasSources READ hasSources NOTIFY contentChanged)
    Q_PROPERTY(QString catalogSize READ catalogSize NOTIFY contentChanged)
    Q_PROPERTY(QString imageCacheSize READ imageCacheSize NOTIFY contentChanged)

    Q_PROPERTY(QString linkTitle READ linkTitle CONSTANT)
    Q_PROPERTY(QString unlinkTitle READ unlinkTitle CONSTANT)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY readyChanged)
    Q_PROPERTY(QString pin READ pin NOTIFY readyChanged)
    Q_PROPERTY(QString version READ version NOTIFY readyChanged)

public:
    static inline const QString kLanguageSystem = QStringLiteral("system");
    static inline const QString kRefreshed = QStringLiteral("Listas y guías actualizadas.");
    static inline const QString kWiped = QStringLiteral("Datos locales eliminados.");
    static inline const QString kUnlinked = QStringLiteral("Dispositivo desvinculado.");
    static inline const QString kUnlinkFailed = QStringLiteral("No se pudo desvincular: ");
    static inline const QString kNoLinking =
        QStringLiteral("La vinculación con la web no está disponible en esta versión de Lumivo.");
    static inline const QString kNone = QStringLiteral("—");
    static inline const QString kLinkPage = QStringLiteral("LinkDevicePage");
    static inline const QString kLicensesPage = QStringLiteral("LicensesPage");

    explicit SettingsState(QObject* parent = nullptr);
    explicit SettingsState(SettingsServices services, QObject* parent = nullptr);
    ~SettingsState() override;

    [[nodiscard]] bool ready() const { return m_settings && m_service; }
    [[nodiscard]] const QString& errorText() const { return m_errorText; }

    [[nodiscard]] ChoiceModel* languageChoice() { return &m_language; }
    [[nodiscard]] ChoiceModel* bufferChoice() { return &m_buffer; }
    [[nodiscard]] ChoiceModel* liveFormatChoice() { return &m_liveFormat; }
    [[nodiscard]] QString languageLabel() const { return labelOf(m_language); }
    [[nodiscard]] QString bufferLabel() const { return labelOf(m_buffer); }
    [[nodiscard]] QString liveFormatLabel() const { return labelOf(m_liveFormat); }
    [[nodiscard]] bool hardwareDecoding() const;
    [[nodiscard]] bool qualityCheck() const;
    [[nodiscard]] bool autoRefreshEpg() const;
    [[nodiscard]] QString liveFormatSubtitle() const;

    [[nodiscard]] const QString& epgSubtitle() const { return m_epgSubtitle; }
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] SourceTestModel* sourceTests() { return &m_tests; }
    [[nodiscard]] bool hasSources() const { return m_tests.count() > 0; }
    [[nodiscard]] const QString& catalogSize() const { return m_catalogSize; }
    [[nodiscard]] const QString& imageCacheSize() const { return m_imageCacheSize; }

    [[nodiscard]] static QString linkTitle();
    [[nodiscard]] static QString unlinkTitle();
    [[nodiscard]] QString deviceId() const;
    [[nodiscard]] QString pin() const;
    [[nodiscard]] QString version() const;

    // " Última actualización: 05/03 09:07." and so on: what the guide auto-refresh tile
    // adds about the lists' guides (empty without lists).
    [[nodiscard]] static QString lastEpgText(CatalogService* service);
    // "12.3 MB"
    [[nodiscard]] static QString megabytes(qint64 bytes);
    // What "Actualizar listas y guías ahora" says once every list had its turn.
    [[nodiscard]] static QString refreshOutcome(int failed);

    // Loads the page; its QML calls it once it is shown.
    Q_INVOKABLE void start();

    Q_INVOKABLE void chooseLanguage(const QString& key);
    Q_INVOKABLE void chooseBuffer(const QString& key);
    Q_INVOKABLE void chooseLiveFormat(const QString& key);
    Q_INVOKABLE void toggleHardwareDecoding();
    Q_INVOKABLE void toggleQualityCheck();
    Q_INVOKABLE void toggleAutoRefreshEpg();

    Q_INVOKABLE void testSource(qint64 sourceId);
    Q_INVOKABLE void refreshAll();
    Q_INVOKABLE void clearImageCache();
    Q_INVOKABLE void openLinking();
    Q_INVOKABLE void unlink();
    Q_INVOKABLE void wipe();
    Q_INVOKABLE void openLicenses();

    // The result under a list's test tile; empty before its first test.
    [[nodiscard]] QString testResult(qint64 sourceId) const { return m_results.value(sourceId); }

    // The running work of the controls, for tests that wait on it.
    QCoro::Task<> loadTask();
    QCoro::Task<> testTask(qint64 sourceId);
    QCoro::Task<> refreshAllTask();
    QCoro::Task<> wipeTask();
    QCoro::Task<> unlinkTask();
    QCoro::Task<> sizesTask();

Q_SIGNALS:
    void readyChanged();
    void settingsChanged();
    void contentChanged();

protected:
    void onClosed() override;

private:
    // Reads the lists, the guide state and the sizes again.
    void rebuild();
    void readSettings();
    void updateImageSize();
    [[nodiscard]] static QString labelOf(const ChoiceModel& choice);
    void stopListening();
    void change(QCoro::Task<> write, const QString& what);
    [[nodiscard]] QList<qint64> sourceIds() const;

    SettingsServices m_services;
    QPointer<AppSettings> m_settings;
    QPointer<CatalogService> m_service;
    qint64 m_listener = 0;
    QString m_errorText;
    bool m_loading = false;
    QString m_version;
    QVariantMap m_registration;

    ChoiceModel m_language;
    ChoiceModel m_buffer;
    ChoiceModel m_liveFormat;

    SourceTestModel m_tests;
    QHash<qint64, QString> m_results;
    // Per list, the number of its latest test: only that one's answer is shown.
    QHash<qint64, quint64> m_testSerials;
    QString m_epgSubtitle;
    bool m_refreshing = false;
    QString m_catalogSize;
    QString m_imageCacheSize;
    quint64 m_sizesSerial = 0;
};

} // namespace lumivo
