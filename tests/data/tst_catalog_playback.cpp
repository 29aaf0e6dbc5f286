#include "test_main.h"

#include "api/xtream_urls.h"
#include "data/catalog_playback.h"

using namespace lumivo;

Q_DECLARE_METATYPE(lumivo::Source)
Q_DECLARE_METATYPE(lumivo::CatalogItem)
Q_DECLARE_METATYPE(lumivo::HeaderMap)
Q_DECLARE_METATYPE(std::optional<lumivo::SourceSecret>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

Source xtreamList() {
    Source source;
    source.id = 3;
    source.kind = SourceKind::xtream;
    source.name = QStringLiteral("Proveedor");
    source.url = QStringLiteral("http://tv.example:8080");
    source.credentialKey = QStringLiteral("lumivo_src_0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    return source;
}

Source m3uList() {
    Source source;
    source.id = 4;
    source.kind = SourceKind::m3u;
    source.name = QStringLiteral("Lista");
    source.url = QStringLiteral("http://lists.example/get.php?username=***&password=***");
    return source;
}

CatalogItem item(ItemKind kind, const QString& extId,
                 std::optional<QString> streamUrl = std::nullopt,
                 std::optional<QString> containerExt = std::nullopt) {
    CatalogItem result;
    result.kind = kind;
    result.extId = extId;
    result.name = QStringLiteral("Item ") + extId;
    result.streamUrl = std::move(streamUrl);
    result.containerExt = std::move(containerExt);
    return result;
}

} // namespace

class TestCatalogPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void urlFor_data();
    void urlFor();
    void liveAddressFollowsExtensionSetting();
    void headersFor_data();
    void headersFor();
    void legacyCredentials();
};

void TestCatalogPlayback::cleanup() {
    XtreamUrls::setLiveExtension(QStringLiteral("ts"));
}

void TestCatalogPlayback::urlFor_data() {
    QTest::addColumn<Source>("source");
    QTest::addColumn<CatalogItem>("item");
    QTest::addColumn<std::optional<SourceSecret>>("secret");
    QTest::addColumn<std::optional<QString>>("expected");

    const std::optional<SourceSecret> none;
    const std::optional<SourceSecret> account = SourceSecret::xtream("ana", "s3cr3t");
    const QString movieUrl = QStringLiteral("http://cdn.example/movies/42.mkv");

    QTest::newRow("m3u movie without secret") << m3uList() << item(ItemKind::vod, "42", movieUrl)
                                              << none << std::optional<QString>(movieUrl);
    QTest::newRow("m3u ignores the secret")
        << m3uList() << item(ItemKind::live, "7", "http://cdn.example/7.ts")
        << std::optional<SourceSecret>(SourceSecret::m3u("http://other.example/list.m3u"))
        << std::optional<QString>("http://cdn.example/7.ts");
    QTest::newRow("m3u item without address")
        << m3uList() << item(ItemKind::live, "7") << none << std::optional<QString>();

    // Channels stored without the credentials of the list's own address get them back
    // from its secret, as the list has them now.
    const std::optional<SourceSecret> list = SourceSecret::m3u(
        "http://lists.example/get.php?username=ana&password=s3cr3t&token=t0k3n-1");
    const QString stored =
        QStringLiteral("http://cdn.example/live/{lumivo:q:username}/{lumivo:q:password}/7.ts"
                       "?token={lumivo:q:token}");
    QTest::newRow("m3u credentials put back")
        << m3uList() << item(ItemKind::live, "7", stored) << list
        << std::optional<QString>("http://cdn.example/live/ana/s3cr3t/7.ts?token=t0k3n-1");
    QTest::newRow("m3u credentials after the password changed")
        << m3uList() << item(ItemKind::live, "7", stored)
        << std::optional<SourceSecret>(SourceSecret::m3u(
               "http://lists.example/get.php?username=ana&password=n3w-pass&token=t0k3n-2"))
        << std::optional<QString>("http://cdn.example/live/ana/n3w-pass/7.ts?token=t0k3n-2");
    QTest::newRow("m3u credentials the secret no longer has")
        << m3uList() << item(ItemKind::live, "7", stored)
        << std::optional<SourceSecret>(
               SourceSecret::m3u("http://lists.example/get.php?username=ana&password=s3cr3t"))
        << std::optional<QString>();
    QTest::newRow("m3u credentials without a secret")
        << m3uList() << item(ItemKind::live, "7", stored) << none << std::optional<QString>();
    QTest::newRow("m3u escaped marker")
        << m3uList() << item(ItemKind::vod, "8", "http://cdn.example/{lumivo:}x}/8.mp4") << none
        << std::optional<QString>();
    QTest::newRow("m3u escaped marker with its secret")
        << m3uList() << item(ItemKind::vod, "8", "http://cdn.example/{lumivo:}x}/8.mp4") << list
        << std::optional<QString>("http://cdn.example/{lumivo:x}/8.mp4");

    QTest::newRow("xtream channel")
        << xtreamList() << item(ItemKind::live, "1001") << account
        << std::optional<QString>("http://tv.example:8080/live/ana/s3cr3t/1001.ts");
    QTest::newRow("xtream movie without extension")
        << xtreamList() << item(ItemKind::vod, "55") << account
        << std::optional<QString>("http://tv.example:8080/movie/ana/s3cr3t/55.mp4");
    QTest::newRow("xtream movie mkv")
        << xtreamList() << item(ItemKind::vod, "55", std::nullopt, "mkv") << account
        << std::optional<QString>("http://tv.example:8080/movie/ana/s3cr3t/55.mkv");
    QTest::newRow("xtream escapes credentials")
        << xtreamList() << item(ItemKind::live, "9")
        << std::optional<SourceSecret>(SourceSecret::xtream("a/b", "p w"))
        << std::optional<QString>("http://tv.example:8080/live/a%2Fb/p%20w/9.ts");
    QTest::newRow("xtream stored address is not used")
        << xtreamList() << item(ItemKind::live, "9", "http://elsewhere.example/9.ts") << account
        << std::optional<QString>("http://tv.example:8080/live/ana/s3cr3t/9.ts");
    QTest::newRow("xtream series")
        << xtreamList() << item(ItemKind::series, "300") << account << std::optional<QString>();
    QTest::newRow("xtream without secret")
        << xtreamList() << item(ItemKind::live, "1001") << none << std::optional<QString>();
    QTest::newRow("xtream secret without password")
        << xtreamList() << item(ItemKind::live, "1001")
        << std::optional<SourceSecret>(SourceSecret{std::nullopt, "ana", std::nullopt})
        << std::optional<QString>();
    QTest::newRow("xtream secret without user")
        << xtreamList() << item(ItemKind::vod, "55")
        << std::optional<SourceSecret>(SourceSecret{std::nullopt, std::nullopt, "s3cr3t"})
        << std::optional<QString>();
}

void TestCatalogPlayback::urlFor() {
    QFETCH(Source, source);
    QFETCH(CatalogItem, item);
    QFETCH(std::optional<SourceSecret>, secret);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(CatalogPlayback::urlFor(source, item, secret), expected);
}

void TestCatalogPlayback::liveAddressFollowsExtensionSetting() {
    XtreamUrls::setLiveExtension(QStringLiteral("m3u8"));
    QCOMPARE(CatalogPlayback::urlFor(xtreamList(), item(ItemKind::live, "1001"),
                                     SourceSecret::xtream("ana", "pw")),
             std::optional<QString>("http://tv.example:8080/live/ana/pw/1001.m3u8"));
    // Movies keep their own container.
    QCOMPARE(CatalogPlayback::urlFor(xtreamList(), item(ItemKind::vod, "55"),
                                     SourceSecret::xtream("ana", "pw")),
             std::optional<QString>("http://tv.example:8080/movie/ana/pw/55.mp4"));
}

void TestCatalogPlayback::headersFor_data() {
    QTest::addColumn<std::optional<QString>>("userAgent");
    QTest::addColumn<std::optional<QString>>("referer");
    QTest::addColumn<HeaderMap>("itemHeaders");
    QTest::addColumn<HeaderMap>("expected");

    const std::optional<QString> none;
    QTest::newRow("nothing anywhere") << none << none << HeaderMap{} << HeaderMap{};
    QTest::newRow("empty list values count as unset")
        << std::optional<QString>("") << std::optional<QString>("") << HeaderMap{} << HeaderMap{};
    QTest::newRow("list only") << std::optional<QString>("A") << std::optional<QString>("R")
                               << HeaderMap{} << HeaderMap{{"User-Agent", "A"}, {"Referer", "R"}};
    QTest::newRow("item replaces the list's user agent in place")
        << std::optional<QString>("A") << std::optional<QString>("R")
        << HeaderMap{{"User-Agent", "B"}} << HeaderMap{{"User-Agent", "B"}, {"Referer", "R"}};
    QTest::newRow("item adds its own after the list's")
        << std::optional<QString>("A") << none << HeaderMap{{"Referer", "R2"}, {"X-Token", "t"}}
        << HeaderMap{{"User-Agent", "A"}, {"Referer", "R2"}, {"X-Token", "t"}};
    QTest::newRow("item only") << none << none << HeaderMap{{"User-Agent", "KHTML, like Gecko"}}
                               << HeaderMap{{"User-Agent", "KHTML, like Gecko"}};
    QTest::newRow("names match in any case")
        << std::optional<QString>("A") << std::optional<QString>("R")
        << HeaderMap{{"user-agent", "B"}} << HeaderMap{{"user-agent", "B"}, {"Referer", "R"}};
}

void TestCatalogPlayback::headersFor() {
    QFETCH(std::optional<QString>, userAgent);
    QFETCH(std::optional<QString>, referer);
    QFETCH(HeaderMap, itemHeaders);
    QFETCH(HeaderMap, expected);
    Source source = m3uList();
    source.userAgent = userAgent;
    source.referer = referer;
    CatalogItem channel = item(ItemKind::live, "1", "http://cdn.example/1.ts");
    channel.headers = itemHeaders;
    QCOMPARE(CatalogPlayback::headersFor(source, channel), expected);
    // The list's own headers are a copy: the source is untouched.
    QCOMPARE(source.userAgent, userAgent);
}

void TestCatalogPlayback::legacyCredentials() {
    const QVariantMap map =
        CatalogPlayback::legacyCredentials(xtreamList(), SourceSecret::xtream("ana", "s3cr3t"));
    const QVariantMap expected{
        {"dns", "http://tv.example:8080"},
        {"user", "ana"},
        {"pass", "s3cr3t"},
        {"iptv_user", "ana"},
        {"iptv_pass", "s3cr3t"},
        {"original_dns", "http://tv.example:8080"},
        {"original_dns_list", "http://tv.example:8080"},
    };
    QCOMPARE(map, expected);
}

LUMIVO_TEST_MAIN(TestCatalogPlayback)
#include "tst_catalog_playback.moc"
