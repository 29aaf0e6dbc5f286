/*
 * Checks that the licence notices of the bundled libraries reach the registry once, in a fixed
 * order and with the expected texts, and that starting the remote controller has no visible effect
 * in this build. Notices are not stored by the tests but collected from LicenseRegistry on each
 * request, through collectors that registerNativeLicenses or a test has added. That registry is
 * shared static state, so init resets the native registration and the tests that need notices
 * register them again.
 */
#include "async_test.h"
#include "core/license_registry.h"
#include "core/native_licenses.h"
#include "core/remote_controller.h"
#include "test_main.h"

using namespace lumivo;

class TestNativeLicenses : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and also before each data row of nativeTexts, so every row starts with
    // a fresh registration.
    void init() { resetNativeLicensesForTests(); }
    void registeredOnce();
    void nativeTexts_data();
    void nativeTexts();
    void listenerStopsEarly();
    void remoteControllerStartsWithoutEffect();
};

namespace {
// Each call makes the registry ask its collectors again, which listenerStopsEarly uses to count
// requests.
QStringList packages() {
    QStringList out;
    for (const LicenseNotice& n : LicenseRegistry::notices())
        out << n.package;
    return out;
}
} // namespace

void TestNativeLicenses::registeredOnce() {
    QVERIFY(LicenseRegistry::notices().empty());
    registerNativeLicenses();
    // The second call must add nothing; otherwise the ten names below would come out twice.
    registerNativeLicenses();
    const QStringList expected{"mpv (libmpv)", "FFmpeg", "SQLite",     "ANGLE",     "Qt",
                               "libsodium",    "QCoro",  "qtkeychain", "SQLiteCpp", "simdjson"};
    QCOMPARE(packages(), expected);
    // Asking again lists the same notices again, not more.
    QCOMPARE(packages(), expected);
    for (const LicenseNotice& n : LicenseRegistry::notices())
        QVERIFY2(!n.text.trimmed().isEmpty(), qPrintable(n.package));
}

void TestNativeLicenses::nativeTexts_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("paragraphStarts");
    QTest::newRow("mpv") << "mpv (libmpv)"
                         << QStringList{"mpv se distribuye bajo GNU Lesser General Public License, "
                                        "versión 2.1 o posterior (compilación con -Dgpl=false).",
                                        "Lumivo enlaza libmpv de forma dinámica (libmpv-2.dll en "
                                        "Windows): puede sustituirse por otra versión compatible.",
                                        "Código fuente de mpv: https://"};
    QTest::newRow("ffmpeg") << "FFmpeg"
                            << QStringList{
                                   "FFmpeg n6.0, incluido en libmpv, se distribuye bajo GNU "
                                   "Lesser General Public License, versión 3 o posterior.",
                                   "Código fuente: https://"};
    QTest::newRow("sqlite") << "SQLite" << QStringList{"SQLite es de dominio público. https://"};
    QTest::newRow("angle") << "ANGLE"
                           << QStringList{"ANGLE (Windows) se distribuye bajo licencia BSD de 3 "
                                          "cláusulas. https://"};
}

void TestNativeLicenses::nativeTexts() {
    QFETCH(QString, package);
    QFETCH(QStringList, paragraphStarts);
    registerNativeLicenses();
    // Stays empty if the package is not listed. Splitting an empty text still gives one empty
    // paragraph, so even the one-paragraph SQLite row fails, at startsWith.
    QString text;
    for (const LicenseNotice& n : LicenseRegistry::notices())
        if (n.package == package)
            text = n.text;
    const QStringList paragraphs = text.split("\n\n");
    QCOMPARE(paragraphs.size(), paragraphStarts.size());
    for (int i = 0; i < paragraphs.size(); ++i)
        QVERIFY2(paragraphs[i].startsWith(paragraphStarts[i]), qPrintable(paragraphs[i]));
    // The last paragraph has two lines joined by a single newline, which the split at blank lines
    // keeps together, so the second line is checked here.
    if (package == "mpv (libmpv)") {
        const QStringList lines = paragraphs.last().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith("Compilación usada en Windows: https://"));
        QVERIFY(lines[1].endsWith(" (versión 2023-09-24)."));
    }
    if (package == "FFmpeg") {
        const QStringList lines = paragraphs.last().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], "FFmpeg incluye a su vez bibliotecas con sus propias licencias (por "
                           "ejemplo dav1d, libjxl, libvpl); la configuración exacta está en la "
                           "compilación indicada para mpv.");
    }
}

void TestNativeLicenses::listenerStopsEarly() {
    registerNativeLicenses();
    int laterCollectorAsked = 0;
    // Added after the native notices, so it is asked after them. The counter shows whether it was
    // asked at all, which the list of names could not tell.
    LicenseRegistry::addCollector([&](const LicenseRegistry::Listener& listener) {
        ++laterCollectorAsked;
        listener({"Other", "text"});
    });
    QStringList seen;
    LicenseRegistry::collect([&](const LicenseNotice& n) {
        seen << n.package;
        // After the first notice the size is 1, and 1 < 2 asks for more; after the second, 2 < 2
        // is false and ends the collection.
        return seen.size() < 2;
    });
    QCOMPARE(seen, (QStringList{"mpv (libmpv)", "FFmpeg"}));
    QCOMPARE(laterCollectorAsked, 0);
    // Ten native notices and "Other" make 11. This full listing is also the first time the added
    // collector is asked, hence the count of 1 below.
    QCOMPARE(packages().size(), 11);
    QCOMPARE(laterCollectorAsked, 1);
}

void TestNativeLicenses::remoteControllerStartsWithoutEffect() {
    // The expectations below are for a build with the lab flag off, so this is confirmed first.
    QVERIFY(!BuildFlags::lab);
    const QList<QObject*> before = QCoreApplication::instance()->findChildren<QObject*>();
    for (int i = 0; i < 2; ++i) {
        auto task = RemoteController::start();
        // Has to be checked before the await, which would also accept a task that finishes later.
        QVERIFY(task.isReady()); // completes at once, nothing to wait for
        test::await(std::move(task));
    }
    // findChildren searches all levels by default, so an object left anywhere below the
    // application by either start would change the list.
    QCOMPARE(QCoreApplication::instance()->findChildren<QObject*>(), before);
}

LUMIVO_TEST_MAIN(TestNativeLicenses)
#include "tst_native_licenses.moc"
