/*
 * Backs the list manager: it shows the catalog as cards and runs adding, editing, refreshing,
 * deleting and the account import as coroutines. start() has to come first, as it fetches the
 * service and registers the listener; until then there are no cards. Catalog notifications lead to
 * rebuild(), which makes the cards anew from the repository and from m_deleting, the ids this page
 * is deleting. After a wait the tasks test a guard for the page, and the dialog tasks also compare
 * the form's serial, so a late answer cannot write into a dialog opened since.
 */
#include "screens/lists/library_state.h"

#include "api/xtream_urls.h"
#include "core/account_server.h"
#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");
const QString kCatalogUnavailable = QStringLiteral("No se pudo abrir el catálogo local.");
const QString kNoAccountList =
    QStringLiteral("Tu cuenta Lumivo todavía no tiene una lista configurada.");
const QString kAccountListName = QStringLiteral("Mi cuenta Lumivo");
const QString kFavoritesKept = QStringLiteral(" favoritos de la versión anterior conservados.");
const QString kRefreshed = QStringLiteral("Lista actualizada: ");
const QString kRefreshFailed = QStringLiteral("Error: ");
const QString kDeleteTitle = QStringLiteral("Eliminar lista");
const QString kDeleteYes = QStringLiteral("Eliminar");
const QString kCancel = QStringLiteral("Cancelar");
const QString kDeleted = QStringLiteral("Lista eliminada.");
const QString kListMissing = QStringLiteral("La lista no existe.");
const QString kSavedOnly = QStringLiteral("Cambios guardados. Actualiza la lista para aplicarlos.");
const QString kSavedFetchingGuide = QStringLiteral("Guardado. Descargando la guía…");
const QString kGuideUpdated = QStringLiteral("Guía actualizada.");
const QString kLinkPage = QStringLiteral("LinkDevicePage");
const QString kDnsKey = QStringLiteral("dns");
const QString kRefreshFailedLine = QStringLiteral("Actualización de lista fallida");

void snack(const QString& text) {
    Snackbar::instance().show(text);
}

QString deleteQuestion(const QString& name) {
    return QStringLiteral("Se eliminarán \"") + name +
           QStringLiteral("\", su catálogo, sus favoritos y su guía de este dispositivo. No se "
                          "puede deshacer.");
}

QString refreshMessage(const RefreshStatus& status) {
    const QString text = status.message.value_or(QString());
    // Any phase other than ok reads as an error, with whatever message the status carries.
    return (status.phase == RefreshPhase::ok ? kRefreshed : kRefreshFailed) + text;
}

// The signed-in account's server, user and password; each empty when the map lacks it.
struct AccountList {
    QString server;
    QString user;
    QString password;

    // The import card appears as soon as a server is known, so the import itself has to test that
    // user and password are there too.
    [[nodiscard]] bool complete() const {
        return !server.isEmpty() && !user.isEmpty() && !password.isEmpty();
    }
};

AccountList accountListOf(const QVariantMap& accountData) {
    const QVariantMap account = CredentialsUtils::normalize(accountData);
    AccountList list;
    list.server = CredentialsUtils::stringForm(account.value(kDnsKey));
    list.user = CredentialsUtils::pickUser(account).value_or(QString());
    list.password = CredentialsUtils::pickPass(account).value_or(QString());
    return list;
}

// The refresh the add dialog starts without waiting: it runs on when the page is gone
// meanwhile, so a list is never left without its catalog; only its message is dropped.
QCoro::Task<> refreshAndReport(QPointer<CatalogService> service, PageState::Guard guard,
                               qint64 sourceId) {
    try {
        // The pointer is used untested here, so callers must pass a service that is alive; it is
        // tested again after the wait.
        const RefreshStatus status = co_await service->refresh(sourceId);
        // Null once the page is gone, which drops the message. The cast gives access to
        // isDeleting().
        auto* state = qobject_cast<LibraryState*>(guard.state());
        // A list deleted meanwhile: its card told what happened, not a cancelled import.
        if (!state || state->isDeleting(sourceId) || !service || !service->repo().source(sourceId))
            co_return;
        snack(refreshMessage(status));
    } catch (const std::exception& e) {
        const QString text = errorText(e);
        // Logged in any case, while the message needs a page that is still open.
        AppLogger::warn(kRefreshFailedLine, LogError(text), kChannel);
        if (guard)
            snack(text);
    }
}

void startRefresh(QPointer<CatalogService> service, PageState::Guard guard, qint64 sourceId) {
    if (!service)
        return;
    // Read before `service` is moved into the task. As context it ties the empty callback to the
    // service and not to the page, so closing the page does not matter here.
    CatalogService* context = service.data();
    QCoro::connect(refreshAndReport(std::move(service), std::move(guard), sourceId), context,
                   [] {});
}

} // namespace

LibraryState::LibraryState(QObject* parent)
    : PageState(parent) {
    // cardsChanged() stands for two things, the number of cards and the import card; rebuild()
    // emits it for the second.
    connect(&m_cards, &LibraryCardModel::countChanged, this, &LibraryState::cardsChanged);
}

LibraryState::~LibraryState() {
    // The listener holds a bare `this`, so it must be gone before the object is. After onClosed()
    // this call finds nothing left to remove.
    stopListening();
}

void LibraryState::setAccountData(const QVariantMap& data) {
    if (m_accountData == data)
        return;
    m_accountData = data;
    Q_EMIT accountDataChanged();
    // Does nothing before start(), which rebuilds by itself, so the account data may be set before
    // or after it.
    rebuild();
}

bool LibraryState::linkingConfigured() {
    return !accountServer().trimmed().isEmpty();
}

void LibraryState::start() {
    // A failed start leaves m_service unset, so a later call tries to open the catalog again;
    // after a successful one, further calls return here.
    if (m_service || closed())
        return;
    try {
        m_service = &CatalogService::instance();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("No se pudo abrir el catálogo"), LogError(e), kChannel);
        m_errorText = kCatalogUnavailable;
        // Emitted on failure too, so that the view picks up the error text.
        Q_EMIT readyChanged();
        return;
    }
    m_listener = m_service->addListener([this] { rebuild(); });
    // The cards are filled before readyChanged(), so a view that reacts to the signal finds them
    // there.
    rebuild();
    Q_EMIT readyChanged();
}

void LibraryState::onClosed() {
    stopListening();
    m_addForm.close();
    m_editForm.close();
}

void LibraryState::stopListening() {
    if (m_service && m_listener)
        m_service->removeListener(m_listener);
    // Zero stands for no listener, which makes a second call harmless.
    m_listener = 0;
}

void LibraryState::rebuild() {
    if (!m_service || closed())
        return;
    CatalogRepository& repo = m_service->repo();
    QList<LibraryCard> cards;
    for (const Source& source : repo.sources()) {
        LibraryCardInput input;
        input.source = source;
        input.status = m_service->status(source.id);
        input.counts = repo.countsBySource(source.id);
        input.epgFetchedAt = repo.epgFetchedAt(source.id);
        input.epgLastError = repo.epgLastError(source.id);
        // Comes from this page and not from the catalog, which is why deleteTask() has to call
        // rebuild() itself.
        input.deleting = m_deleting.contains(source.id);
        cards.append(libraryCard(input));
    }
    m_cards.update(cards);

    const AccountList account = accountListOf(m_accountData);
    // The account's list is offered only while no stored list has its server. The address is
    // normalised before the lookup, and a missing server hides the card.
    const bool showImport = !account.server.isEmpty() &&
                            !repo.findDuplicateSource(XtreamUrls::normalizeBase(account.server));
    // Signals only a real change; changes in the number of cards are announced by the model.
    if (showImport != m_showImportCard) {
        m_showImportCard = showImport;
        Q_EMIT cardsChanged();
    }
}

// ---- Adding ----

void LibraryState::openAdd() {
    if (!m_service || closed())
        return;
    m_addForm.openEmpty();
}

void LibraryState::cancelAdd() {
    // One submit at a time: while the service works, the dialog waits for its answer.
    if (!m_addForm.busy())
        m_addForm.close();
}

void LibraryState::submitAdd() {
    launch(submitAddTask(), QStringLiteral("Añadir lista"));
}

QCoro::Task<> LibraryState::submitAddTask() {
    auto guard = this->guard();
    QPointer<CatalogService> service = m_service;
    // A second submit while the first is under way ends here, before it could add the list twice.
    if (!service || !m_addForm.isOpen() || m_addForm.busy())
        co_return;
    // Identifies this opening of the dialog, for the test after the wait.
    const quint64 serial = m_addForm.serial();
    m_addForm.setBusy(true);
    m_addForm.setErrorText(QString());
    const bool m3u = m_addForm.kind() == AddListForm::kM3u;
    // The fields are copied out before the wait, because the form can be closed while the service
    // works.
    const QString name = m_addForm.name();
    std::exception_ptr failure;
    qint64 id = 0;
    try {
        if (m3u) {
            const std::optional<QString> epgUrl = trimmedOrNone(m_addForm.epgUrl());
            const std::optional<QString> referer = trimmedOrNone(m_addForm.referer());
            const std::optional<QString> userAgent = trimmedOrNone(m_addForm.userAgent());
            const QString url = m_addForm.playlistUrl().trimmed();
            id = co_await service->addM3u(epgUrl, name, referer, url, userAgent);
        } else {
            // Password and server go on as typed; only the user is trimmed.
            const QString password = m_addForm.password();
            const QString server = m_addForm.server();
            const QString user = m_addForm.user().trimmed();
            id = co_await service->addXtream(name, password, server, user);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the guard test on purpose: a list added while the page was closing still gets
    // its import.
    if (!failure && id > 0)
        startRefresh(service, guard, id);
    if (!guard)
        co_return;
    // The dialog may have been closed, or closed and opened again, while the service worked;
    // neither may be touched by this answer.
    if (!m_addForm.isOpenAs(serial))
        co_return;
    if (failure) {
        // Any refusal keeps the dialog and what was typed, so it can be corrected.
        m_addForm.setErrorText(lumivo::errorText(failure));
        m_addForm.setBusy(false);
        co_return;
    }
    m_addForm.close();
}

// ---- Editing ----

void LibraryState::openEdit(qint64 sourceId) {
    if (!m_service || closed())
        return;
    const std::optional<LibraryCard> card = m_cards.card(sourceId);
    // A list that is importing or being deleted cannot be edited, since either would work on the
    // same row.
    if (!card || card->refreshing || card->deleting)
        return;
    // Read afresh from the repository: the card holds display texts only, and the row may have
    // gone since it was made.
    const std::optional<Source> row = m_service->repo().source(sourceId);
    if (!row)
        return;
    m_editForm.openFor(*row);
}

void LibraryState::cancelEdit() {
    if (!m_editForm.busy())
        m_editForm.close();
}

void LibraryState::saveEdit() {
    launch(saveEditTask(), QStringLiteral("Editar lista"));
}

QCoro::Task<> LibraryState::saveEditTask() {
    auto guard = this->guard();
    QPointer<CatalogService> service = m_service;
    if (!service || !m_editForm.isOpen() || m_editForm.busy())
        co_return;
    const quint64 serial = m_editForm.serial();
    const qint64 sourceId = m_editForm.sourceId();
    const std::optional<Source> row = service->repo().source(sourceId);
    // The list was deleted while the dialog stood open, so there is nothing left to save.
    if (!row) {
        m_editForm.close();
        snack(kListMissing);
        co_return;
    }
    const Source edited = m_editForm.edited(*row);
    try {
        // Checked before the form turns busy and before anything is written, so a refused header
        // leaves the dialog ready for correction.
        CatalogService::checkListHeaders(edited.userAgent, edited.referer);
    } catch (const SourceException& e) {
        m_editForm.setErrorText(e.message());
        co_return;
    }
    m_editForm.setBusy(true);
    m_editForm.setErrorText(QString());
    // A write can meet an import's write lock: it waits on the catalog's own thread.
    std::function<void(CatalogSession&)> write = [edited](CatalogSession& session) {
        // Runs on another thread, so it uses the repository of the session it is given and its own
        // copy of the row.
        session.repo.updateSource(edited);
    };
    std::exception_ptr failure;
    try {
        co_await CatalogAsync::instance().run<void>(std::move(write));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure) {
        // The error belongs in the dialog that was submitted; if that one is no longer open, it is
        // dropped.
        if (m_editForm.isOpenAs(serial)) {
            m_editForm.setErrorText(lumivo::errorText(failure));
            m_editForm.setBusy(false);
        }
        co_return;
    }
    if (m_editForm.isOpenAs(serial))
        m_editForm.close();
    // The write went through CatalogAsync and not through the service, so the cards are rebuilt
    // here without counting on the listener.
    rebuild();
    // A missing guide address and an empty one count as equal, so going from none to "" fetches
    // nothing. Any other edit takes effect with the next refresh, which the message asks for.
    if (edited.epgUrl.value_or(QString()) == row->epgUrl.value_or(QString())) {
        snack(kSavedOnly);
        co_return;
    }
    snack(kSavedFetchingGuide);
    if (!service)
        co_return;
    // Fetches the guide alone; channels and films stay as they are until the list is refreshed.
    const std::optional<QString> guide = co_await service->refreshEpg(sourceId);
    if (!guard)
        co_return;
    // A text in the answer is shown as it is; no text means the guide was updated.
    snack(guide.value_or(kGuideUpdated));
}

// ---- Refreshing, deleting, the account's own list ----

void LibraryState::refreshList(qint64 sourceId) {
    const std::optional<LibraryCard> card = m_cards.card(sourceId);
    // An unknown id, a running import and a delete under way are all ignored, so a repeated tap
    // starts no second refresh.
    if (!card || card->refreshing || card->deleting)
        return;
    launch(refreshTask(sourceId), QStringLiteral("Actualizar lista"));
}

QCoro::Task<> LibraryState::refreshTask(qint64 sourceId) {
    // Not a coroutine itself: it hands on the task of refreshAndReport(), which carries its own
    // guard.
    return refreshAndReport(m_service, guard(), sourceId);
}

void LibraryState::deleteList(qint64 sourceId) {
    if (m_deleting.contains(sourceId))
        return;
    launch(deleteTask(sourceId), QStringLiteral("Eliminar lista"));
}

QCoro::Task<> LibraryState::deleteTask(qint64 sourceId) {
    auto guard = this->guard();
    QPointer<CatalogService> service = m_service;
    if (!service)
        co_return;
    const std::optional<Source> row = service->repo().source(sourceId);
    if (!row)
        co_return;
    const QString question = deleteQuestion(row->name);
    const bool yes = co_await confirm(kDeleteTitle, question, kDeleteYes, kCancel, true);
    // m_deleting is tested again because an id enters it only after a yes: two questions for the
    // same list could both be open, and only the first yes may delete.
    if (!guard || !yes || !service || m_deleting.contains(sourceId))
        co_return;
    // The card says what happens: a list that imports waits for its import to stop.
    m_deleting.insert(sourceId);
    // Shows the delete on the card at once, before the wait for the service begins.
    rebuild();
    std::exception_ptr failure;
    try {
        co_await service->deleteSource(sourceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // Taken out after a failure as well, so the card returns to its normal state and the delete
    // can be tried again. After a success the row is gone and the rebuild drops the card.
    m_deleting.remove(sourceId);
    rebuild();
    snack(failure ? lumivo::errorText(failure) : kDeleted);
}

void LibraryState::importAccount() {
    launch(importAccountTask(), QStringLiteral("Importar la cuenta"));
}

QCoro::Task<> LibraryState::importAccountTask() {
    auto guard = this->guard();
    QPointer<CatalogService> service = m_service;
    if (!service)
        co_return;
    const AccountList account = accountListOf(m_accountData);
    // Nothing is sent to the service with only part of the credentials.
    if (!account.complete()) {
        snack(kNoAccountList);
        co_return;
    }
    std::exception_ptr failure;
    try {
        const qint64 id = co_await service->addXtream(kAccountListName, account.password,
                                                      account.server, account.user);
        // With the page gone, the new list still gets its import in the background, but the
        // favourites step below is skipped.
        if (!guard || !service) {
            startRefresh(service, guard, id);
            co_return;
        }
        // Awaited here, unlike in submitAddTask(), because the favourites are copied only after
        // the refresh has ended. A refresh that throws a standard exception has been reported by
        // then and does not stop the copy.
        QCoro::Task<> refresh = refreshAndReport(service, guard, id);
        co_await std::move(refresh);
        if (!guard || !service)
            co_return;
        const int copied = co_await service->migrateLegacyFavorites(id);
        // With nothing copied, the user is not told.
        if (guard && copied > 0)
            snack(QString::number(copied) + kFavoritesKept);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached by failures from adding the list or copying the favourites; on a closed page they
    // are dropped.
    if (failure && guard)
        snack(lumivo::errorText(failure));
}

void LibraryState::openLinking() {
    if (!m_service || closed())
        return;
    Navigator::instance().push(kLinkPage);
}

} // namespace lumivo
