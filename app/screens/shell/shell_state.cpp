/*
 * Keeps the state behind the rail: which destination shows, which were visited, and what runs once
 * the window has drawn. Index and name requests both end in go(ShellDestination), which changes
 * the state and emits the signals. watchFirstFrame() leads through a queued connection to
 * firstFrameShown(), which starts the account import and then the update check. config and updates
 * therefore have to be set before that frame, because neither step is repeated when they change
 * later. The classic menu is opened separately, with the account map as it is at that moment.
 */
#include "screens/shell/shell_state.h"

#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "ui/ui_trace.h"
#include "update/update_prompt.h"
#include "utils/credentials_utils.h"

#include <QQuickWindow>

#include <array>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Shell");
const QString kDns = QStringLiteral("dns");
const QString kImportFailed = QStringLiteral("No se pudo importar tu cuenta: ");
const QString kImportWhat = QStringLiteral("Importar la cuenta");
const QString kClassicMenu = QStringLiteral("MainMenuScreen");

// One row of kMeta. A row's position has to equal its destination's enum value, because nameOf()
// indexes the table with that value and go(int) casts a rail index straight to it; goTo() compares
// names instead.
struct Meta {
    ShellDestination destination;
    const char* name;
    const char* icon;
    const char* selectedIcon;
};

// The rail's order; each label is the text table's entry of the same name.
constexpr std::array kMeta{
    Meta{ShellDestination::home, "home", "home_outline", "home"},
    Meta{ShellDestination::live, "live", "live_outline", "live"},
    Meta{ShellDestination::movies, "movies", "movie_outline", "movie"},
    Meta{ShellDestination::series, "series", "series_outline", "series"},
    Meta{ShellDestination::search, "search", "search", "search"},
    Meta{ShellDestination::lists, "lists", "lists_outline", "lists"},
    Meta{ShellDestination::settings, "settings", "settings_outline", "settings"},
};

constexpr int kCount = int(kMeta.size());

} // namespace

QString ShellState::textOf(ShellDestination destination) {
    return QStringLiteral("ShellDestination.") + nameOf(destination);
}

ShellState::ShellState(QObject* parent)
    : ShellState(Services{}, parent) {}

ShellState::ShellState(Services services, QObject* parent)
    : PageState(parent)
    , m_services(std::move(services))
    , m_visited(kCount, false) {
    // Home shows from the start without passing through go(), so its flag is set here.
    m_visited[int(ShellDestination::home)] = true;
}

ShellState::~ShellState() = default;

void ShellState::setConfig(const QVariantMap& config) {
    if (config == m_config)
        return;
    m_config = config;
    Q_EMIT configChanged();
}

QString ShellState::nameOf(ShellDestination destination) {
    return QString::fromLatin1(kMeta[size_t(destination)].name);
}

QString ShellState::currentName() const {
    return nameOf(m_current);
}

bool ShellState::isVisited(ShellDestination destination) const {
    return m_visited[int(destination)];
}

QVariantList ShellState::visitedList() const {
    QVariantList out;
    for (bool v : m_visited)
        out << v;
    return out;
}

QVariantList ShellState::destinations() {
    QVariantList out;
    for (const Meta& m : kMeta)
        out << QVariantMap{{QStringLiteral("name"), QString::fromLatin1(m.name)},
                           {QStringLiteral("icon"), QString::fromLatin1(m.icon)},
                           {QStringLiteral("selectedIcon"), QString::fromLatin1(m.selectedIcon)},
                           {QStringLiteral("label"), QString::fromLatin1(m.name)}};
    return out;
}

void ShellState::setUpdates(QObject* updates) {
    if (updates == m_updates)
        return;
    m_updates = updates;
    Q_EMIT updatesChanged();
}

void ShellState::go(int index) {
    // Checked before the cast, since the overload below indexes m_visited without a check: with
    // seven rows, -1 and 7 are ignored and 6 opens the settings.
    if (index < 0 || index >= kCount)
        return;
    go(ShellDestination(index));
}

void ShellState::goTo(const QString& name) {
    for (const Meta& m : kMeta) {
        if (name == QLatin1String(m.name)) {
            go(m.destination);
            return;
        }
    }
}

void ShellState::go(ShellDestination destination) {
    // visitedChanged goes out before currentChanged, so a listener can build the page before it
    // becomes current. A return visit emits currentChanged alone, and choosing the current
    // destination again emits nothing.
    if (!m_visited[int(destination)]) {
        m_visited[int(destination)] = true;
        Q_EMIT visitedChanged();
    }
    if (destination == m_current)
        return;
    m_current = destination;
    // End-to-end tests read the destinations off the trace.
    traceUiForTests(QStringLiteral("shell: ") + currentName());
    Q_EMIT currentChanged();
}

bool ShellState::handleBack() {
    if (m_current == ShellDestination::home)
        return false;
    go(ShellDestination::home);
    return true;
}

bool ShellState::railExtended(qreal windowWidth) {
    // The limit is inclusive: 1280 extends the rail, 1279.5 does not.
    return windowWidth >= kExtendedRailWidth;
}

void ShellState::watchFirstFrame(QQuickWindow* window) {
    // m_watching keeps a second call from adding another connection while the first frame is still
    // pending.
    if (!window || m_watching || m_firstFrameSeen)
        return;
    m_watching = true;
    // frameSwapped comes from the render thread under the threaded render loop.
    connect(window, &QQuickWindow::frameSwapped, this, &ShellState::firstFrameShown,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void ShellState::firstFrameShown() {
    // The queued call can arrive after the page has closed, hence the check for closed() as well
    // as for a repeat.
    if (m_firstFrameSeen || closed())
        return;
    m_firstFrameSeen = true;
    // The import is not awaited, so the update check does not wait for the server's answer.
    launch(bootstrapBackendAccount(), kImportWhat);
    // The cast gives null when no view was set, when it has been destroyed or when it is of
    // another type. The check is then skipped for good, as m_firstFrameSeen is already true.
    if (auto* view = qobject_cast<UpdatePromptView*>(m_updates.data()))
        UpdatePrompt::checkOnStartup(view);
}

// Calling an empty std::function would throw, so it is tested first.
CatalogService& ShellState::catalog() const {
    return m_services.catalog ? m_services.catalog() : CatalogService::instance();
}

QCoro::Task<> ShellState::bootstrapBackendAccount() {
    // Taken before the first co_await: after a suspension this object may be gone, and the guard
    // is what tells.
    auto guard = this->guard();
    CatalogService& service = catalog();
    if (!service.repo().sources().isEmpty())
        co_return;
    // What is needed from m_config is copied into locals here, so nothing after the first co_await
    // reads a member.
    const QVariantMap account = CredentialsUtils::normalize(m_config);
    const QString server = account.value(kDns).toString().trimmed();
    const QString user = CredentialsUtils::pickUser(account).value_or(QString());
    const QString pass = CredentialsUtils::pickPass(account).value_or(QString());
    // A server of blanks only counts as missing, as it was trimmed above; user and password are
    // tested as they come.
    if (server.isEmpty() || user.isEmpty() || pass.isEmpty())
        co_return;

    // A SourceException of the steps below (a duplicate, the server's refusal) reaches
    // launch(), which logs it and shows its message while the shell is open. The steps
    // themselves touch only the catalog (which outlives every page), so the list is
    // imported and its favourites moved even when the shell went meanwhile.
    const QString name = kAccountListName;
    const qint64 id = co_await service.addXtream(name, pass, server, user);
    const RefreshStatus status = co_await service.refresh(id);
    // Favourites are moved only after a refresh that ended ok, and they go to the list just added.
    if (status.phase == RefreshPhase::ok) {
        co_await service.migrateLegacyFavorites(id);
        co_return;
    }
    // The list stays in the catalog after a failed refresh, so a later start finds a source and
    // skips the import. Phases other than ok and error end without a message.
    if (status.phase == RefreshPhase::error && guard)
        Snackbar::instance().show(kImportFailed + status.message.value_or(QString()));
}

QVariantMap ShellState::classicMenuProperties(const QVariantMap& config) {
    return {{QStringLiteral("accountData"), QVariantMap(config)}};
}

void ShellState::openClassic() {
    QCoro::connect(openClassicAndWait(), this, [] {});
}

QCoro::Task<> ShellState::openClassicAndWait() {
    // The menu owns its copy of the map: nothing it changes reaches the shell's.
    const QVariantMap properties = classicMenuProperties(m_config);
    // Page name and properties are locals of the coroutine, so they last until the menu has left.
    const QString page = kClassicMenu;
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(page, properties);
    co_await std::move(showing);
}

} // namespace lumivo
