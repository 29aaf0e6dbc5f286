#include "test_main.h"

#include "screens/lists/library_cards.h"
#include "screens/lists/list_forms.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace lumivo;

Q_DECLARE_METATYPE(lumivo::LibraryCardInput)

namespace {

QDateTime local(int day, int month, int year, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

LibraryCardInput input(SourceKind kind = SourceKind::xtream) {
    LibraryCardInput in;
    in.source.id = 7;
    in.source.kind = kind;
    in.source.name = QStringLiteral("Mi lista");
    in.source.url = kind == SourceKind::m3u
                        ? QStringLiteral("http://a.example/get.php?password=***")
                        : QStringLiteral("http://srv.example:8080");
    return in;
}

LibraryCard cardWith(qint64 id, const QString& name) {
    LibraryCard card;
    card.id = id;
    card.name = name;
    return card;
}

} // namespace

// What a list's card says, from its row, refresh status, counts and guide; the rows of
// the card model follow the lists in place.
class TestLibraryCards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusLine_data();
    void statusLine();
    void chips_data();
    void chips();
    void subtitleByKind();
    void modelFollowsListsInPlace();
    void addFormOpensEmptyAndKeepsBothSets();
    void editFormWritesTrimmedFields();
};

void TestLibraryCards::statusLine_data() {
    QTest::addColumn<LibraryCardInput>("in");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("red");
    QTest::addColumn<bool>("refreshing");

    LibraryCardInput never = input();
    QTest::newRow("never refreshed") << never << "Nunca actualizada" << false << false;

    LibraryCardInput done = input();
    done.source.lastRefreshAt = local(5, 3, 2024, 9, 7);
    done.source.lastStatus = QStringLiteral("ok");
    QTest::newRow("refreshed before this run")
        << done << "Actualizada 05/03/2024 09:07" << false << false;

    LibraryCardInput oldError = done;
    oldError.source.lastStatus = QStringLiteral("error");
    oldError.source.lastError = QStringLiteral("Sin conexión");
    QTest::newRow("failed before this run, red until refreshed")
        << oldError << "Último error: Sin conexión" << true << false;

    LibraryCardInput running = oldError;
    running.status = RefreshStatus::running();
    QTest::newRow("refreshing") << running << "Actualizando… puedes seguir usando la app" << false
                                << true;

    LibraryCardInput ok = oldError;
    ok.status = {RefreshPhase::ok, QStringLiteral("3 elementos · 3 nuevos · 0 eliminados"), {}};
    QTest::newRow("refreshed in this run: the summary replaces the old error")
        << ok << "3 elementos · 3 nuevos · 0 eliminados" << false << false;

    LibraryCardInput failed = done;
    failed.status = {RefreshPhase::error, QStringLiteral("Error al importar: fallo"), {}};
    QTest::newRow("failed in this run") << failed << "Error al importar: fallo" << true << false;

    LibraryCardInput deleting = done;
    deleting.deleting = true;
    QTest::newRow("deleting") << deleting << "Eliminando la lista…" << false << false;

    LibraryCardInput deletingWhileImporting = running;
    deletingWhileImporting.deleting = true;
    QTest::newRow("deleting while it imports")
        << deletingWhileImporting << "Deteniendo la importación para eliminar la lista…" << false
        << true;
}

void TestLibraryCards::statusLine() {
    QFETCH(LibraryCardInput, in);
    QFETCH(QString, line);
    QFETCH(bool, red);
    QFETCH(bool, refreshing);
    const LibraryCard card = libraryCard(in);
    QCOMPARE(card.statusLine, line);
    QCOMPARE(card.statusIsError, red);
    QCOMPARE(card.refreshing, refreshing);
    QCOMPARE(card.deleting, in.deleting);
}

void TestLibraryCards::chips_data() {
    QTest::addColumn<LibraryCardInput>("in");
    QTest::addColumn<QStringList>("chips");

    QTest::newRow("nothing imported")
        << input() << QStringList{"0 canales", "0 películas", "0 series", "Sin guía"};

    LibraryCardInput counted = input();
    counted.counts = {{ItemKind::live, 1200}, {ItemKind::series, 3}};
    counted.epgFetchedAt = local(1, 12, 2024, 23, 5);
    QTest::newRow("counts and guide time")
        << counted << QStringList{"1200 canales", "0 películas", "3 series", "Guía 01/12 23:05"};

    LibraryCardInput partial = counted;
    partial.epgLastError = QStringLiteral("guía externa: 404");
    QTest::newRow("guide with an error")
        << partial
        << QStringList{"1200 canales", "0 películas", "3 series", "Guía 01/12 23:05 · incompleta"};

    LibraryCardInput noGuide = input();
    noGuide.epgLastError = QStringLiteral("fallo");
    QTest::newRow("no guide and an error")
        << noGuide << QStringList{"0 canales", "0 películas", "0 series", "Sin guía · incompleta"};
}

void TestLibraryCards::chips() {
    QFETCH(LibraryCardInput, in);
    QFETCH(QStringList, chips);
    const LibraryCard card = libraryCard(in);
    QCOMPARE((QStringList{card.liveChip, card.movieChip, card.seriesChip, card.guideChip}), chips);
}

void TestLibraryCards::subtitleByKind() {
    const LibraryCard xtream = libraryCard(input(SourceKind::xtream));
    QCOMPARE(xtream.subtitle, QStringLiteral("Xtream Codes · http://srv.example:8080"));
    QVERIFY(!xtream.m3u);
    const LibraryCard m3u = libraryCard(input(SourceKind::m3u));
    QCOMPARE(m3u.subtitle, QStringLiteral("M3U · http://a.example/get.php?password=***"));
    QVERIFY(m3u.m3u);
    QCOMPARE(m3u.name, QStringLiteral("Mi lista"));
}

void TestLibraryCards::modelFollowsListsInPlace() {
    LibraryCardModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy counted(&model, &LibraryCardModel::countChanged);

    model.update({cardWith(1, "A"), cardWith(2, "B"), cardWith(3, "C")});
    QCOMPARE(model.count(), 3);
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(counted.count(), 1);

    // The same cards again: nothing moves.
    model.update({cardWith(1, "A"), cardWith(2, "B"), cardWith(3, "C")});
    QCOMPARE(inserted.count(), 3);
    QCOMPARE(changed.count(), 0);

    // One changes, one goes, one comes.
    LibraryCard renamed = cardWith(3, "C2");
    renamed.refreshing = true;
    model.update({cardWith(1, "A"), renamed, cardWith(4, "D")});
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.last().at(1).toInt(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
    QCOMPARE(inserted.count(), 4);
    QCOMPARE(inserted.last().at(1).toInt(), 2);
    QCOMPARE(model.data(model.index(1), LibraryCardModel::NameRole).toString(),
             QStringLiteral("C2"));
    QCOMPARE(model.data(model.index(1), LibraryCardModel::RefreshingRole).toBool(), true);
    QCOMPARE(model.data(model.index(2), LibraryCardModel::IdRole).toLongLong(), 4);
    QCOMPARE(model.card(4)->name, QStringLiteral("D"));
    QCOMPARE(model.card(2), std::nullopt);

    // An order that changed still ends in the order given.
    model.update({cardWith(4, "D"), cardWith(1, "A")});
    QCOMPARE(model.count(), 2);
    QCOMPARE(model.cards().at(0).id, 4);
    QCOMPARE(model.cards().at(1).id, 1);

    model.update({});
    QCOMPARE(model.count(), 0);
    QCOMPARE(resets.count(), 0);
    QVERIFY(model.roleNames().values().contains("statusLine"));
}

void TestLibraryCards::addFormOpensEmptyAndKeepsBothSets() {
    AddListForm form;
    QSignalSpy changed(&form, &ListForm::changed);
    form.openEmpty();
    QVERIFY(form.isOpen());
    const quint64 first = form.serial();
    form.setProperty("server", QStringLiteral("http://srv"));
    form.setKind(AddListForm::kM3u);
    form.setProperty("playlistUrl", QStringLiteral("http://a/l.m3u"));
    form.setKind(AddListForm::kXtream);
    QCOMPARE(form.server(), QStringLiteral("http://srv"));
    QCOMPARE(form.playlistUrl(), QStringLiteral("http://a/l.m3u"));
    form.setKind(42); // anything else is Xtream Codes
    QCOMPARE(form.kind(), AddListForm::kXtream);
    form.setBusy(true);
    form.setErrorText(QStringLiteral("fallo"));
    QVERIFY(changed.count() >= 4);

    form.close();
    QVERIFY(!form.isOpen());
    QVERIFY(!form.busy());
    QVERIFY(!form.isOpenAs(first));
    form.openEmpty();
    QVERIFY(form.isOpenAs(form.serial()));
    QVERIFY(!form.isOpenAs(first));
    QCOMPARE(form.server(), QString());
    QCOMPARE(form.playlistUrl(), QString());
    QCOMPARE(form.errorText(), QString());
}

void TestLibraryCards::editFormWritesTrimmedFields() {
    Source row;
    row.id = 3;
    row.kind = SourceKind::m3u;
    row.name = QStringLiteral("Vieja");
    row.url = QStringLiteral("http://a/l.m3u");
    row.epgUrl = QStringLiteral("http://g/epg.xml");
    row.userAgent = QStringLiteral("UA");
    row.credentialKey = QStringLiteral("lumivo_src_x");
    EditListForm form;
    form.openFor(row);
    QVERIFY(form.m3u());
    QCOMPARE(form.property("epgUrl").toString(), QStringLiteral("http://g/epg.xml"));
    QCOMPARE(form.property("referer").toString(), QString());

    form.setProperty("name", QStringLiteral("   "));
    form.setProperty("epgUrl", QStringLiteral(" "));
    form.setProperty("referer", QStringLiteral(" http://ref/ "));
    const Source edited = form.edited(row);
    QCOMPARE(edited.id, 3);
    QCOMPARE(edited.kind, SourceKind::m3u);
    QCOMPARE(edited.url, row.url);
    QCOMPARE(edited.credentialKey, row.credentialKey);
    QCOMPARE(edited.name, QStringLiteral("Vieja")); // empty keeps the old name
    QCOMPARE(edited.epgUrl, std::nullopt);          // an emptied field is cleared
    QCOMPARE(edited.userAgent, std::optional<QString>("UA"));
    QCOMPARE(edited.referer, std::optional<QString>("http://ref/"));
}

LUMIVO_TEST_MAIN(TestLibraryCards)
#include "tst_library_cards.moc"
