#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace lumivo::tools {

struct CatalogSize {
    int live = 200;
    int movies = 500;
    int series = 100;
    int liveCategories = 20;
    int vodCategories = 20;
    int seriesCategories = 10;
    int epgHours = 6;
    qint64 epgStart = 0; // Unix seconds of the first guide programme
    // Where the channels' logos are served ("http://127.0.0.1:N/logo"); empty: an address
    // that never answers.
    QString logoBase;
};

// Deterministic provider data: the same sizes give the same bytes. The list bodies are
// built once, before the server answers anything.
class ProviderCatalog {
public:
    explicit ProviderCatalog(const CatalogSize& size);

    [[nodiscard]] const CatalogSize& size() const { return m_size; }

    // Body of a list action ("get_live_streams" …), for all or for one category;
    // empty when the action is no list action.
    [[nodiscard]] QByteArray list(const QString& action, const QString& categoryId) const;
    [[nodiscard]] bool isListAction(const QString& action) const;

    [[nodiscard]] QByteArray vodInfo(const QString& vodId) const;
    [[nodiscard]] QByteArray seriesInfo(const QString& seriesId) const;
    [[nodiscard]] QByteArray shortEpg(const QString& streamId, int limit) const;
    [[nodiscard]] const QByteArray& xmltv() const { return m_xmltv; }

    // A small PNG logo of its own for the live channel `id`: a square of one colour.
    [[nodiscard]] static QByteArray logoPng(int id);

    // The name a stream of that kind and id has in the lists.
    [[nodiscard]] static QString liveName(int id);

private:
    void buildLive();
    void buildMovies();
    void buildSeries();
    void buildXmltv();

    CatalogSize m_size;
    QHash<QString, QByteArray> m_all;                        // action -> body
    QHash<QString, QHash<QString, QByteArray>> m_byCategory; // action -> category -> body
    QByteArray m_xmltv;
};

} // namespace lumivo::tools
