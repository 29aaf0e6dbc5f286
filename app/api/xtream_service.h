#pragma once

#include "api/xtream_api_exception.h"
#include "api/xtream_list.h"
#include "api/xtream_urls.h"
#include "core/clock.h"
#include "core/http_client.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivo {

class HttpClient;

// Limits of whole Xtream calls, on top of the time-out of each wait: a server that drips
// its reply a byte at a time stays within every gap.
struct XtreamCallLimits {
    // A small call: the account check, category lists, details, the short guide.
    std::chrono::milliseconds call{30000};
    // Stream lists; none: long enough for the size cap over a slow link (slowLinkLimit
    // of http_client.h).
    std::optional<std::chrono::milliseconds> list;
    // Every call ends as a time-out when its reply crawls (imports); none: off.
    std::optional<LowSpeedLimit> lowSpeed;
    // The timers of all these; null: real ones on the calling thread.
    TimerSource* timers = nullptr;
    // Runs the closure it is given once, on another thread: where list replies are
    // checked and indexed and the newest entries looked for. None: on the calling
    // thread (a worker's own). A screen's UI thread hands its lists over: a whole list
    // may be as large as the size cap.
    using Dispatch = std::function<void(std::function<void()>)>;
    Dispatch listWork;
    // The application's thread pool.
    [[nodiscard]] static Dispatch threadPool();
};

// The client of one Xtream Codes account: player_api.php actions with a time-out (the
// wait for the reply head and for each following piece of the body), a limit on each
// whole call and a cap on the reply size. Failed calls throw XtreamApiException, except
// the three detail calls, which answer empty. Every call copies what it needs, so a call
// may outlive the object; a shared client must outlive the calls that use it.
class XtreamService {
public:
    // Screens, detail pages and the account check.
    static constexpr std::chrono::milliseconds kScreenTimeout{20000};
    static constexpr qint64 kScreenMaxBytes = 268'435'456;
    // Whole-account imports.
    static constexpr std::chrono::milliseconds kImportTimeout{60000};
    static constexpr qint64 kImportMaxBytes = 209'715'200;
    // How many entries getLatestMovies and getLatestSeries keep.
    static constexpr int kLatestCount = 15;
    using CallLimits = XtreamCallLimits;

    XtreamService(QString dns, QString user, QString pass,
                  std::chrono::milliseconds timeout = kScreenTimeout,
                  qint64 maxBytes = kScreenMaxBytes, HttpClient* client = nullptr,
                  CallLimits limits = {});

    [[nodiscard]] const QString& dns() const { return m_account.dns; }
    [[nodiscard]] const QString& user() const { return m_account.user; }
    [[nodiscard]] const QString& pass() const { return m_account.pass; }
    [[nodiscard]] std::chrono::milliseconds timeout() const { return m_account.timeout; }
    [[nodiscard]] qint64 maxBytes() const { return m_account.maxBytes; }

    // The reply of player_api.php without an action; refused credentials and replies that
    // are no account object throw.
    [[nodiscard]] QCoro::Task<QJsonObject> getAccountInfo() const;

    // Lists come as XtreamList: the reply's text with each element decoded on demand, so
    // a whole movie list costs about its own size.
    [[nodiscard]] QCoro::Task<XtreamList> getLiveCategories() const;
    [[nodiscard]] QCoro::Task<XtreamList> getVodCategories() const;
    [[nodiscard]] QCoro::Task<XtreamList> getSeriesCategories() const;
    [[nodiscard]] QCoro::Task<XtreamList> getAllLiveStreams() const;
    [[nodiscard]] QCoro::Task<XtreamList> getAllVodStreams() const;
    [[nodiscard]] QCoro::Task<XtreamList> getAllSeries() const;
    [[nodiscard]] QCoro::Task<XtreamList> getLiveStreams(const QString& categoryId) const;
    [[nodiscard]] QCoro::Task<XtreamList> getMoviesByCategory(const QString& categoryId) const;
    [[nodiscard]] QCoro::Task<XtreamList> getSeriesByCategory(const QString& categoryId) const;
    // The newest entries of the whole movie (series) list, decoded.
    [[nodiscard]] QCoro::Task<QJsonArray> getLatestMovies() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getLatestSeries() const;

    // Never fail: an empty map or list stands for "nothing to show".
    [[nodiscard]] QCoro::Task<QJsonObject> getMovieInfo(const QString& id) const;
    [[nodiscard]] QCoro::Task<QJsonObject> getSeriesInfo(const QString& id) const;
    [[nodiscard]] QCoro::Task<QJsonArray> getChannelEpg(const QString& streamId) const;

    // The account's XMLTV guide address.
    [[nodiscard]] QUrl xmltvUri() const;

    // The same list actions for the catalog import, as checked reply bodies instead of
    // decoded trees: a well-formed JSON array in valid UTF-8 (malformed sequences
    // replaced), padded for simdjson (JsonBody::view). A reply that is not a list is
    // checked for a refused account exactly as the decoded calls do, and otherwise
    // becomes "[]".
    [[nodiscard]] QCoro::Task<QByteArray> getListBody(const QString& action,
                                                      const XtreamUrls::Query& extra = {}) const;
    [[nodiscard]] QCoro::Task<QByteArray> getLiveCategoriesBody() const;
    [[nodiscard]] QCoro::Task<QByteArray> getVodCategoriesBody() const;
    [[nodiscard]] QCoro::Task<QByteArray> getSeriesCategoriesBody() const;
    [[nodiscard]] QCoro::Task<QByteArray> getAllLiveStreamsBody() const;
    [[nodiscard]] QCoro::Task<QByteArray> getAllVodStreamsBody() const;
    [[nodiscard]] QCoro::Task<QByteArray> getAllSeriesBody() const;

    // Time stamp of a list entry: integers as they are, other numbers truncated, texts
    // parsed as decimal integers, 0 otherwise.
    [[nodiscard]] static qint64 timestampOf(const QJsonValue& value);

    struct Account {
        QString dns;
        QString user;
        QString pass;
        std::chrono::milliseconds timeout;
        qint64 maxBytes;
        HttpClient* client;
        CallLimits limits;
    };

private:
    Account m_account;
};

} // namespace lumivo
