#include "api/xtream_service.h"

#include "api/json_body.h"
#include "api/json_values.h"
#include "core/app_logger.h"
#include "core/http_client.h"
#include "core/network_errors.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace lumivo {

namespace {

using Account = XtreamService::Account;
using Query = XtreamUrls::Query;

// Named here: GCC 12 cannot compile QStringLiteral inside a coroutine body.
const QString kChannel = QStringLiteral("Xtream");
const QString kAccountLabel = QStringLiteral("account");
const QString kUserInfo = QStringLiteral("user_info");
const QString kVodInfo = QStringLiteral("get_vod_info");
const QString kVodId = QStringLiteral("vod_id");
const QString kSeriesInfo = QStringLiteral("get_series_info");
const QString kSeriesId = QStringLiteral("series_id");
const QString kShortEpg = QStringLiteral("get_short_epg");
const QString kStreamId = QStringLiteral("stream_id");
const QString kEpgListings = QStringLiteral("epg_listings");

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

qsizetype firstNonBlank(const QByteArray& body) {
    qsizetype i = 0;
    while (i < body.size() && isBlank(body.at(i)))
        ++i;
    return i;
}

// The start of the body as text: all the HTML test looks at.
QString htmlProbe(const QByteArray& body) {
    return QString::fromUtf8(body.left(firstNonBlank(body) + 256));
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure& f) {
        return f.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// A JSON text of any top-level value; none for an empty (or blank) body.
QJsonValue decodeJson(const QByteArray& body) {
    const qsizetype start = firstNonBlank(body);
    if (start >= body.size())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    const char first = body.at(start);
    if (first == '{' || first == '[') {
        const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            throw FormatError(QStringLiteral("malformed JSON: ") + error.errorString());
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    // Qt reads only lists and maps at the top; a scalar is read as the one element of a list.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + body + ']', &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw FormatError(QStringLiteral("malformed JSON: ") + error.errorString());
    return doc.array().at(0);
}

// GET with our bounds, the body read whole, decoded as UTF-8 with repairs and checked
// for HTTP failures and web pages. Throws what the transport or the check throws.
QCoro::Task<QByteArray> fetchChecked(Account account, QUrl uri) {
    std::unique_ptr<QNetworkAccessManager> ownManager;
    std::optional<HttpClient> ownClient;
    HttpClient* client = account.client;
    if (!client) {
        ownManager = std::make_unique<QNetworkAccessManager>();
        client = &ownClient.emplace(ownManager.get());
    }
    QNetworkRequest request(uri);
    request.setRawHeader("Accept", "application/json");
    HttpLimits limits;
    limits.maxBytes = account.maxBytes;
    limits.timeout = account.timeout;
    HttpResponse response = co_await client->get(std::move(request), limits);
    QByteArray body = std::move(response.body);
    JsonBody::repairUtf8(body);
    if (auto failure = NetworkFailure::fromResponse(response.head, htmlProbe(body)))
        throw *failure;
    JsonBody::dropBom(body);
    co_return body;
}

[[noreturn]] void failCall(const QString& label, std::exception_ptr error) {
    const NetworkFailure failure = NetworkFailure::fromException(error);
    AppLogger::warn(QStringLiteral("Xtream ") + label + QStringLiteral(" falló: ") + failure.code(),
                    LogError(errorText(error)), kChannel);
    throw XtreamApiException::fromFailure(failure);
}

QCoro::Task<QJsonValue> fetchJson(Account account, QUrl uri, QString label) {
    try {
        const QByteArray body = co_await fetchChecked(account, std::move(uri));
        co_return decodeJson(body);
    } catch (...) {
        failCall(label, std::current_exception());
    }
}

[[noreturn]] void throwInvalidCredentials() {
    throw XtreamApiException::fromFailure(NetworkFailure(
        FailureKind::invalidCredentials, std::nullopt,
        QStringLiteral("Credenciales IPTV no válidas para este servidor."), FailureOwner::user));
}

[[noreturn]] void throwNotXtream() {
    throw XtreamApiException::fromFailure(
        NetworkFailure(FailureKind::invalidResponse, std::nullopt,
                       QStringLiteral("El servidor no responde como un servidor "
                                      "Xtream Codes."),
                       FailureOwner::provider));
}

bool authRefused(const QJsonObject& userInfo) {
    const std::optional<QString> auth = jsonText(userInfo.value(QStringLiteral("auth")));
    return auth == u"0" || auth == u"false";
}

// Providers answer a refused list request with their account object.
void throwIfAuthRejected(const QJsonValue& reply) {
    if (!reply.isObject())
        return;
    const QJsonValue userInfo = reply.toObject().value(QStringLiteral("user_info"));
    if (!userInfo.isObject())
        return;
    const QJsonObject info = userInfo.toObject();
    if (authRefused(info))
        throwInvalidCredentials();
    const std::optional<QString> status = jsonText(info.value(QStringLiteral("status")));
    if (status && status->toLower() != u"active")
        throw XtreamApiException::fromFailure(NetworkFailure(
            FailureKind::accountExpired, std::nullopt,
            QStringLiteral("La cuenta IPTV no está activa (caducada, desactivada o bloqueada). "
                           "Contacta con tu proveedor."),
            FailureOwner::provider));
    throwInvalidCredentials();
}

QUrl apiUri(const Account& account, const QString& action, const Query& extra = {}) {
    return XtreamUrls::playerApi(account.dns, account.user, account.pass, action, extra);
}

// The detail calls answer "nothing" instead of failing; the failure is logged all the same.
QCoro::Task<QJsonValue> fetchDetail(Account account, QString action, QString key, QString id) {
    Query extra; // no braced list here: GCC 12 miscompiles initializer lists in coroutines
    extra.append({std::move(key), std::move(id)});
    try {
        co_return co_await fetchJson(account, apiUri(account, action, extra), action);
    } catch (const XtreamApiException&) {
        co_return QJsonValue(QJsonValue::Undefined);
    }
}

QCoro::Task<QJsonArray> getList(Account account, QString action, Query extra = {}) {
    const QJsonValue reply = co_await fetchJson(account, apiUri(account, action, extra), action);
    if (reply.isArray())
        co_return reply.toArray();
    throwIfAuthRejected(reply);
    co_return QJsonArray();
}

[[noreturn]] void throwMalformedList() {
    throw FormatError(QStringLiteral("malformed JSON list"));
}

QByteArray emptyListBody() {
    QByteArray body("[]");
    JsonBody::ensurePadding(body);
    return body;
}

QCoro::Task<QByteArray> getListBody(Account account, QString action, Query extra) {
    QJsonValue reply;
    try {
        QByteArray body = co_await fetchChecked(account, apiUri(account, action, extra));
        const qsizetype start = firstNonBlank(body);
        if (start >= body.size())
            co_return emptyListBody();
        if (body.at(start) == '[') {
            JsonBody::ensurePadding(body);
            if (!JsonBody::isWellFormed(body))
                throwMalformedList();
            co_return body;
        }
        reply = decodeJson(body);
    } catch (...) {
        failCall(action, std::current_exception());
    }
    throwIfAuthRejected(reply);
    co_return emptyListBody();
}

QJsonArray newest(QJsonArray list, bool series) {
    std::vector<std::pair<qint64, QJsonValue>> entries;
    entries.reserve(size_t(list.size()));
    for (const QJsonValue& entry : std::as_const(list)) {
        const QJsonObject o = entry.toObject();
        QJsonValue stamp = o.value(QStringLiteral("added"));
        if (series) {
            const QJsonValue modified = o.value(QStringLiteral("last_modified"));
            if (!modified.isUndefined() && !modified.isNull())
                stamp = modified;
        }
        entries.emplace_back(XtreamService::timestampOf(stamp), entry);
    }
    const size_t keep = std::min(entries.size(), size_t(XtreamService::kLatestCount));
    std::partial_sort(entries.begin(), entries.begin() + std::ptrdiff_t(keep), entries.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray out;
    for (size_t i = 0; i < keep; ++i)
        out.append(entries[i].second);
    return out;
}

} // namespace

XtreamService::XtreamService(QString dns, QString user, QString pass,
                             std::chrono::milliseconds timeout, qint64 maxBytes, HttpClient* client)
    : m_account{std::move(dns), std::move(user), std::move(pass), timeout, maxBytes, client} {}

QCoro::Task<QJsonObject> XtreamService::getAccountInfo() const {
    const QJsonValue reply =
        co_await fetchJson(m_account, apiUri(m_account, QString()), kAccountLabel);
    const QJsonValue userInfo = reply.isObject() ? reply.toObject().value(kUserInfo) : QJsonValue();
    if (!userInfo.isObject())
        throwNotXtream();
    if (authRefused(userInfo.toObject()))
        throwInvalidCredentials();
    co_return reply.toObject();
}

QCoro::Task<QJsonArray> XtreamService::getLiveCategories() const {
    return getList(m_account, QStringLiteral("get_live_categories"));
}

QCoro::Task<QJsonArray> XtreamService::getVodCategories() const {
    return getList(m_account, QStringLiteral("get_vod_categories"));
}

QCoro::Task<QJsonArray> XtreamService::getSeriesCategories() const {
    return getList(m_account, QStringLiteral("get_series_categories"));
}

QCoro::Task<QJsonArray> XtreamService::getAllLiveStreams() const {
    return getList(m_account, QStringLiteral("get_live_streams"));
}

QCoro::Task<QJsonArray> XtreamService::getAllVodStreams() const {
    return getList(m_account, QStringLiteral("get_vod_streams"));
}

QCoro::Task<QJsonArray> XtreamService::getAllSeries() const {
    return getList(m_account, QStringLiteral("get_series"));
}

QCoro::Task<QJsonArray> XtreamService::getLiveStreams(const QString& categoryId) const {
    return getList(m_account, QStringLiteral("get_live_streams"),
                   {{QStringLiteral("category_id"), categoryId}});
}

QCoro::Task<QJsonArray> XtreamService::getMoviesByCategory(const QString& categoryId) const {
    return getList(m_account, QStringLiteral("get_vod_streams"),
                   {{QStringLiteral("category_id"), categoryId}});
}

QCoro::Task<QJsonArray> XtreamService::getSeriesByCategory(const QString& categoryId) const {
    return getList(m_account, QStringLiteral("get_series"),
                   {{QStringLiteral("category_id"), categoryId}});
}

QCoro::Task<QJsonArray> XtreamService::getLatestMovies() const {
    co_return newest(co_await getAllVodStreams(), false);
}

QCoro::Task<QJsonArray> XtreamService::getLatestSeries() const {
    co_return newest(co_await getAllSeries(), true);
}

QCoro::Task<QJsonObject> XtreamService::getMovieInfo(const QString& id) const {
    const QJsonValue reply = co_await fetchDetail(m_account, kVodInfo, kVodId, id);
    if (reply.isObject())
        co_return reply.toObject();
    if (reply.isArray() && !reply.toArray().isEmpty() && reply.toArray().first().isObject())
        co_return reply.toArray().first().toObject();
    co_return QJsonObject();
}

QCoro::Task<QJsonObject> XtreamService::getSeriesInfo(const QString& id) const {
    const QJsonValue reply = co_await fetchDetail(m_account, kSeriesInfo, kSeriesId, id);
    co_return reply.isObject() ? reply.toObject() : QJsonObject();
}

QCoro::Task<QJsonArray> XtreamService::getChannelEpg(const QString& streamId) const {
    const QJsonValue reply = co_await fetchDetail(m_account, kShortEpg, kStreamId, streamId);
    const QJsonValue listings =
        reply.isObject() ? reply.toObject().value(kEpgListings) : QJsonValue();
    co_return listings.isArray() ? listings.toArray() : QJsonArray();
}

QUrl XtreamService::xmltvUri() const {
    return XtreamUrls::xmltv(m_account.dns, m_account.user, m_account.pass);
}

QCoro::Task<QByteArray> XtreamService::getListBody(const QString& action,
                                                   const XtreamUrls::Query& extra) const {
    return lumivo::getListBody(m_account, action, extra);
}

QCoro::Task<QByteArray> XtreamService::getLiveCategoriesBody() const {
    return getListBody(QStringLiteral("get_live_categories"));
}

QCoro::Task<QByteArray> XtreamService::getVodCategoriesBody() const {
    return getListBody(QStringLiteral("get_vod_categories"));
}

QCoro::Task<QByteArray> XtreamService::getSeriesCategoriesBody() const {
    return getListBody(QStringLiteral("get_series_categories"));
}

QCoro::Task<QByteArray> XtreamService::getAllLiveStreamsBody() const {
    return getListBody(QStringLiteral("get_live_streams"));
}

QCoro::Task<QByteArray> XtreamService::getAllVodStreamsBody() const {
    return getListBody(QStringLiteral("get_vod_streams"));
}

QCoro::Task<QByteArray> XtreamService::getAllSeriesBody() const {
    return getListBody(QStringLiteral("get_series"));
}

qint64 XtreamService::timestampOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return v.toLongLong();
        const double d = value.toDouble();
        return std::isfinite(d) && std::abs(d) < 9.0e18 ? qint64(d) : 0;
    }
    const std::optional<QString> text = jsonText(value);
    if (!text)
        return 0;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace lumivo
