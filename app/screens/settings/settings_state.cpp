/*
 * Gathers what the settings page shows and writes the settings it changes. start launches
 * loadTask, which waits for the stored settings, opens the catalog and reads the registration, and
 * only then fills the members and starts listening. From there a change in the settings or the
 * catalog leads to rebuild, which renews the rows and texts and has the database's size read in
 * the background. The choose and toggle methods only write; the page follows through the settings'
 * changed signal. The page may close during a wait, so its coroutines test a guard before they
 * touch members again.
 */
#include "screens/settings/settings_state.h"

#include "core/app_logger.h"
#include "core/app_version.h"
#include "core/background.h"
#include "data/catalog_service.h"
#include "data/epg_auto_refresh.h"
#include "ui/app_settings.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "utils/credentials_utils.h"

#include <QFileInfo>

#include <algorithm>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");
const QString kCatalogUnavailable = QStringLiteral("No se pudo abrir el catálogo local.");
const QString kHls = QStringLiteral("hls");
const QString kTs = QStringLiteral("ts");

// The system entry's key stands for the absence of a choice: chooseLanguage stores no value for
// it.
QList<ChoiceEntry> languageEntries() {
    return {{SettingsState::kLanguageSystem, QStringLiteral("Sistema"), std::nullopt},
            {QStringLiteral("es"), QStringLiteral("Español"), std::nullopt},
            {QStringLiteral("en"), QStringLiteral("English"), std::nullopt}};
}

// The keys are the bare numbers, 16 giving the key "16" and the label "16 MB", so chooseBuffer can
// turn a key back into a size.
QList<ChoiceEntry> bufferEntries() {
    QList<ChoiceEntry> entries;
    for (const int megabytes : {16, 32, 64})
        entries.append(
            {QString::number(megabytes), QStringLiteral("%1 MB").arg(megabytes), std::nullopt});
    return entries;
}

QList<ChoiceEntry> liveFormatEntries() {
    return {{kTs, QStringLiteral("MPEG-TS"), std::nullopt},
            {kHls, QStringLiteral("HLS"), std::nullopt}};
}

QString epgIntro() {
    // Milliseconds to whole hours; a remainder is dropped, so 5,400,000 would read as 1.
    const qint64 hours = EpgAutoRefresh::kStaleAfterMs / 3'600'000;
    return QStringLiteral("Cada %1 horas, mientras Lumivo está abierto y no estás viendo un canal.")
        .arg(hours);
}

} // namespace

SettingsState::SettingsState(QObject* parent)
    : SettingsState(SettingsServices::current(), parent) {}

SettingsState::SettingsState(SettingsServices services, QObject* parent)
    : PageState(parent)
    , m_services(std::move(services)) {
    // The entries go in before any selection, since readSettings checks each stored value against
    // them.
    m_language.setEntries(languageEntries());
    m_buffer.setEntries(bufferEntries());
    m_liveFormat.setEntries(liveFormatEntries());
    // Pictures are stored all the time while pages show them: only their size is read.
    connect(&ImageCache::instance(), &ImageCache::bytesChanged, this,
            &SettingsState::updateImageSize);
    // Only the fixed part for now; rebuild adds the time of the last download once there is a
    // catalog.
    m_epgSubtitle = epgIntro();
}

SettingsState::~SettingsState() {
    stopListening();
}

// ---- Loading ----

void SettingsState::start() {
    if (m_loading || ready() || closed())
        return;
    launch(loadTask(), QStringLiteral("Abrir los ajustes"));
}

QCoro::Task<> SettingsState::loadTask() {
    // Taken before the first wait; once it tests false the coroutine must leave without touching a
    // member.
    auto guard = this->guard();
    if (m_loading || ready())
        co_return;
    // Set before the first wait, so a second start finds it while the settings are still being
    // read.
    m_loading = true;
    QCoro::Task<AppSettings*> loading = AppSettings::load();
    AppSettings* settings = co_await std::move(loading);
    if (!guard)
        co_return;
    CatalogService* service = nullptr;
    try {
        service = &m_services.catalog();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("No se pudo abrir el catálogo"), LogError(e), kChannel);
        // readyChanged below announces the failure as well: the page stays without a service, and
        // this text says why.
        m_errorText = kCatalogUnavailable;
        m_loading = false;
        Q_EMIT readyChanged();
        co_return;
    }
    QString version;
    // Turns a text such as "1.0.8+38" into the "1.0.8 (38)" that the page shows.
    if (m_services.version)
        version = AppVersion::parse(m_services.version()).display();
    QVariantMap registration;
    if (m_services.registration) {
        // An unreadable registration does not stop the page: the map stays empty, and pin falls
        // back to kNone.
        try {
            QCoro::Task<QVariantMap> reading = m_services.registration();
            registration = co_await std::move(reading);
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("No se pudo leer el registro del dispositivo"),
                            LogError(e), kChannel);
        }
    }
    // Everything loaded so far sits in locals, so a page closed during the wait gets no listener
    // that would have to be removed again.
    if (!guard)
        co_return;
    m_loading = false;
    m_settings = settings;
    m_service = service;
    m_version = version;
    m_registration = registration;
    connect(settings, &AppSettings::changed, this, [this] {
        readSettings();
        rebuild();
    });
    m_listener = service->addListener([this] { rebuild(); });
    // The two listeners tell only of later changes; these calls fill the page with what is stored
    // already, before readyChanged shows it.
    readSettings();
    rebuild();
    Q_EMIT readyChanged();
}

void SettingsState::onClosed() {
    stopListening();
}

// Runs on closing and again on destruction, so it must stand a second call; clearing the id keeps
// the listener from being removed twice. The catalog's callback holds a bare this and has to be
// gone before the page is.
void SettingsState::stopListening() {
    if (m_service && m_listener)
        m_service->removeListener(m_listener);
    m_listener = 0;
    // Cuts every connection from the settings to this page at once, so a later change no longer
    // reaches readSettings.
    if (m_settings)
        m_settings->disconnect(this);
}

// ---- What the page shows ----

void SettingsState::readSettings() {
    if (!m_settings)
        return;
    const QString language = m_settings->language().value_or(kLanguageSystem);
    // A stored language that is not among the entries shows as the system's; nothing is written
    // back.
    m_language.setSelected(m_language.contains(language) ? language : kLanguageSystem);
    // A size that is none of the three choices shows as the default and stays stored.
    const QString buffer = QString::number(m_settings->bufferMb());
    m_buffer.setSelected(m_buffer.contains(buffer)
                             ? buffer
                             : QString::number(AppSettings::kDefaultBufferMb));
    // Any stored format other than HLS shows as MPEG-TS.
    m_liveFormat.setSelected(m_settings->liveFormat() == kHls ? kHls : kTs);
    Q_EMIT settingsChanged();
}

// Until the settings are loaded this switch and the two below read as on.
bool SettingsState::hardwareDecoding() const {
    return m_settings ? m_settings->hardwareDecoding() : true;
}

bool SettingsState::qualityCheck() const {
    return m_settings ? m_settings->qualityCheck() : true;
}

bool SettingsState::autoRefreshEpg() const {
    return m_settings ? m_settings->autoRefreshEpg() : true;
}

QString SettingsState::labelOf(const ChoiceModel& choice) {
    for (const ChoiceEntry& entry : choice.entries())
        if (entry.key == choice.selected())
            return entry.label;
    return {};
}

QString SettingsState::liveFormatSubtitle() const {
    if (m_liveFormat.selected() == kHls)
        return QStringLiteral("HLS: la app descarga por delante a la velocidad de tu red. Prueba "
                              "esta opción si los canales se cortan.");
    return QStringLiteral("MPEG-TS: el formato habitual. El servidor lo envía al ritmo de la "
                          "emisión.");
}

// Returns a copy of the ids, so the tasks that refresh or delete the lists one by one, with waits
// in between, do not walk a list that changes under them.
QList<qint64> SettingsState::sourceIds() const {
    QList<qint64> ids;
    if (!m_service)
        return ids;
    for (const Source& source : m_service->repo().sources())
        ids.append(source.id);
    return ids;
}

void SettingsState::rebuild() {
    if (!m_service || closed())
        return;
    QList<SourceTestRow> rows;
    // Each row carries the text of its list's last test, empty for a list not tested yet; testTask
    // stores a text and calls rebuild to show it.
    for (const Source& source : m_service->repo().sources())
        rows.append({source.id, QStringLiteral("Probar \"%1\"").arg(source.name),
                     m_results.value(source.id)});
    m_tests.update(rows);
    m_epgSubtitle = epgIntro() + lastEpgText(m_service);
    m_imageCacheSize = megabytes(ImageCache::instance().bytes());
    Q_EMIT contentChanged();
    // The file's size comes from the disk, which the UI thread does not wait on.
    QCoro::connect(sizesTask(), this, [] {});
}

// Compares the rounded text, so a picture that does not move the first decimal costs no signal:
// 1.01 and 1.04 MB both read "1.0 MB". It also spares the full rebuild and its disk read.
void SettingsState::updateImageSize() {
    const QString text = megabytes(ImageCache::instance().bytes());
    if (!ready() || closed() || text == m_imageCacheSize)
        return;
    m_imageCacheSize = text;
    Q_EMIT contentChanged();
}

QCoro::Task<> SettingsState::sizesTask() {
    auto guard = this->guard();
    if (!m_service)
        co_return;
    // Rebuilds in quick succession can have several reads under way; only the one with the newest
    // number may set the size, so a slow older one cannot overwrite it.
    const quint64 serial = ++m_sizesSerial;
    const QString path = m_service->dbPath();
    // Captures a copy of the path and not the page, because it runs in the background and may
    // outlast it. A missing file counts as 0 bytes.
    std::function<qint64()> size = [path] {
        const QFileInfo file(path);
        return file.exists() ? file.size() : qint64(0);
    };
    // Stays 0 when the read fails, which then shows as "0.0 MB".
    qint64 bytes = 0;
    try {
        QCoro::Task<qint64> reading = inBackground<qint64>(std::move(size));
        bytes = co_await std::move(reading);
    } catch (const std::exception& e) {
        AppLogger::warn(QStringLiteral("Tamaño del catálogo"), LogError(e), kChannel);
    }
    if (!guard || serial != m_sizesSerial)
        co_return;
    const QString text = megabytes(bytes);
    if (text == m_catalogSize)
        co_return;
    m_catalogSize = text;
    // Signals directly: a rebuild from here would start another read.
    Q_EMIT contentChanged();
}

// Counts in units of 1,048,576 bytes with one decimal, so 1,572,864 gives "1.5 MB"; a negative
// count is taken as 0.
QString SettingsState::megabytes(qint64 bytes) {
    return QString::number(double(std::max<qint64>(bytes, 0)) / 1048576.0, 'f', 1) +
           QStringLiteral(" MB");
}

// The list fetched longest ago speaks for all: with fetches at 09:00 and 11:00 of one day the text
// says 09:00. A list without any fetch decides the text at once, and errors then go unmentioned.
QString SettingsState::lastEpgText(CatalogService* service) {
    if (!service)
        return {};
    CatalogRepository& repo = service->repo();
    std::optional<QDateTime> oldest;
    bool anyError = false;
    bool any = false;
    for (const Source& source : repo.sources()) {
        any = true;
        const std::optional<QString> error = repo.epgLastError(source.id);
        anyError = anyError || (error && !error->isEmpty());
        const std::optional<QDateTime> fetched = repo.epgFetchedAt(source.id);
        if (!fetched)
            return QStringLiteral(" Aún no hay guía descargada en alguna lista.");
        if (!oldest || *fetched < *oldest)
            oldest = fetched;
    }
    if (!any)
        return {};
    // oldest has a value here: no lists, or a list without a fetch, has already returned. The time
    // is shown in the device's own zone.
    QString text = QStringLiteral(" Última actualización: ") +
                   oldest->toLocalTime().toString(QStringLiteral("dd/MM HH:mm")) + u'.';
    if (anyError)
        text += QStringLiteral(" El último intento quedó incompleto (alguna guía no se pudo "
                               "descargar; se mantiene la anterior).");
    return text;
}

QString SettingsState::linkTitle() {
    const QString domain = Texts::webDomain();
    return QStringLiteral("Vincular con ") + (domain.isEmpty() ? QStringLiteral("la web") : domain);
}

QString SettingsState::unlinkTitle() {
    const QString domain = Texts::webDomain();
    return QStringLiteral("Desvincular de ") +
           (domain.isEmpty() ? QStringLiteral("la web") : domain);
}

QString SettingsState::deviceId() const {
    const QString id = m_registration.value(QStringLiteral("public_id")).toString();
    return CredentialsUtils::formatLumivoMac(id.isEmpty() ? kNone : id);
}

QString SettingsState::pin() const {
    // A missing entry gives an invalid variant, whose text is empty, so a registration that could
    // not be read ends up as kNone too.
    const QString pin = m_registration.value(QStringLiteral("pin")).toString();
    return pin.isEmpty() ? kNone : pin;
}

QString SettingsState::version() const {
    return m_version.isEmpty() ? kNone : m_version;
}

// ---- Changing the settings ----

// A failed write reaches launch(), which shows its text; the controls keep showing the
// stored value, since only a stored change notifies.
void SettingsState::change(QCoro::Task<> write, const QString& what) {
    launch(std::move(write), what);
}

void SettingsState::chooseLanguage(const QString& key) {
    if (!m_settings || !m_language.contains(key))
        return;
    // The system's language is stored as no value, the counterpart of value_or in readSettings.
    const std::optional<QString> code =
        key == kLanguageSystem ? std::nullopt : std::optional<QString>(key);
    change(m_settings->setLanguage(code), QStringLiteral("Cambiar el idioma"));
}

void SettingsState::chooseBuffer(const QString& key) {
    if (!m_settings || !m_buffer.contains(key))
        return;
    // The key has just been found among the entries, whose keys are all numbers, so the conversion
    // cannot fail.
    change(m_settings->setBufferMb(key.toInt()), QStringLiteral("Cambiar el buffer"));
}

void SettingsState::chooseLiveFormat(const QString& key) {
    if (!m_settings || !m_liveFormat.contains(key))
        return;
    change(m_settings->setLiveFormat(key), QStringLiteral("Cambiar el formato en directo"));
}

// Inverts the stored value, not what the control shows; the control follows once the change is
// stored.
void SettingsState::toggleHardwareDecoding() {
    if (m_settings)
        change(m_settings->setHardwareDecoding(!m_settings->hardwareDecoding()),
               QStringLiteral("Cambiar la descodificación"));
}

void SettingsState::toggleQualityCheck() {
    if (m_settings)
        change(m_settings->setQualityCheck(!m_settings->qualityCheck()),
               QStringLiteral("Cambiar la revisión de calidad"));
}

namespace {

// Uses nothing of the page, only a guarded pointer to the settings, and the fetch it starts is
// tied to the refresher itself.
QCoro::Task<> switchAutoRefresh(QPointer<AppSettings> settings, bool on) {
    if (!settings)
        co_return;
    QCoro::Task<> writing = settings->setAutoRefreshEpg(on);
    // The fetch comes only after the write has finished; a write that throws ends the coroutine
    // here and starts none.
    co_await std::move(writing);
    // Guides that are due are fetched now rather than at the next half hour.
    if (on)
        QCoro::connect(EpgAutoRefresh::instance().tick(), &EpgAutoRefresh::instance(), [] {});
}

} // namespace

void SettingsState::toggleAutoRefreshEpg() {
    if (m_settings)
        change(switchAutoRefresh(m_settings, !m_settings->autoRefreshEpg()),
               QStringLiteral("Cambiar la actualización de la guía"));
}

} // namespace lumivo
