/*
 * Tests secret storage on the platform keyring, where a value above a byte limit is cut into parts
 * and the entry under its key becomes a list describing them. Two tests exercise the cutting and
 * the list format alone. The others go through SecureStorageService, often looking at the same
 * entries a second way, through the fixture's raw access or a recording backend, to see what was
 * really stored or left behind. Together they pin down the rules a change must keep: nothing left
 * over after replacing or deleting, the older value intact after a failed write, calls on one key
 * in order, and damage read as no value.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "utils/secret_parts.h"
#include "utils/secure_storage_service.h"

#include <QJsonDocument>

using namespace lumivo;
using namespace lumivo::test;
namespace parts = lumivo::secret_parts;

namespace {

// The real keyring underneath, with a record of every entry written and a switch that
// makes the n-th write fail as a store failure would.
class RecordingBackend final : public SecretBackend {
public:
    explicit RecordingBackend(std::shared_ptr<SecretBackend> inner)
        : m_inner(std::move(inner)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        return m_inner->read(std::move(key));
    }
    // The key is recorded before the check, so a failing attempt counts too. With failAtWrite = 3,
    // two writes pass, and the third and all later ones throw until the switch is back at 0.
    QCoro::Task<> write(QString key, QString value) override {
        written.append(key);
        if (failAtWrite > 0 && written.size() >= failAtWrite)
            throw SecureStoreError(SecureStoreFailure::failed, QStringLiteral("fallo"),
                                   QStringLiteral("injected"));
        return m_inner->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return m_inner->remove(std::move(key)); }

    // Keys in the order of the attempts, repeats included. Its size is the write counter, so
    // clearing it restarts the count.
    QStringList written;
    qsizetype failAtWrite = 0;

private:
    std::shared_ptr<SecretBackend> m_inner;
};

// Puts a digit at every 97th place, so that lost or swapped parts change the text: longText(300)
// has 0, 1, 2 and 3 at places 0, 97, 194 and 291. With an ASCII fill the result is exactly `bytes`
// long.
QString longText(qsizetype bytes, QChar fill = u'x') {
    QString s;
    for (qsizetype i = 0; s.toUtf8().size() < bytes; ++i)
        s.append(i % 97 == 0 ? QChar(char16_t(u'0' + (i / 97) % 10)) : fill);
    return s;
}

// One unit is 10 bytes, and whole units are added, so the size is rounded up to a multiple of 10.
// At a limit of 64, six units fill 60 bytes, the next two characters reach 63, and the three-byte
// one would end at 66, so a piece has to stop at 63.
QString multibyteText(qsizetype bytes) {
    // 1-, 2-, 3- and 4-byte characters mixed, so cuts fall inside characters.
    const QString unit = QStringLiteral("a\u00e9\u20ac") + QString::fromUcs4(U"\U0001F4FA");
    QString s;
    while (s.toUtf8().size() < bytes)
        s += unit;
    return s;
}

} // namespace

class TestSecureStorageService : public QObject {
    Q_OBJECT

private slots:
    void splitKeepsCharactersWhole_data();
    void splitKeepsCharactersWhole();
    void manifestParsing_data();
    void manifestParsing();

    void roundTrip_data();
    void roundTrip();
    void emptyValueDeletes();
    void replacingLongAndShortValuesLeavesNoParts();
    void badJsonReadsAsNoneAndStays_data();
    void badJsonReadsAsNoneAndStays();
    void writeJsonRoundTrip();
    void writesToOneKeyKeepCallOrder();
    void interruptedWriteKeepsOlderValue();
    void damagedPartsReadAsNone();
    void keysNeverCollide();
    void keysWithSeparatorAreRefused();
    void namespacesAreSeparate();
};

void TestSecureStorageService::splitKeepsCharactersWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::newRow("ascii") << longText(1000) << 64;
    QTest::newRow("multibyte") << multibyteText(1000) << 64;
    // The limit of 7 falls inside the four-byte character, which takes up bytes 7 to 10 of each
    // unit.
    QTest::newRow("multibyte, odd limit") << multibyteText(500) << 7;
    QTest::newRow("exactly one part") << longText(64) << 64;
}

void TestSecureStorageService::splitKeepsCharactersWhole() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    const QByteArray utf8 = text.toUtf8();
    const QList<QByteArray> pieces = parts::split(utf8, limit);
    QByteArray joined;
    QString rejoined;
    // A piece cut inside a character would decode to replacement characters and so not encode back
    // to the same bytes. Joining both the bytes and the decoded texts shows that nothing is lost
    // at the seams.
    for (const QByteArray& piece : pieces) {
        QVERIFY(!piece.isEmpty());
        QVERIFY(piece.size() <= limit);
        // Every piece is valid text on its own.
        QCOMPARE(QString::fromUtf8(piece).toUtf8(), piece);
        joined += piece;
        rejoined += QString::fromUtf8(piece);
    }
    QCOMPARE(joined, utf8);
    QCOMPARE(rejoined, text);
}

void TestSecureStorageService::manifestParsing_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("valid");
    // The stored text holds version, generation, number of parts and number of bytes, in that
    // order after the prefix. The rows below each break one rule.
    QTest::newRow("made here") << parts::formatManifest({7, 3, 150}) << true;
    QTest::newRow("ordinary value") << QStringLiteral("{\"a\":1}") << false;
    QTest::newRow("no parts") << QStringLiteral("lumivo_parts:1:7:0:0") << false;
    QTest::newRow("generation 0") << QStringLiteral("lumivo_parts:1:0:2:10") << false;
    // Parts are never empty, so five of them cannot hold only four bytes.
    QTest::newRow("fewer bytes than parts") << QStringLiteral("lumivo_parts:1:1:5:4") << false;
    // Qt's own number parsing accepts a leading plus, so refusing it takes a stricter check than a
    // plain conversion.
    QTest::newRow("signed") << QStringLiteral("lumivo_parts:1:1:+2:10") << false;
    QTest::newRow("extra field") << QStringLiteral("lumivo_parts:1:1:2:10:3") << false;
    QTest::newRow("other version") << QStringLiteral("lumivo_parts:2:1:2:10") << false;
}

void TestSecureStorageService::manifestParsing() {
    QFETCH(QString, stored);
    QFETCH(bool, valid);
    QCOMPARE(parts::parseManifest(stored).has_value(), valid);
    // The numbers are those of the one valid row; another valid row would need an expected
    // manifest of its own.
    if (valid)
        QCOMPARE(*parts::parseManifest(stored), (parts::Manifest{7, 3, 150}));
}

void TestSecureStorageService::roundTrip_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("inParts");
    QTest::newRow("short") << QStringLiteral("token-123") << 64 << false;
    // The limit is inclusive: 64 bytes still fit into one entry, while 65 in the next row need
    // parts.
    QTest::newRow("exactly the limit") << longText(64) << 64 << false;
    QTest::newRow("one byte over") << longText(65) << 64 << true;
    QTest::newRow("4 KB at a small limit") << longText(4096) << 512 << true;
    QTest::newRow("5 KB multibyte at a small limit") << multibyteText(5000) << 700 << true;
    QTest::newRow("5 KB at the default limit") << longText(5 * 1024) << 2560 << true;
    // Only 20 bytes long, but it would itself parse as a part list. It must be stored in parts
    // despite its size, or reading would go looking for parts that do not exist.
    QTest::newRow("looks like a part list") << QStringLiteral("lumivo_parts:1:1:1:1") << 64 << true;
}

void TestSecureStorageService::roundTrip() {
    QFETCH(QString, value);
    QFETCH(int, limit);
    QFETCH(bool, inParts);
    SecureStoreFixture fx(limit);
    const QString key = QStringLiteral("lumivo_session_v1");
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await fx.store().write(key, value);
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>(value));

        // Raw access goes around the service and shows the entry as stored: either the value
        // itself or the list of its parts.
        const auto entry = co_await fx.raw().read(key);
        CO_VERIFY(entry.has_value());
        const auto manifest = parts::parseManifest(*entry);
        CO_COMPARE(manifest.has_value(), inParts);
        if (manifest) {
            // Counted in UTF-8 bytes, not in QString units: multibyteText(5000) has 2500 units but
            // 5000 bytes.
            CO_COMPARE(manifest->bytes, value.toUtf8().size());
            for (int i = 0; i < manifest->count; ++i) {
                const auto part =
                    co_await fx.raw().read(parts::partKey(key, manifest->generation, i));
                CO_VERIFY(part.has_value());
                CO_VERIFY(part->toUtf8().size() <= limit);
            }
        } else {
            CO_COMPARE(*entry, value);
        }

        // The manifest was read before this point because it goes away with the entry, and the
        // loop below needs its generation and count to name the parts that must be gone.
        co_await fx.store().remove(key);
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>());
        if (manifest)
            for (int i = 0; i < manifest->count; ++i)
                CO_COMPARE(co_await fx.raw().read(parts::partKey(key, manifest->generation, i)),
                           std::optional<QString>());
    }));
}

void TestSecureStorageService::emptyValueDeletes() {
    SecureStoreFixture fx(64);
    const QString key = QStringLiteral("k");
    const QVariantMap record{{QStringLiteral("a"), longText(500)}};
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await fx.store().writeJson(key, record);
        // Writing an empty value is a deletion, and it has to take the parts of the long record
        // with it.
        co_await fx.store().write(key, QString());
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>());
        CO_COMPARE(co_await fx.store().readJson(key), std::optional<QVariantMap>());
        // Relies on the first write to a fresh key using generation 1. If the numbering changes,
        // this key must change too, or the check looks at an entry that was never there.
        CO_COMPARE(co_await fx.raw().read(parts::partKey(key, 1, 0)), std::optional<QString>());
        // Deleting what is not there is no error.
        co_await fx.store().write(key, QString());
        co_await fx.store().remove(key);
    }));
}

void TestSecureStorageService::replacingLongAndShortValuesLeavesNoParts() {
    SecureStoreFixture fx;
    // The recorder learns the key of every part as it is written, so the check at the end needs no
    // knowledge of how generations are numbered.
    auto recording = std::make_shared<RecordingBackend>(fx.backend());
    SecureStorageService store(recording, 128);
    const QString key = QStringLiteral("lumivo_link_refs");
    // At 128 bytes these values go from parts to a single entry, back to parts, from many parts to
    // fewer (700 bytes need at least six, 200 at least two) and to a single entry again.
    const QStringList values{longText(300), QStringLiteral("short"), longText(700, u'y'),
                             longText(200, u'z'), QStringLiteral("again short")};
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        for (const QString& v : values) {
            co_await store.write(key, v);
            CO_COMPARE(co_await store.read(key), std::optional<QString>(v));
        }
        // Only the key itself holds anything now.
        for (const QString& written : recording->written)
            if (written != key)
                CO_COMPARE(co_await recording->read(written), std::optional<QString>());
    }));
}

void TestSecureStorageService::badJsonReadsAsNoneAndStays_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("array") << QStringLiteral("[1,2]");
    QTest::newRow("not JSON") << QStringLiteral("{not json");
    QTest::newRow("number") << QStringLiteral("42");
    // More than 3000 bytes at a limit of 1024, so the text has to be put together from parts
    // before it can turn out not to be an object.
    QTest::newRow("long array") << (QStringLiteral("[\"") + longText(3000) + QStringLiteral("\"]"));
}

void TestSecureStorageService::badJsonReadsAsNoneAndStays() {
    QFETCH(QString, stored);
    SecureStoreFixture fx(1024);
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await fx.store().write(QStringLiteral("k"), stored);
        // readJson() gives no value for anything but a JSON object, yet must not delete it: the
        // plain read below still returns the exact text.
        CO_COMPARE(co_await fx.store().readJson(QStringLiteral("k")), std::optional<QVariantMap>());
        CO_COMPARE(co_await fx.store().read(QStringLiteral("k")), std::optional<QString>(stored));
    }));
}

void TestSecureStorageService::writeJsonRoundTrip() {
    SecureStoreFixture fx(1024);
    const QVariantMap map{{QStringLiteral("token"), QStringLiteral("abc")},
                          {QStringLiteral("count"), 3},
                          {QStringLiteral("flag"), true},
                          {QStringLiteral("hosts"),
                           QVariantList{QStringLiteral("http://a"), QStringLiteral("http://b")}},
                          {QStringLiteral("big"), multibyteText(4500)}};
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await fx.store().writeJson(QStringLiteral("k"), map);
        const auto read = co_await fx.store().readJson(QStringLiteral("k"));
        CO_VERIFY(read.has_value());
        // Compared as JSON because a number may come back from parsing in another QVariant type
        // than the int put in.
        CO_COMPARE(QJsonDocument::fromVariant(*read), QJsonDocument::fromVariant(map));
    }));
}

void TestSecureStorageService::writesToOneKeyKeepCallOrder() {
    SecureStoreFixture fx(128);
    const QString key = QStringLiteral("lumivo_secure_device_id");
    // Issued together; long values take many platform jobs each, short ones one.
    const QStringList values{longText(400, u'a'), QStringLiteral("b"), longText(300, u'c'),
                             QString(),           longText(500, u'e'), QStringLiteral("f"),
                             longText(600, u'g')};
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so all writes are under way before the
        // first is awaited. The empty value among them is a deletion that has to keep its place in
        // the order as well.
        std::vector<QCoro::Task<>> writes;
        for (const QString& v : values)
            writes.push_back(fx.store().write(key, v));
        // Issued between the seventh write and the last one, so it may see neither an earlier
        // value nor "last".
        auto reading = fx.store().read(key);
        writes.push_back(fx.store().write(key, QStringLiteral("last")));
        for (auto& w : writes)
            co_await std::move(w);
        // The read issued after the seventh write sees exactly that write.
        CO_COMPARE(co_await std::move(reading), std::optional<QString>(values.last()));
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>(QStringLiteral("last")));
    }));
}

void TestSecureStorageService::interruptedWriteKeepsOlderValue() {
    SecureStoreFixture fx;
    auto recording = std::make_shared<RecordingBackend>(fx.backend());
    SecureStorageService store(recording, 64);
    const QString key = QStringLiteral("lumivo_src_00112233445566778899aabbccddeeff");
    const QString older = longText(400, u'o');
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await store.write(key, older);
        // Restarts the count, since storing the older value has already recorded a write for each
        // of its entries.
        recording->written.clear();
        // 600 bytes at a limit of 64 need at least ten parts, so the third write comes before the
        // new value is complete. The older one can only survive if new parts never overwrite old
        // ones and the entry under the key is replaced after them.
        recording->failAtWrite = 3; // two parts of the new value are in, then the store fails
        bool failed = false;
        try {
            co_await store.write(key, longText(600, u'n'));
        } catch (const SecureStoreError& e) {
            failed = true;
            CO_COMPARE(e.kind(), SecureStoreFailure::failed);
        }
        CO_VERIFY(failed);
        // Without this the next write would be the fourth attempt and fail as well.
        recording->failAtWrite = 0;
        CO_COMPARE(co_await store.read(key), std::optional<QString>(older));
        // The next write still works and replaces it.
        co_await store.write(key, QStringLiteral("new"));
        CO_COMPARE(co_await store.read(key), std::optional<QString>(QStringLiteral("new")));
    }));
}

void TestSecureStorageService::damagedPartsReadAsNone() {
    SecureStoreFixture fx(64);
    const QString key = QStringLiteral("k");
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await fx.store().write(key, longText(300));
        const auto manifest = parts::parseManifest(*(co_await fx.raw().read(key)));
        CO_VERIFY(manifest.has_value());
        // Parts count from 0, and 300 bytes at 64 make at least five, so this takes one out of the
        // middle. The value must then read as none, not as a text with a gap.
        co_await fx.raw().remove(parts::partKey(key, manifest->generation, 2));
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>());
        // A damaged entry can still be replaced and deleted.
        co_await fx.store().write(key, longText(200));
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>(longText(200)));
        // Has the prefix of a part list but does not parse as one. It must read as no value
        // instead of being handed out as ordinary text, and removing it must work without a usable
        // list.
        co_await fx.raw().write(key, QStringLiteral("lumivo_parts:1:x"));
        CO_COMPARE(co_await fx.store().read(key), std::optional<QString>());
        co_await fx.store().remove(key);
        CO_COMPARE(co_await fx.raw().read(key), std::optional<QString>());
    }));
}

void TestSecureStorageService::keysNeverCollide() {
    SecureStoreFixture fx(128);
    // Keys that share a prefix with each other, as list secrets and stores do.
    const QStringList keys{QStringLiteral("lumivo_src_0123456789abcdef0123456789abcdef"),
                           QStringLiteral("lumivo_src_0123456789abcdef0123456789abcde0"),
                           QStringLiteral("lumivo_src_0123456789abcdef0123456789abcdef1"),
                           QStringLiteral("lumivo_src_"), QStringLiteral("lumivo_session_v1")};
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        // Every value is above 128 bytes, so each key owns parts, and each has its own length and
        // letter, so a mix-up between keys would show.
        for (int i = 0; i < keys.size(); ++i)
            co_await fx.store().write(keys[i], longText(300 + 50 * i, QChar(u'a' + i)));
        co_await fx.store().remove(keys[0]);
        CO_COMPARE(co_await fx.store().read(keys[0]), std::optional<QString>());
        for (int i = 1; i < keys.size(); ++i)
            CO_COMPARE(co_await fx.store().read(keys[i]),
                       std::optional<QString>(longText(300 + 50 * i, QChar(u'a' + i))));
    }));
}

void TestSecureStorageService::keysWithSeparatorAreRefused() {
    SecureStoreFixture fx(64);
    // A key with the separator in it could be mistaken for a part of the value under "k". The
    // empty key is refused in the same way, by reading and removing as well as by writing.
    for (const QString& key : {QStringLiteral("k#1.0"), QString()}) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 await(fx.store().write(key, QStringLiteral("v"))));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(fx.store().read(key)));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, await(fx.store().remove(key)));
    }
}

void TestSecureStorageService::namespacesAreSeparate() {
    // Two fixtures at once, each with a namespace of its own: the same key in b neither shows the
    // value from a nor deletes it.
    SecureStoreFixture a(64);
    SecureStoreFixture b(64);
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        co_await a.store().write(QStringLiteral("k"), QStringLiteral("from a"));
        CO_COMPARE(co_await b.store().read(QStringLiteral("k")), std::optional<QString>());
        co_await b.store().remove(QStringLiteral("k"));
        CO_COMPARE(co_await a.store().read(QStringLiteral("k")),
                   std::optional<QString>(QStringLiteral("from a")));
    }));
}

LUMIVO_TEST_MAIN(TestSecureStorageService)
#include "tst_secure_storage_service.moc"
