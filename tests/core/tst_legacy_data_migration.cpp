/*
 * Checks the one-time copy of a user's data from an earlier folder to the new one, using real
 * files. Most tests call migrateLegacyData through run, with two paths below a fresh temporary
 * directory and a clock they control; the last ones use the folders derived from supportFolder. A
 * marker file in the earlier folder records that the matter is settled, either by a full copy or
 * because the new folder already had a catalogue, and makes later runs stop at once. A failed copy
 * must leave no marker, so that the next start tries again.
 */
#include "async_test.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "test_main.h"

#include "core/legacy_data_migration.h"
#include "core/support_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Makes missing parent folders first, so a test can name a nested path directly. Existing content
// is replaced, because WriteOnly truncates the file.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Every file below `root`, as relative paths, sorted.
QStringList tree(const QString& root) {
    QStringList out;
    // Hidden files must be asked for, or ".hidden" would be left out. Only files are listed, so an
    // empty folder needs a check of its own.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order; sorting makes the list comparable with a fixed one.
    out.sort();
    return out;
}

// Waits for the task to end and lets its exception through, which failedCopyLeavesNoMarker depends
// on.
LegacyMigration run(const QString& legacy, const QString& fresh, const Clock& clock) {
    return await(migrateLegacyData(legacy, fresh, clock));
}

} // namespace

class TestLegacyDataMigration : public QObject {
    Q_OBJECT

private slots:
    void init();
    void noEarlierFolder();
    void copiesEverythingOnce();
    void existingCatalogBlocksCopy();
    void copyReplacesSameName();
    void failedCopyLeavesNoMarker();
    void legacyFolderBesideSupportFolder();
    void startUpCopyIsLogged();
    void startUpNeverFails();

private:
    // Held by pointer so that init can replace it; destroying the previous object removes its
    // folder with all that the last test wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_legacy;
    QString m_fresh;
    ManualClock m_clock;
};

void TestLegacyDataMigration::init() {
    // Qt Test calls init before each test. Only paths are built here: neither folder exists until
    // a test writes into it, which noEarlierFolder relies on.
    m_dir = std::make_unique<QTemporaryDir>();
    m_legacy = m_dir->filePath("Roaming/com.example/Lumivo");
    m_fresh = m_dir->filePath("Roaming/Lumivo/Lumivo");
}

void TestLegacyDataMigration::noEarlierFolder() {
    LogCapture log;
    // Having no earlier data is an ordinary outcome, so it must leave no folder, no marker and no
    // log line behind.
    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::noLegacyData);
    QVERIFY(!QFileInfo::exists(m_fresh));
    QVERIFY(!QFileInfo::exists(m_legacy));
    QVERIFY(log.lines().isEmpty());
}

void TestLegacyDataMigration::copiesEverythingOnce() {
    writeFile(m_legacy + "/lumivo_catalog.db", "catalog");
    writeFile(m_legacy + "/shared_preferences.json", "{}");
    writeFile(m_legacy + "/cache/images/a.png", "png");
    writeFile(m_legacy + "/.hidden", "h");
    QDir().mkpath(m_legacy + "/empty");
    // Building the instant from local time gives the same stamp in the marker whatever time zone
    // the test runs in. The 654 ms show that milliseconds are kept.
    m_clock.set(
        QDateTime(QDate(2026, 3, 10), QTime(9, 8, 7, 654), Qt::LocalTime).toMSecsSinceEpoch());

    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::migrated);
    // The list also shows that the marker goes into the earlier folder only and is not among the
    // new files.
    QCOMPARE(tree(m_fresh), QStringList({".hidden", "cache/images/a.png", "lumivo_catalog.db",
                                         "shared_preferences.json"}));
    QVERIFY(QFileInfo(m_fresh + "/empty").isDir());
    QCOMPARE(readFile(m_fresh + "/cache/images/a.png"), QByteArray("png"));
    // The copies are the user's only, whatever the earlier files allowed.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask drops the owner's bits and keeps those of group and others, so the result is empty
    // only when none of these is set. A folder is checked as well as files.
    for (const QString& name : {QStringLiteral("/lumivo_catalog.db"), QStringLiteral("/cache"),
                                QStringLiteral("/cache/images/a.png")})
        QCOMPARE(QFile::permissions(m_fresh + name) & others, QFileDevice::Permissions());
    QCOMPARE(QString::fromUtf8(readFile(m_legacy + "/.migrado_a_Lumivo")),
             "Datos copiados a " + QDir::toNativeSeparators(m_fresh) +
                 " el 2026-03-10T09:08:07.654.\nEsta carpeta puede borrarse cuando se "
                 "compruebe que Lumivo funciona.\n");
    // The earlier folder keeps everything.
    QCOMPARE(readFile(m_legacy + "/lumivo_catalog.db"), QByteArray("catalog"));

    // A second start touches nothing.
    writeFile(m_fresh + "/lumivo_catalog.db", "newer");
    // Deleting one copied file shows that a second run does not fill gaps: the marker decides, not
    // a comparison of the two folders.
    QFile::remove(m_fresh + "/shared_preferences.json");
    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::alreadyDone);
    QCOMPARE(readFile(m_fresh + "/lumivo_catalog.db"), QByteArray("newer"));
    QVERIFY(!QFileInfo::exists(m_fresh + "/shared_preferences.json"));
}

void TestLegacyDataMigration::existingCatalogBlocksCopy() {
    writeFile(m_legacy + "/lumivo_catalog.db", "old");
    writeFile(m_legacy + "/other.txt", "o");
    writeFile(m_fresh + "/lumivo_catalog.db", "new");
    // The catalogue blocks the whole copy, not just its own file: other.txt has no counterpart in
    // the new folder and still stays behind, so old and new data are not mixed.
    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::newDataPresent);
    QCOMPARE(tree(m_fresh), QStringList({"lumivo_catalog.db"}));
    QCOMPARE(readFile(m_fresh + "/lumivo_catalog.db"), QByteArray("new"));
    QCOMPARE(QString::fromUtf8(readFile(m_legacy + "/.migrado_a_Lumivo")),
             QStringLiteral("No migrado: la carpeta nueva ya tenía catálogo.\n"));
    // The new catalogue is still there, yet the result is now alreadyDone, so the marker takes
    // precedence over the catalogue check.
    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::alreadyDone);
}

void TestLegacyDataMigration::copyReplacesSameName() {
    writeFile(m_legacy + "/settings.json", "from the earlier version");
    writeFile(m_fresh + "/settings.json", "left over from a failed attempt");
    writeFile(m_fresh + "/mine.txt", "kept");
    // Files in the new folder do not block the copy as long as no catalogue is among them. Equal
    // names are overwritten, and files found only there survive.
    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::migrated);
    QCOMPARE(readFile(m_fresh + "/settings.json"), QByteArray("from the earlier version"));
    QCOMPARE(readFile(m_fresh + "/mine.txt"), QByteArray("kept"));
}

void TestLegacyDataMigration::failedCopyLeavesNoMarker() {
    writeFile(m_legacy + "/data/file.bin", "x");
    // The new folder's "data" is a file, so the subfolder cannot be made.
    writeFile(m_fresh + "/data", "in the way");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, run(m_legacy, m_fresh, m_clock));
    QVERIFY(!QFileInfo::exists(m_legacy + "/.migrado_a_Lumivo"));
    // Once the obstacle is gone, the next start copies.
    QFile::remove(m_fresh + "/data");
    QCOMPARE(run(m_legacy, m_fresh, m_clock), LegacyMigration::migrated);
    QCOMPARE(readFile(m_fresh + "/data/file.bin"), QByteArray("x"));
}

void TestLegacyDataMigration::legacyFolderBesideSupportFolder() {
    const QString support = supportFolder();
    QVERIFY(support.endsWith("/Lumivo/Lumivo"));
    // Going up two levels leaves both Lumivo folders, so ".../Lumivo/Lumivo" gives
    // ".../com.example/Lumivo". cleanPath works on the text alone, so neither folder has to exist.
    QCOMPARE(legacyDataFolder(support), QDir::cleanPath(support + "/../../com.example/Lumivo"));
}

void TestLegacyDataMigration::startUpCopyIsLogged() {
    const QString support = supportFolder();
    const QString legacy = legacyDataFolder(support);
    // These folders are not temporary and are shared with startUpNeverFails. Leftovers must go
    // first, since an old marker or catalogue would stop the copy.
    QDir(support).removeRecursively();
    QDir(legacy).removeRecursively();
    writeFile(legacy + "/lumivo_catalog.db", "catalog");

    LogCapture log;
    await(migrateLegacyWindowsDataIfNeeded());
    QCOMPARE(readFile(support + "/lumivo_catalog.db"), QByteArray("catalog"));
    const QStringList lines =
        log.linesContaining("Datos de la versión anterior copiados a la carpeta nueva");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith("lumivo.Lumivo "));

    // Without clearing, the line of the first copy would still be captured and hide whether the
    // second start stays silent.
    log.clear();
    await(migrateLegacyWindowsDataIfNeeded());
    QVERIFY(log.lines().isEmpty());
    QDir(support).removeRecursively();
    QDir(legacy).removeRecursively();
}

void TestLegacyDataMigration::startUpNeverFails() {
    const QString support = supportFolder();
    const QString legacy = legacyDataFolder(support);
    QDir(support).removeRecursively();
    QDir(legacy).removeRecursively();
    writeFile(legacy + "/sub/file", "x");
    writeFile(support + "/sub", "in the way");

    LogCapture log;
    // The file "sub" stands where a folder is needed, the kind of obstacle that makes
    // migrateLegacyData throw. Here the await must return normally, and the failure shows only as
    // one log line.
    await(migrateLegacyWindowsDataIfNeeded());
    const QStringList lines =
        log.linesContaining("No se pudieron migrar los datos de la versión anterior");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith("lumivo.Lumivo "));
    QVERIFY(!QFileInfo::exists(legacy + "/.migrado_a_Lumivo"));
    QDir(support).removeRecursively();
    QDir(legacy).removeRecursively();
}

LUMIVO_TEST_MAIN(TestLegacyDataMigration)
#include "tst_legacy_data_migration.moc"
