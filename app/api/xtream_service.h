#pragma once

#include "api/xtream_api_exception.h"
#include "api/xtream_urls.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <QCoroTask>

#include <chrono>

namespace lumivo {

class HttpClient;

// The client of one Xtream Codes account: player_api.php actions with a time-out (the
// wait for the reply head and for each following piece of the body) and a cap on the
// reply size. Failed calls throw XtreamApiException, except the three detail calls,
// which answer empty. Every call copies what it needs, so a call may outlive the object;
// a shared client must outlive the calls that use it.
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

    XtreamService(QString dns, QString user, QString pass,
                  std::chrono::milliseconds timeout = kScreenTimeout,
                  qint64 maxBytes = kScreenMaxBytes, HttpClient* client = nullptr);

    [[nodiscard]] const QString& dns() const { return m_account.dns; }
    [[nodiscard]] const QString& user() const { return m_account.user; }
    [[nodiscard]] const QString& pass() const { return m_account.pass; }
    [[nodiscard]] std::chrono::milliseconds timeout() const { return m_account.timeout; }
    [[nodiscard]] qint64 maxBytes() const { return m_account.maxBytes; }

    // The reply of player_api.php without an action; refused credentials and replies that
    // are no account object throw.
    [[nodiscard]] QCoro::Task<QJsonObject> getAccountInfo() const;

    [[nodiscard]] QCoro::Task<QJsonArray> getLiveCategories() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getVodCategories() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getSeriesCategories() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getAllLiveStreams() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getAllVodStreams() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getAllSeries() const;
    [[nodiscard]] QCoro::Task<QJsonArray> getLiveStreams(const QString& categoryId) const;
    [[nodiscard]] QCoro::Task<QJsonArray> getMoviesByCategory(const QString& categoryId) const;
    [[nodiscard]] QCoro::Task<QJsonArray> getSeriesByCategory(const QString& categoryId) const;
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
    };

private:
    Account m_account;
};

} // namespace lumivo
