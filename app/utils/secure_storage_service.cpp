/*
 * Keeps secrets of any length in a size-limited backend, one operation at a time. The public
 * methods forward to free coroutines that hold the shared State; these check the key, wait for a
 * turn at the gate and run readLocked(), writeLocked() or removeLocked(), which handle the parts
 * and the manifest. Backend failures are logged and rethrown, whereas damaged contents are logged
 * and read as none. The gate is a plain flag and queue without a lock, so calls belong on one
 * thread.
 */
#include "utils/secure_storage_service.h"

#include "core/app_logger.h"
#include "utils/json_values.h"
#include "utils/secret_parts.h"
#include "utils/serial_gate.h"

namespace lumivo {

namespace parts = secret_parts;

// The base class is initialized first, so it reads message before the member initializer moves it
// away. what() carries no detail.
SecureStoreError::SecureStoreError(SecureStoreFailure kind, QString message, QString detail)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
    , m_detail(std::move(detail)) {}

QString SecureStoreError::toString() const {
    return m_detail.isEmpty() ? m_message : m_message + QStringLiteral(" (") + m_detail + u')';
}

// Shared by the service and its running coroutines, so a service can be destroyed while operations
// still wait. One gate serves all keys, so a slow operation on one key also holds up the others.
struct SecureStorageService::State {
    std::shared_ptr<SecretBackend> backend;
    qsizetype partLimit = parts::kWindowsCredentialLimit;
    SerialGate gate;
};

namespace {

using State = SecureStorageService::State;
using StatePtr = std::shared_ptr<State>;

void checkKey(const QString& key) {
    if (!parts::isValidKey(key))
        throw std::invalid_argument("secure store keys must be non-empty and free of '#'");
}

void logStoreFailure(const char* what, const SecureStoreError& error) {
    AppLogger::error(QString::fromLatin1(what), error.toString());
}

// Removes parts left behind by an older value. The new value is already in place, so a
// failure here only leaves unreachable entries and is not the caller's failure.
QCoro::Task<> dropParts(StatePtr state, QString key, parts::Manifest old) {
    for (int i = 0; i < old.count; ++i) {
        try {
            co_await state->backend->remove(parts::partKey(key, old.generation, i));
        } catch (const SecureStoreError& e) {
            AppLogger::warn(QStringLiteral("Could not remove an old part of a secure entry"), e);
            // Giving up at the first failure keeps a store that is down from being asked, and
            // logged, once per part.
            co_return;
        }
    }
}

// The functions ending in Locked expect the caller to hold the turn. They must not enter the gate
// themselves, or they would wait forever for the turn their own caller holds.
QCoro::Task<std::optional<QString>> readLocked(StatePtr state, QString key) {
    const std::optional<QString> stored = co_await state->backend->read(key);
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    if (!parts::looksLikeManifest(*stored))
        co_return stored;
    const auto manifest = parts::parseManifest(*stored);
    if (!manifest) {
        AppLogger::warn(
            QStringLiteral("A secure entry has a damaged part list; reading it as empty"));
        co_return std::nullopt;
    }
    QByteArray whole;
    whole.reserve(manifest->bytes);
    for (int i = 0; i < manifest->count; ++i) {
        const auto part =
            co_await state->backend->read(parts::partKey(key, manifest->generation, i));
        if (!part || part->isEmpty()) {
            AppLogger::warn(
                QStringLiteral("A secure entry misses one of its parts; reading it as empty"));
            co_return std::nullopt;
        }
        whole += part->toUtf8();
        // Already too long to match, so the remaining parts need not be fetched; the size check
        // after the loop rejects the value.
        if (whole.size() > manifest->bytes)
            break;
    }
    if (whole.size() != manifest->bytes) {
        AppLogger::warn(
            QStringLiteral("A secure entry's parts do not add up; reading it as empty"));
        co_return std::nullopt;
    }
    co_return QString::fromUtf8(whole);
}

QCoro::Task<> removeLocked(StatePtr state, QString key) {
    // The manifest must be read before the key goes, since it alone tells how many parts there are
    // and under which generation.
    const std::optional<QString> stored = co_await state->backend->read(key);
    // The key goes before its parts, so a failure in between leaves no manifest pointing at
    // missing parts.
    co_await state->backend->remove(key);
    if (stored)
        if (const auto old = parts::parseManifest(*stored))
            co_await dropParts(state, key, *old);
}

QCoro::Task<> writeLocked(StatePtr state, QString key, QString value) {
    const std::optional<QString> stored = co_await state->backend->read(key);
    const std::optional<parts::Manifest> old =
        stored ? parts::parseManifest(*stored) : std::nullopt;
    if (!parts::needsParts(value, state->partLimit)) {
        co_await state->backend->write(key, value);
    } else {
        // New parts go under a new generation and the manifest is switched last, so an
        // interrupted write leaves the older value whole.
        const QByteArray utf8 = value.toUtf8();
        // With a limit of 2560, 6000 ASCII bytes become pieces of 2560, 2560 and 880, and the
        // manifest records 3 parts and 6000 bytes.
        const QList<QByteArray> pieces = parts::split(utf8, state->partLimit);
        const quint32 generation = parts::nextGeneration(old ? old->generation : 0);
        for (int i = 0; i < pieces.size(); ++i)
            co_await state->backend->write(parts::partKey(key, generation, i),
                                           QString::fromUtf8(pieces[i]));
        co_await state->backend->write(
            key, parts::formatManifest({generation, int(pieces.size()), utf8.size()}));
    }
    // From here on nothing refers to the old parts. Their generation differs from the new one, so
    // none of the new parts is removed.
    if (old)
        co_await dropParts(state, key, *old);
}

QCoro::Task<> writeImpl(StatePtr state, QString key, QString value) {
    checkKey(key);
    // The turn points at the gate inside state. As a local it is destroyed before the parameters,
    // so the gate still exists when the turn is passed on, after success and after a throw alike.
    auto turn = co_await state->gate.enter();
    try {
        if (value.isEmpty())
            co_await removeLocked(state, key);
        else
            co_await writeLocked(state, key, value);
    } catch (const SecureStoreError& e) {
        if (value.isEmpty()) {
            logStoreFailure("Secure store: delete failed", e);
            throw;
        }
        logStoreFailure("Secure store: nothing was written", e);
        // Kind and detail pass through unchanged and only the user's message gains a sentence; the
        // log has the original error.
        throw SecureStoreError(
            e.kind(), e.message() + QStringLiteral(" No se ha guardado ningún dato secreto."),
            e.detail());
    }
}

QCoro::Task<> removeImpl(StatePtr state, QString key) {
    checkKey(key);
    auto turn = co_await state->gate.enter();
    try {
        co_await removeLocked(state, key);
    } catch (const SecureStoreError& e) {
        logStoreFailure("Secure store: delete failed", e);
        throw;
    }
}

QCoro::Task<std::optional<QString>> readImpl(StatePtr state, QString key) {
    checkKey(key);
    auto turn = co_await state->gate.enter();
    try {
        co_return co_await readLocked(state, key);
    } catch (const SecureStoreError& e) {
        logStoreFailure("Secure store: read failed", e);
        throw;
    }
}

QCoro::Task<std::optional<QVariantMap>> readJsonImpl(StatePtr state, QString key) {
    const std::optional<QString> text = co_await readImpl(state, key);
    if (!text)
        co_return std::nullopt;
    co_return json_values::decodeObject(*text);
}

} // namespace

SecureStorageService::SecureStorageService(Options options)
    : SecureStorageService(makeKeychainBackend(options.service), options.partLimit) {}

SecureStorageService::SecureStorageService(std::shared_ptr<SecretBackend> backend,
                                           qsizetype partLimit)
    : m_state(std::make_shared<State>()) {
    Q_ASSERT(backend);
    m_state->backend = std::move(backend);
    // The prefix, three numbers and two colons of a manifest that parses back take at most 15 + 10
    // + 10 + 18 + 2 = 55 characters, so a floor of 64 lets it fit in one entry.
    m_state->partLimit = std::max(partLimit, parts::kMinimumLimit);
}

SecureStorageService::~SecureStorageService() = default;

SecureStorageService& SecureStorageService::instance() {
    // Deliberately never destroyed: coroutines may still be finishing at exit.
    static auto* store = new SecureStorageService();
    return *store;
}

qsizetype SecureStorageService::partLimit() const {
    return m_state->partLimit;
}

QCoro::Task<> SecureStorageService::write(QString key, QString value) {
    return writeImpl(m_state, std::move(key), std::move(value));
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) {
    return readImpl(m_state, std::move(key));
}

QCoro::Task<> SecureStorageService::remove(QString key) {
    return removeImpl(m_state, std::move(key));
}

QCoro::Task<std::optional<QVariantMap>> SecureStorageService::readJson(QString key) {
    return readJsonImpl(m_state, std::move(key));
}

QCoro::Task<> SecureStorageService::writeJson(QString key, QVariantMap map) {
    return writeImpl(m_state, std::move(key), json_values::encodeObject(map));
}

} // namespace lumivo
