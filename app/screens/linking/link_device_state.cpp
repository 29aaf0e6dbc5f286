/*
 * Runs the device-linking page as coroutines driven by two timers. start() builds the client, asks
 * for the first pairing code and only then starts both timers: one polls the inbox, the other
 * moves the countdown and renews an expired code. A poll answers the waiting web sessions first,
 * then takes the received items one at a time through handle(), the user's question, apply() and
 * change(). m_loading and m_busy keep code requests and polls from overlapping their own kind. The
 * page can close or be destroyed at a co_await, so the coroutines keep their own copy of the
 * client and test a guard before they touch the state again.
 */
#include "screens/linking/link_device_state.h"

#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "ui/error_text.h"
#include "ui/snackbar.h"

#include <QDateTime>

namespace lumivo {

using namespace link_device;

namespace {

const QString kChannel = QStringLiteral("Linking");
const QString kImported = QStringLiteral("imported");
const QString kFailed = QStringLiteral("failed");
const QString kRejectedResult = QStringLiteral("rejected");
const QString kAlreadySent = QStringLiteral("already_sent");
const QString kNotFound = QStringLiteral("not_found");
const QString kStartWhat = QStringLiteral("Vincular el dispositivo");
const QString kCodeWhat = QStringLiteral("Código de vinculación");
const QString kPollWhat = QStringLiteral("Buzón de vinculación");
const QString kCodeFailedLine = QStringLiteral("No se pudo pedir un código de vinculación");
const QString kPollFailedLine = QStringLiteral("No se pudo consultar el buzón de vinculación");
const QString kPollEndedLine = QStringLiteral("Consulta del buzón de vinculación interrumpida");
const QString kAckFailedLine =
    QStringLiteral("No se pudo confirmar la lista recibida: se volverá a recibir");
const QString kImportFailedLine = QStringLiteral("Importación de la lista recibida fallida");

// The import of an applied list runs on after the page has closed; the list manager's
// card shows how it went.
QCoro::Task<> importInBackground(QPointer<CatalogService> catalog, qint64 sourceId) {
    // Nobody awaits this task, so a failure has to end here as a log line.
    try {
        if (catalog)
            (void)co_await catalog->refresh(sourceId);
    } catch (const std::exception& e) {
        AppLogger::warn(kImportFailedLine, LogError(e), kChannel);
    } catch (...) {
        AppLogger::warn(kImportFailedLine, {}, kChannel);
    }
}

void startImport(QPointer<CatalogService> catalog, qint64 sourceId) {
    if (!catalog)
        return;
    // Taken before the std::move below, since a moved-from pointer may no longer name the service.
    // The context only governs the empty callback; the import itself does not depend on the page.
    CatalogService* context = catalog.data();
    QCoro::connect(importInBackground(std::move(catalog), sourceId), context, [] {});
}

PageState::Question questionFor(const Confirmation& confirmation, const PairingPayload& payload) {
    PageState::Question q;
    q.title = dialogTitle();
    q.subject = confirmation.subject;
    q.summary = payload.summary();
    q.message = confirmation.question;
    q.yesLabel = confirmation.confirmLabel;
    q.noLabel = kRejectLabel;
    q.destructive = confirmation.destructive;
    // The question guards the catalog: only a deliberate answer counts.
    q.outsideClickAnswers = false;
    return q;
}

// The password an update passes on: an M3U list has none to change.
std::optional<QString> updatePassword(const PairingPayload& payload, const Source& target) {
    return target.kind == SourceKind::xtream ? payload.password : std::nullopt;
}

} // namespace

LinkDeviceState::LinkDeviceState(QObject* parent)
    : PageState(parent)
    , m_services(LinkDeviceServices::current()) {
    // Both timers repeat and are only prepared here; startTask() starts them. Their callbacks hold
    // a bare `this`, which works because the state owns the timers.
    m_pollTimer = m_services.timers->create();
    m_pollTimer->setSingleShot(false);
    m_pollTimer->setCallback([this] { checkInbox(); });
    m_tickTimer = m_services.timers->create();
    m_tickTimer->setSingleShot(false);
    m_tickTimer->setCallback([this] { tick(); });
}

LinkDeviceState::~LinkDeviceState() = default;

void LinkDeviceState::setPollInterval(int ms) {
    // Zero, negative and unchanged values are ignored without a signal.
    if (ms <= 0 || ms == m_pollInterval)
        return;
    m_pollInterval = ms;
    // A running timer is started again with the new period; an idle one picks it up in
    // startTask(), which reads m_pollInterval.
    if (m_pollTimer->isActive())
        m_pollTimer->start(std::chrono::milliseconds(m_pollInterval));
    Q_EMIT pollIntervalChanged();
}

QString LinkDeviceState::remaining() const {
    if (!m_code)
        return {};
    // Worked out from the clock at every call, so the text moves only because tick() emits
    // changed(). An expiry 545000 ms ahead is 545 s and reads "9:05".
    return remainingText(m_code->expiresAt.toMSecsSinceEpoch() - m_services.clock->nowMs());
}

QString LinkDeviceState::expiryLine() const {
    if (!m_code)
        return {};
    return QStringLiteral("Caduca en ") + remaining() +
           QStringLiteral(" · se renueva automáticamente");
}

// Dropping m_client does not cut off a request in flight: the coroutines hold their own shared
// pointer to it. It does make retry(), checkInbox() and newCodeTask() return at once from here on.
void LinkDeviceState::onClosed() {
    m_pollTimer->stop();
    m_tickTimer->stop();
    m_client.reset();
}

void LinkDeviceState::snack(const QString& text) const {
    if (!closed())
        Snackbar::instance().show(text);
}

// ---- Start and code ----

void LinkDeviceState::start() {
    if (m_started || closed())
        return;
    // Set once and not cleared again, so a second call from the page does nothing.
    m_started = true;
    launch(startTask(), kStartWhat);
}

QCoro::Task<> LinkDeviceState::startTask() {
    auto guard = this->guard();
    std::unique_ptr<LinkingService> made = co_await LinkDevicePage::createForApp();
    if (!guard)
        co_return;
    // Stored only after the guard test: when the page has closed meanwhile, `made` destroys the
    // new client on return.
    m_client = std::move(made);
    Q_EMIT changed();
    co_await newCodeTask();
    // Without this test, a page closed during the first code request would have its timers started
    // after onClosed() had stopped them.
    if (!guard)
        co_return;
    // The first poll comes one period after the first code request, however it ended.
    m_pollTimer->start(std::chrono::milliseconds(m_pollInterval));
    m_tickTimer->start(std::chrono::seconds(1));
}

void LinkDeviceState::retry() {
    // Before startTask() has stored the client there is nothing to ask, and a request already
    // running makes another one needless.
    if (!m_client || m_loading || closed())
        return;
    launch(newCodeTask(), kCodeWhat);
}

QCoro::Task<> LinkDeviceState::newCodeTask() {
    Client client = m_client;
    if (!client || m_loading || closed())
        co_return;
    // A plain object pointer and not the page guard: m_loading has to be cleared even when the
    // page has closed, as long as the object itself still lives.
    QPointer<LinkDeviceState> self(this);
    m_loading = true;
    m_errorText.clear();
    Q_EMIT changed();
    std::optional<PairingCode> code;
    QString failure;
    try {
        code = co_await client->newPairingCode();
    } catch (const LinkingException& e) {
        failure = e.message();
    } catch (...) {
        // A refusing secure store, say: the same error view, or the spinner would stay.
        failure = lumivo::errorText(std::current_exception());
        AppLogger::error(kCodeFailedLine, LogError(failure), kChannel);
    }
    if (!self)
        co_return;
    m_loading = false;
    // A failed request leaves the previous code in place beside the error text. If that code has
    // expired, tick() asks again on its next run; if there was none, only retry() asks again.
    if (code)
        m_code = std::move(code);
    else
        m_errorText = failure;
    if (!closed())
        Q_EMIT changed();
}

void LinkDeviceState::tick() {
    if (closed())
        return;
    // The comparison is strict: with an expiry at 600000 ms, a tick at 600000 only repaints "0:00"
    // and the one at 601000 requests a new code. While a request runs, m_loading keeps later ticks
    // from starting a second.
    if (m_code && !m_loading && m_services.clock->nowMs() > m_code->expiresAt.toMSecsSinceEpoch()) {
        launch(newCodeTask(), kCodeWhat);
        return;
    }
    // Makes the view read expiryLine again, which is how the countdown moves each second.
    Q_EMIT changed();
}

// ---- The inbox ----

void LinkDeviceState::checkInbox() {
    // A timer run that falls into a running poll is dropped, not queued; the next period tries
    // again.
    if (m_busy || !m_client || closed())
        return;
    launch(checkInboxTask(), kPollWhat);
}

QCoro::Task<> LinkDeviceState::checkInboxTask() {
    Client client = m_client;
    if (m_busy || !client || closed())
        co_return;
    QPointer<LinkDeviceState> self(this);
    // Set before the first wait and held for the whole round, questions included, so no second
    // poll can fetch the same items while the user is still deciding.
    m_busy = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<> round = inboxRound(client);
        co_await std::move(round);
    } catch (const LinkingException& e) {
        // What was not answered yet comes again with a later poll.
        AppLogger::info(kPollEndedLine + QStringLiteral(": ") + e.toString(), kChannel);
    } catch (...) {
        // Kept and rethrown at the end, so that m_busy is cleared first; otherwise one failure
        // would block every later poll.
        failure = std::current_exception();
    }
    // Cleared on a closed page too; only a destroyed object is left alone.
    if (self) {
        m_busy = false;
        if (!closed())
            Q_EMIT changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> LinkDeviceState::inboxRound(Client client) {
    auto guard = this->guard();
    std::optional<InboxPoll> received;
    try {
        received = co_await client->poll();
    } catch (const LinkingException&) {
        // Passed on ahead of the broader handler below, so that checkInboxTask() sees it and ends
        // the round with its own log line.
        throw;
    } catch (const std::exception& e) {
        // A refusing secure store, say: the code's error view tells the user already,
        // and the next poll tries again.
        AppLogger::warn(kPollFailedLine, LogError(e), kChannel);
    }
    if (!guard || !received)
        co_return;
    // The coroutine owns the poll, so the references in both loops stay valid across their waits.
    const InboxPoll poll = std::move(*received);
    // Held weakly because a question can stay open for long; the steps below test it again after
    // their waits.
    QPointer<CatalogService> catalog = &m_services.catalog();
    for (const PendingWebSession& session : poll.sessions) {
        QCoro::Task<> summary = sendSummary(client, catalog, session);
        co_await std::move(summary);
        if (!guard)
            co_return;
    }
    // The items run strictly one after the other, so two questions of one poll are never open
    // together. An exception from one item ends the round, and the rest wait for a later poll.
    for (const InboxItem& item : poll.items) {
        if (!guard)
            co_return;
        if (item.payload) {
            QCoro::Task<> handled = handle(client, catalog, item);
            co_await std::move(handled);
            continue;
        }
        // An item without a payload cannot be applied. It is acknowledged as failed, and the user
        // sees its own error text or, lacking one, the general line.
        QString result = kFailed;
        co_await client->ack(item.id, std::move(result));
        if (!guard)
            co_return;
        snack(item.error.value_or(kInvalidContent));
    }
}

QCoro::Task<> LinkDeviceState::sendSummary(Client client, QPointer<CatalogService> catalog,
                                           PendingWebSession session) {
    auto guard = this->guard();
    if (!catalog)
        co_return;
    // A copy of the rows, since the catalog may change while the references are awaited one by
    // one.
    const QList<Source> sources = catalog->repo().sources();
    QList<DeviceListSummary> lists;
    for (const Source& source : sources) {
        const QString ref = co_await client->refFor(source.id);
        if (!guard)
            co_return;
        lists.append(summaryOf(source, ref));
    }
    bool sent = true;
    try {
        // The client gets a copy because `lists` is still needed below. With no lists in the
        // catalog an empty summary is still sent, but the user is not told.
        QList<DeviceListSummary> summaries = lists;
        co_await client->sendSummary(std::move(session), std::move(summaries));
    } catch (const LinkingException& e) {
        // Answered already, or the web has gone: nothing to tell.
        if (e.code() != kAlreadySent && e.code() != kNotFound)
            throw;
        sent = false;
    }
    if (sent && guard && !lists.isEmpty())
        snack(summarySentMessage());
}

QCoro::Task<> LinkDeviceState::handle(Client client, QPointer<CatalogService> catalog,
                                      InboxItem item) {
    auto guard = this->guard();
    if (!catalog)
        co_return;
    const PairingPayload payload = *item.payload;
    Targets targets;
    // Replace and update name an existing list by reference, which the client turns into a local
    // id; an add names none, so `target` stays empty.
    if (payload.op != PairingOp::add) {
        QString ref = payload.ref.value_or(QString());
        const std::optional<qint64> id = co_await client->sourceIdForRef(std::move(ref));
        if (!guard || !catalog)
            co_return;
        if (id)
            targets.target = catalog->repo().source(*id);
        // Covers both an unknown reference and an id whose row has since been deleted.
        if (!targets.target) {
            QString result = kFailed;
            co_await client->ack(item.id, std::move(result));
            if (guard)
                snack(kTargetGone);
            co_return;
        }
    }
    // Add and replace can meet a list the device already has; an update works on its target alone,
    // so `same` stays empty.
    if (payload.op != PairingOp::update) {
        if (payload.kind == u"xtream") {
            QString server = payload.server.value_or(QString());
            QString user = payload.username.value_or(QString());
            targets.same = co_await catalog->findSameXtream(std::move(server), std::move(user));
        } else {
            QString url = payload.url.value_or(QString());
            targets.same = co_await catalog->findSameM3u(std::move(url));
        }
        if (!guard || !catalog)
            co_return;
    }
    // Settled without a question, as there is nothing to confirm. This outcome relies on `same`
    // being set, because its name goes into the message.
    if (changeOf(payload.op, targets) == Change::duplicate) {
        QString result = kFailed;
        co_await client->ack(item.id, std::move(result));
        if (guard)
            snack(duplicateReplaceMessage(targets.same->name));
        co_return;
    }
    // The message stays in the inbox when the page has gone meanwhile.
    if (!guard)
        co_return;
    PageState::Question question = questionFor(confirmationFor(payload, targets), payload);
    const bool yes = co_await confirm(std::move(question));
    // A page closed while the question waited acknowledges nothing.
    if (!guard)
        co_return;
    if (yes) {
        QCoro::Task<> applied = apply(client, catalog, item.id, payload, targets);
        co_await std::move(applied);
        co_return;
    }
    QString result = kRejectedResult;
    co_await client->ack(item.id, std::move(result));
    if (guard)
        snack(kRejected);
}

QCoro::Task<> LinkDeviceState::apply(Client client, QPointer<CatalogService> catalog,
                                     qint64 messageId, PairingPayload payload, Targets targets) {
    auto guard = this->guard();
    // Uses the same payload and targets that the question was built from, so what is applied
    // matches what the user confirmed.
    const Change what = changeOf(payload.op, targets);
    qint64 sourceId = 0;
    QString refused;
    try {
        QCoro::Task<qint64> work = change(client, catalog, payload, targets);
        sourceId = co_await std::move(work);
    } catch (const SourceException& e) {
        // Refused before anything changed: the header check, the account check, a
        // list the device has already.
        refused = e.message();
    }
    // Handled after the catch block because C++ does not allow co_await inside a handler.
    // Exceptions other than SourceException leave this method with the message unacknowledged.
    if (!refused.isEmpty()) {
        QString result = kFailed;
        co_await client->ack(messageId, std::move(result));
        if (guard)
            snack(kNotApplied + refused);
        co_return;
    }
    // No id means that change() found no catalog or that no list was made: nothing is acknowledged
    // or imported.
    if (sourceId <= 0)
        co_return;
    // The list is in the catalog whatever the server hears: it imports and the user is
    // told. An acknowledgement that did not arrive brings the message back later, and it
    // then meets the list it made.
    std::optional<LinkingException> ackFailure;
    try {
        QString result = kImported;
        co_await client->ack(messageId, std::move(result));
    } catch (const LinkingException& e) {
        AppLogger::warn(kAckFailedLine, LogError(e.toString()), kChannel);
        ackFailure = e;
    }
    // Comes before the guard test, so the import starts even when the page has closed during the
    // acknowledgement.
    startImport(catalog, sourceId);
    if (!guard)
        co_return;
    snack(appliedMessage(what));
    Q_EMIT leaveRequested();
    // Thrown last, once the user has been told and the page asked to leave. It ends the round, so
    // no further item is handled.
    if (ackFailure)
        throw *ackFailure;
}

QCoro::Task<qint64> LinkDeviceState::change(Client client, QPointer<CatalogService> catalog,
                                            PairingPayload payload, Targets targets) {
    if (!catalog)
        co_return 0;
    const Change what = changeOf(payload.op, targets);
    std::optional<QString> epgUrl = payload.epgUrl;
    QString name = payload.name;
    std::optional<QString> referer = payload.referer;
    std::optional<QString> userAgent = payload.userAgent;
    if (what == Change::update || what == Change::replaceInPlace || what == Change::addExisting) {
        // The reference points into this coroutine's own `targets`, so it outlives the wait below.
        // An update works on the named list, the other two cases on the one found to be the same.
        const Source& list = what == Change::update ? *targets.target : *targets.same;
        const qint64 id = list.id;
        std::optional<QString> password =
            what == Change::update ? updatePassword(payload, list) : payload.password;
        co_await catalog->replaceSource(id, std::move(epgUrl), std::move(name), std::move(password),
                                        std::move(referer), std::move(userAgent));
        // The list keeps its id in all three cases; apply() then starts the import for it.
        co_return id;
    }
    qint64 id = 0;
    if (payload.kind == u"xtream") {
        QString password = payload.password.value_or(QString());
        QString server = payload.server.value_or(QString());
        QString user = payload.username.value_or(QString());
        // The arguments are all QStrings, so the compiler will not notice a swap: name, password,
        // server, user.
        id = co_await catalog->addXtream(std::move(name), std::move(password), std::move(server),
                                         std::move(user));
    } else {
        QString url = payload.url.value_or(QString());
        id = co_await catalog->addM3u(std::move(epgUrl), std::move(name), std::move(referer),
                                      std::move(url), std::move(userAgent));
    }
    // Add ends here with the new id. Only a replacement by a different list goes on to move the
    // reference and delete the old one.
    if (what != Change::replaceOther || id <= 0 || !catalog)
        co_return id;
    // The web keeps its reference: it now names the new list, so its next update (or a
    // replay of this message) reaches it instead of the deleted one.
    QString ref = payload.ref.value_or(QString());
    co_await client->moveRef(std::move(ref), id);
    // The old list goes last: an exception from adding the new one or from moveRef() leaves it in
    // place.
    const qint64 old = targets.target->id;
    if (catalog)
        co_await catalog->deleteSource(old);
    co_return id;
}

} // namespace lumivo
