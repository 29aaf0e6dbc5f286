/*
 * Checks how PreferencesStore turns the text of an INI file into strings, integers, booleans and
 * lists, and that what it writes reads back unchanged. The conversion test feeds it lines written
 * by hand, so parsing is tested apart from the store's own writing; the round trip goes through
 * the setters and then parses the resulting file anew. The tests share one temporary folder, so
 * each needs file names of its own.
 */
#include "test_main.h"

#include "utils/preferences_store.h"

#include <QFile>
#include <QTemporaryDir>

using namespace lumivo;

namespace {

// A store over an INI file with exactly `body` in it, read afresh (QSettings shares
// what it read within the process, so every call gets a file of its own).
PreferencesStore storeWith(QTemporaryDir& dir, const QByteArray& body) {
    // Counts over all calls in the process, giving p1.ini, p2.ini and so on, so no two fixtures
    // share a path.
    static int n = 0;
    const QString path = dir.filePath(QStringLiteral("p%1.ini").arg(++n));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    f.write("[General]\n" + body + "\n");
    return PreferencesStore(path);
}

// The same contents, parsed again from the file as the next start would.
PreferencesStore reopened(QTemporaryDir& dir, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read store");
    QByteArray body = f.readAll();
    // storeWith() puts its own [General] line on top, so the one from the file has to go first.
    body.replace("[General]\n", "");
    return storeWith(dir, body);
}

} // namespace

class TestPreferencesStore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the _data slot by the name of its test, so the two must be renamed together.
    void conversions_data();
    void conversions();
    void roundTripThroughTheFile();
    void removeAndContains();
    void unwritableStoreFails();

private:
    QTemporaryDir m_dir;
};

void TestPreferencesStore::conversions_data() {
    QTest::addColumn<QByteArray>("line");
    // In these columns an empty optional means "no value of this type", which is not the same as
    // an empty text or an empty list.
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<std::optional<qint64>>("number");
    QTest::addColumn<std::optional<bool>>("flag");
    QTest::addColumn<std::optional<QStringList>>("list");
    using T = std::optional<QString>;
    using N = std::optional<qint64>;
    using B = std::optional<bool>;
    using L = std::optional<QStringList>;
    QTest::newRow("integer") << QByteArray("k=32") << T(u"32"_qs) << N(32) << B()
                             << L(QStringList{u"32"_qs});
    QTest::newRow("negative") << QByteArray("k=-7") << T(u"-7"_qs) << N(-7) << B()
                              << L(QStringList{u"-7"_qs});
    QTest::newRow("fraction") << QByteArray("k=32.5") << T(u"32.5"_qs) << N() << B()
                              << L(QStringList{u"32.5"_qs});
    QTest::newRow("word") << QByteArray("k=abc") << T(u"abc"_qs) << N() << B()
                          << L(QStringList{u"abc"_qs});
    QTest::newRow("true") << QByteArray("k=true") << T(u"true"_qs) << N() << B(true)
                          << L(QStringList{u"true"_qs});
    QTest::newRow("FALSE") << QByteArray("k=FALSE") << T(u"FALSE"_qs) << N() << B(false)
                           << L(QStringList{u"FALSE"_qs});
    // QSettings writes an invalid QVariant as @Invalid(). The store has to read it as a list
    // without items, but as no text.
    QTest::newRow("empty list") << QByteArray("k=@Invalid()") << T() << N() << B()
                                << L(QStringList{});
    QTest::newRow("quoted text with comma")
        << QByteArray("k=\"a,b\"") << T(u"a,b"_qs) << N() << B() << L(QStringList{u"a,b"_qs});
    // QSettings splits at bare commas and drops the blank, so the list has two items and the text
    // is joined again as "a,b". In the quoted row above, the comma stays inside a single item.
    QTest::newRow("bare commas") << QByteArray("k=a, b") << T(u"a,b"_qs) << N() << B()
                                 << L(QStringList{u"a"_qs, u"b"_qs});
    // A key with nothing after the sign still exists: it gives an empty text and a list of one
    // empty item, where the absent key below gives nothing.
    QTest::newRow("empty") << QByteArray("k=") << T(u""_qs) << N() << B() << L(QStringList{u""_qs});
    QTest::newRow("absent") << QByteArray("other=1") << T() << N() << B() << L();
}

void TestPreferencesStore::conversions() {
    QFETCH(QByteArray, line);
    QFETCH(std::optional<QString>, text);
    QFETCH(std::optional<qint64>, number);
    QFETCH(std::optional<bool>, flag);
    QFETCH(std::optional<QStringList>, list);
    const PreferencesStore store = storeWith(m_dir, line);
    QCOMPARE(store.string(u"k"_qs), text);
    QCOMPARE(store.integer(u"k"_qs), number);
    QCOMPARE(store.boolean(u"k"_qs), flag);
    QCOMPARE(store.stringList(u"k"_qs), list);
}

void TestPreferencesStore::roundTripThroughTheFile() {
    const QString path = m_dir.filePath(u"roundtrip.ini"_qs);
    PreferencesStore store(path);
    // Commas, quotes, backslashes and characters outside ASCII all need escaping or encoding in an
    // INI file, so each must survive the trip.
    const QStringList records{u"{\"stream_id\":1,\"name\":\"La 1, HD\"}"_qs,
                              u"{\"name\":\"\\\"quoted\\\" \\\\ back\",\"logo\":\"@x\"}"_qs,
                              u"{\"name\":\"Ñandú 📺\"}"_qs};
    store.setStringList(u"list"_qs, records);
    // A single item with a comma in it must not come back as two, and the empty list below must
    // not come back as an absent key.
    store.setStringList(u"one"_qs, {u"{\"a\":1,\"b\":2}"_qs});
    store.setStringList(u"none"_qs, {});
    store.setString(u"json"_qs, u"{\"k\":{\"p\":1,\"d\":2}}"_qs);
    // Has to return as text, although the same characters standing bare in the file mean "no
    // text", as the "empty list" row shows.
    store.setString(u"at"_qs, u"@Invalid()"_qs);
    store.setInteger(u"mb"_qs, 64);
    store.setBoolean(u"flag"_qs, true);

    // The first pass asks the live store, the second a fresh parse of its file, where a mistake in
    // the writing would show.
    for (const PreferencesStore& s : {store, reopened(m_dir, path)}) {
        QCOMPARE(s.stringList(u"list"_qs), std::optional<QStringList>(records));
        QCOMPARE(s.stringList(u"one"_qs),
                 std::optional<QStringList>(QStringList{u"{\"a\":1,\"b\":2}"_qs}));
        QCOMPARE(s.stringList(u"none"_qs), std::optional<QStringList>(QStringList{}));
        QCOMPARE(s.string(u"json"_qs), std::optional<QString>(u"{\"k\":{\"p\":1,\"d\":2}}"_qs));
        QCOMPARE(s.string(u"at"_qs), std::optional<QString>(u"@Invalid()"_qs));
        QCOMPARE(s.integer(u"mb"_qs), std::optional<qint64>(64));
        QCOMPARE(s.boolean(u"flag"_qs), std::optional<bool>(true));
    }
}

void TestPreferencesStore::removeAndContains() {
    PreferencesStore store(m_dir.filePath(u"remove.ini"_qs));
    store.setString(u"a"_qs, u"1"_qs);
    QVERIFY(store.contains(u"a"_qs));
    store.remove(u"a"_qs);
    store.remove(u"never-there"_qs);
    QVERIFY(!store.contains(u"a"_qs));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, store.remove(QString()));
}

void TestPreferencesStore::unwritableStoreFails() {
    // The folder of the file is a plain file: nothing can be written there.
    QFile blocker(m_dir.filePath(u"blocker"_qs));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Construction must not throw; the error has to come from the setter itself, so a setter may
    // not put off its write and return as if it had worked.
    PreferencesStore store(m_dir.filePath(u"blocker/prefs.ini"_qs));
    QVERIFY_THROWS_EXCEPTION(PreferencesError, store.setString(u"k"_qs, u"v"_qs));
}

LUMIVO_TEST_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
