#include "api/xtream_service.h"

#include "api/json_body.h"
#include "api/json_tree.h"
#include "api/json_values.h"
#include "core/app_logger.h"
#include "core/background.h"
#include "core/http_client.h"
#include "core/network_errors.h"

#include <QNetworkAccessManager>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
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

bool isStreamList(const QString& action) {
    return action == u"get_live_streams" || action == u"get_vod_streams" || action == u"get_series";
}

// GET with our bounds, the body read whole, decoded as UTF-8 with repairs and checked
// for HTTP failures and web pages. Throws what the transport or the check throws.
// `wholeList` gives the call the long limit of a whole stream list.
QCoro::Task<QByteArray> fetchChecked(Account account, QUrl uri, bool wholeList) {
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
    limits.total = wholeList ? account.limits.list.value_or(slowLinkLimit(account.maxBytes))
                             : account.limits.call;
    limits.lowSpeed = account.limits.lowSpeed;
    limits.timers = account.limits.timers;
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
        QByteArray body = co_await fetchChecked(account, std::move(uri), false);
        co_return JsonTree::decode(body);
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

// Providers answer a refused list request with their account object; `userInfo` is
// its "user_info" member.
void throwIfAuthRejected(const QJsonValue& userInfo) {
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

simdjson::ondemand::parser& timestampParser() {
    thread_local simdjson::ondemand::parser parser;
    return parser;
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

[[noreturn]] void throwMalformedList() {
    throw FormatError(QStringLiteral("malformed JSON list"));
}

QByteArray emptyListBody() {
    QByteArray body("[]");
    JsonBody::ensurePadding(body);
    return body;
}

// The "user_info" member of a reply that is no list, decoded alone: a server may send
// a large object where a list was asked for, and only that member matters.
QJsonValue userInfoOf(QByteArray& body) {
    JsonBody::ensurePadding(body);
    if (!JsonBody::isWellFormed(body))
        throw FormatError(QStringLiteral("malformed JSON"));
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    simdjson::ondemand::object object;
    if (parser.iterate(JsonBody::view(body)).get(doc) || doc.get_object().get(object))
        return QJsonValue();
    QJsonValue userInfo;
    for (auto member : object) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) || field.unescaped_key().get(key))
            throw FormatError(QStringLiteral("malformed JSON"));
        // A repeated member: the last one wins, as for a decoded map.
        if (key == "user_info")
            userInfo = JsonTree::decode(field.value());
    }
    return userInfo;
}

// What a list reply turned into, or the "user_info" member of a reply that is no list.
template <typename T> struct ListReply {
    std::optional<T> value;
    QJsonValue userInfo;
};

// `work` where the account's list work runs (the calling thread when none is set).
template <typename T>
QCoro::Task<T> onListThread(XtreamCallLimits::Dispatch dispatch, std::function<T()> work) {
    if (!dispatch)
        co_return work();
    T result = co_await runElsewhere<T>(std::move(dispatch), std::move(work));
    co_return result;
}

// A list call: the reply checked as a JSON array ("[]" for an empty reply and for one that
// is no list and no refusal), then handed to `then`; both where the account's list work
// runs, so a whole list of up to the size cap never holds up the caller's thread.
template <typename T>
QCoro::Task<T> fetchList(Account account, QString action, Query extra,
                         std::function<T(QByteArray)> then) {
    QJsonValue userInfo;
    try {
        QByteArray body =
            co_await fetchChecked(account, apiUri(account, action, extra), isStreamList(action));
        std::function<ListReply<T>()> check = [body = std::move(body), then]() mutable {
            ListReply<T> reply;
            const qsizetype start = firstNonBlank(body);
            if (start >= body.size()) {
                reply.value.emplace(then(emptyListBody()));
            } else if (body.at(start) == '[') {
                JsonBody::ensurePadding(body);
                if (!JsonBody::isWellFormed(body))
                    throwMalformedList();
                reply.value.emplace(then(std::move(body)));
            } else {
                reply.userInfo = userInfoOf(body);
            }
            return reply;
        };
        ListReply<T> reply =
            co_await onListThread<ListReply<T>>(account.limits.listWork, std::move(check));
        if (reply.value) {
            T value = std::move(*reply.value);
            co_return value;
        }
        userInfo = reply.userInfo;
    } catch (...) {
        failCall(action, std::current_exception());
    }
    throwIfAuthRejected(userInfo);
    co_return then(emptyListBody());
}

QCoro::Task<QByteArray> fetchListBody(Account account, QString action, Query extra) {
    std::function<QByteArray(QByteArray)> asIs = [](QByteArray body) { return body; };
    QByteArray body = co_await fetchList<QByteArray>(std::move(account), std::move(action),
                                                     std::move(extra), std::move(asIs));
    co_return body;
}

QCoro::Task<XtreamList> getList(Account account, QString action, Query extra = {}) {
    std::function<XtreamList(QByteArray)> index = [](QByteArray body) {
        return XtreamList::fromArrayBody(std::move(body));
    };
    XtreamList list = co_await fetchList<XtreamList>(std::move(account), std::move(action),
                                                     std::move(extra), std::move(index));
    co_return list;
}

// The time stamps of the entries, read from the list's text without decoding them:
// "last_modified" (series) when present and not null, else "added".
std::vector<qint64> timestamps(const XtreamList& list, bool series) {
    std::vector<qint64> stamps;
    stamps.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArrayView raw = list.rawAt(i);
        qint64 added = 0;
        std::optional<qint64> modified;
        if (raw.startsWith('{')) {
            const size_t readable =
                size_t(list.body().constData() + list.body().size() - raw.data()) +
                simdjson::SIMDJSON_PADDING;
            simdjson::ondemand::parser& parser = timestampParser();
            simdjson::ondemand::document doc;
            simdjson::ondemand::object object;
            if (!parser
                     .iterate(
                         simdjson::padded_string_view(raw.data(), size_t(raw.size()), readable))
                     .get(doc) &&
                !doc.get_object().get(object)) {
                for (auto member : object) {
                    simdjson::ondemand::field field;
                    std::string_view key;
                    if (std::move(member).get(field) || field.unescaped_key().get(key))
                        break;
                    if (key == "added") {
                        added = XtreamService::timestampOf(JsonTree::decode(field.value()));
                    } else if (series && key == "last_modified") {
                        const QJsonValue value = JsonTree::decode(field.value());
                        if (value.isNull())
                            modified.reset();
                        else
                            modified = XtreamService::timestampOf(value);
                    }
                }
            }
        }
        stamps.push_back(modified.value_or(added));
    }
    return stamps;
}

QJsonArray newest(const XtreamList& list, bool series) {
    const std::vector<qint64> stamps = timestamps(list, series);
    std::vector<qsizetype> order(stamps.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    const size_t keep = std::min(order.size(), size_t(XtreamService::kLatestCount));
    std::partial_sort(
        order.begin(), order.begin() + std::ptrdiff_t(keep), order.end(),
        [&](qsizetype a, qsizetype b) { return stamps[size_t(a)] > stamps[size_t(b)]; });
    QJsonArray out;
    for (size_t i = 0; i < keep; ++i)
        out.append(list.at(order[i]));
    return out;
}

// The newest entries of a whole list, looked for where the list is indexed.
QCoro::Task<QJsonArray> latest(Account account, QString action, bool series) {
    std::function<QJsonArray(QByteArray)> scan = [series](QByteArray body) {
        return newest(XtreamList::fromArrayBody(std::move(body)), series);
    };
    QJsonArray entries = co_await fetchList<QJsonArray>(std::move(account), std::move(action),
                                                        Query(), std::move(scan));
    co_return entries;
}

} // namespace

XtreamCallLimits::Dispatch XtreamCallLimits::threadPool() {
    return [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
}

XtreamService::XtreamService(QString dns, QString user, QString pass,
                             std::chrono::milliseconds timeout, qint64 maxBytes, HttpClient* client,
                             CallLimits limits)
    : m_account{std::move(dns), std::move(user), std::move(pass), timeout,
                maxBytes,       client,          limits} {}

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

QCoro::Task<XtreamList> XtreamService::getLiveCategories() const {
    return getList(m_account, QStringLiteral("get_live_categories"));
}

QCoro::Task<XtreamList> XtreamService::getVodCategories() const {
    return getList(m_account, QStringLiteral("get_vod_categories"));
}

QCoro::Task<XtreamList> XtreamService::getSeriesCategories() const {
    return getList(m_account, QStringLiteral("get_series_categories"));
}

QCoro::Task<XtreamList> XtreamService::getAllLiveStreams() const {
    return getList(m_account, QStringLiteral("get_live_streams"));
}

QCoro::Task<XtreamList> XtreamService::getAllVodStreams() const {
    return getList(m_account, QStringLiteral("get_vod_streams"));
}

QCoro::Task<XtreamList> XtreamService::getAllSeries() const {
    return getList(m_account, QStringLiteral("get_series"));
}

QCoro::Task<XtreamList> XtreamService::getLiveStreams(const QString& categoryId) const {
    return getList(m_account, QStringLiteral("get_live_streams"),
                   {{QStringLiteral("category_id"), categoryId}});
}

QCoro::Task<XtreamList> XtreamService::getMoviesByCategory(const QString& categoryId) const {
    return getList(m_account, QStringLiteral("get_vod_streams"),
                   {{QStringLiteral("category_id"), categoryId}});
}

QCoro::Task<XtreamList> XtreamService::getSeriesByCategory(const QString& categoryId) const {
    return getList(m_account, QStringLiteral("get_series"),
                   {{QStringLiteral("category_id"), categoryId}});
}

QCoro::Task<QJsonArray> XtreamService::getLatestMovies() const {
    return latest(m_account, QStringLiteral("get_vod_streams"), false);
}

QCoro::Task<QJsonArray> XtreamService::getLatestSeries() const {
    return latest(m_account, QStringLiteral("get_series"), true);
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
    return fetchListBody(m_account, action, extra);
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
