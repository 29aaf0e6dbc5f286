/*
 * Takes screenshots of the shared cards and of the message panel, in Spanish and English and at
 * two window widths. A test sets the language, builds a piece of QML on a page of the harness with
 * its data passed as initial properties, waits until loading and focus have come to rest, and then
 * asks for the screenshot. What is asserted is that the page builds, that the image loads end and
 * that the focus lands where expected; the look of the picture is not compared here. The poster
 * pictures come from a FixtureServer local to the test.
 */
#include "component_scene.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "ui/focus/focus_motion.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Rows of posters and wide cards as a home page shows them: pictures, a missing one, a
// failing one, long titles; the first poster focused and another one hovered.
const QByteArray kCards = R"(
Flickable {
    id: page
    property string base
    property var posters: []
    property var wide: []
    contentHeight: column.height
    Column {
        id: column
        width: page.width
        SectionRow {
            id: posterRow
            objectName: "posterRow"
            width: parent.width
            title: page.posters.length ? page.posters[0].row : ""
            model: page.posters
            delegate: PosterCard {
                required property var modelData
                required property int index
                objectName: "poster" + index
                title: modelData.title
                subtitle: modelData.subtitle
                imageUrl: modelData.picture ? page.base + modelData.picture : ""
                autofocus: index === 0
            }
        }
        SectionRow {
            width: parent.width
            title: page.wide.length ? page.wide[0].row : ""
            model: page.wide
            cardHeight: CardMetrics.wideHeight(CardMetrics.wideWidth(Theme.factor), Theme.factor)
            delegate: WideCard {
                required property var modelData
                title: modelData.title
                subtitle: modelData.subtitle
                imageUrl: modelData.picture ? page.base + modelData.picture : ""
                progress: modelData.progress
                live: modelData.live
                fit: modelData.live ? "contain" : "cover"
                placeholderIcon: modelData.live ? "live" : "movie"
            }
        }
    }
}
)";

// Initial properties can be set on the root object only, so the aliases pass them on to the
// LumivoMessage inside. One that a test leaves out keeps the default of LumivoMessage.
const QByteArray kMessage = R"(
Item {
    property alias icon: message.icon
    property alias title: message.title
    property alias message: message.message
    property alias actionLabel: message.actionLabel
    property alias secondaryLabel: message.secondaryLabel
    property alias isError: message.isError
    LumivoMessage { id: message; anchors.fill: parent }
}
)";

// Makes one entry of the lists in kCards; the keys must match the names its delegates read from
// modelData. The row heading is repeated in each entry, but the QML takes it from the first.
// Posters read neither progress nor live, so their calls leave both at the defaults.
QVariantMap card(const QString& row, const QString& title, const QString& subtitle,
                 const QString& picture, double progress = -1, bool live = false) {
    return {{"row", row},         {"title", title},       {"subtitle", subtitle},
            {"picture", picture}, {"progress", progress}, {"live", live}};
}

} // namespace

class TestComponentShots : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cards_data();
    void cards();
    void messages_data();
    void messages();
};

// Runs once, before the first row, and cleanup() does not undo it, so the factor stays 0 for the
// whole run.
void TestComponentShots::initTestCase() {
    FocusMotion::instance().setFactor(0);
}

// Texts is one object shared by the whole program. QTest calls cleanup() after a failed row as
// well, so a row that stops early in English does not leave its language to the next test.
void TestComponentShots::cleanup() {
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestComponentShots::cards_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    // Plain char pointers, because addRow() formats its tag in the manner of printf: "es" and 1280
    // give the row "es_1280". Two languages and two widths make four rows.
    for (const char* language : {"es", "en"}) {
        for (int width : {1280, 1100})
            QTest::addRow("%s_%d", language, width) << QString::fromLatin1(language) << width;
    }
}

void TestComponentShots::cards() {
    QFETCH(QString, language);
    QFETCH(int, width);
    // Set before the page is built, so that the page starts out in the language of the row.
    Texts::instance().setLanguage(language);
    const bool es = language == u"es";
    FixtureServer server;
    servePosters(server);
    const QString movies = es ? QStringLiteral("Películas nuevas") : QStringLiteral("New movies");
    const QString watching =
        es ? QStringLiteral("Seguir viendo") : QStringLiteral("Continue watching");
    // The third poster has no picture, so its delegate passes an empty imageUrl and nothing is
    // requested. The fourth asks for a path servePosters() does not know and gets a 404. These are
    // two different cases: no picture, and a picture that fails. The text literals are read as
    // UTF-8, so the accents and stars depend on the file's encoding.
    QVariantList posters = {
        card(movies, es ? "El laberinto del fauno" : "Pan's Labyrinth", "2006 · ★ 8.2",
             "/poster/1.jpg"),
        card(movies,
             es ? "La sociedad de la nieve, edición especial del director con escenas inéditas"
                : "The Lord of the Rings: The Return of the King, extended edition",
             "2023", "/poster/2.jpg"),
        card(movies, es ? "Sin carátula" : "No cover", "", ""),
        card(movies, es ? "Carátula rota" : "Broken cover", "1999", "/missing.jpg"),
        card(movies, "Amélie", "2001 · ★ 7.9", "/poster/5.jpg"),
        card(movies, "Roma", "2018", "/poster/6.jpg"),
        card(movies, "Parasite", "2019 · ★ 8.5", "/poster/7.jpg"),
        card(movies, "Dune", "2021", "/poster/8.jpg"),
        card(movies, "Coco", "2017", "/poster/9.jpg"),
    };
    // The live entries switch their delegate to the "contain" fit and the "live" placeholder; the
    // others use "cover" and "movie". One live entry has no picture, and the titles without a
    // subtitle show a card with that line empty.
    QVariantList wide = {
        card(watching, es ? "La casa de papel · T2 E5" : "Money Heist · S2 E5",
             es ? "Episodio 5" : "Episode 5", "/poster/11.jpg", 0.5),
        card(watching, es ? "Una película a medias" : "A movie half watched", "", "/poster/12.jpg",
             0.15),
        card(watching, "La 1 HD", "", "/poster/13.jpg", -1, true),
        card(watching,
             es ? "Canal sin logotipo con un nombre muy largo"
                : "Channel without a logo and a long name",
             "", "", -1, true),
        card(watching, "Cine Clásico", "", "/poster/14.jpg", 0.9),
    };
    PageHarness harness(width, 720);
    // The trailing slash of the base is cut because the picture paths bring their own. With both,
    // the path would start with "//poster/", which the pattern in servePosters() does not match,
    // and the posters would turn into 404s.
    QQuickItem* page = showOnPage(
        harness, kCards,
        {{"base", server.url("/").toString().chopped(1)}, {"posters", posters}, {"wide", wide}});
    QVERIFY(page);
    // Equal counts alone would also hold at 0 and 0, before the first load begins, so a minimum is
    // asked for as well. The two lists name 12 pictures in all, the missing one included.
    QVERIFY(harness.waitFor([&] {
        const auto s = ImageCache::instance().loader().stats();
        return s.started >= 10 && s.started == s.finished;
    }));
    // The first poster asks for the focus itself (autofocus at index 0), and showOnPage() leaves a
    // focus taken inside the piece where it is.
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"posterFace"; }));
    // The first card took the focus while its row was still without a width; a move and
    // back lays the row out as the user would see it after the first key.
    harness.press(Qt::Key_Right);
    harness.press(Qt::Key_Left);
    QQuickItem* hovered = findItem(page, QStringLiteral("poster2"));
    QVERIFY(hovered);
    // mouseMove() wants window coordinates, so the point (40, 60) inside the card is mapped to the
    // scene first. The hovered card is the third poster, so focus and hover show on different
    // cards in one picture.
    QTest::mouseMove(harness.window(), hovered->mapToScene(QPointF(40, 60)).toPoint());
    harness.screenshot(QStringLiteral("cards_%1_%2").arg(language).arg(width));
}

void TestComponentShots::messages_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("error");
    // Two languages, two widths and both kinds of message make eight rows. The "_error" ending is
    // used in the screenshot's name too; without it the two kinds would share one name.
    for (const char* language : {"es", "en"}) {
        for (int width : {1280, 1100}) {
            QTest::addRow("%s_%d", language, width)
                << QString::fromLatin1(language) << width << false;
            QTest::addRow("%s_%d_error", language, width)
                << QString::fromLatin1(language) << width << true;
        }
    }
}

void TestComponentShots::messages() {
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(bool, error);
    Texts::instance().setLanguage(language);
    const bool es = language == u"es";
    PageHarness harness(width, 720);
    QVariantMap properties;
    // The error has one button and sets isError; the empty state has a second button and leaves
    // isError at its default.
    if (error) {
        properties = {
            {"icon", "error"},
            {"isError", true},
            {"title", es ? "No se pudo cargar el catálogo" : "The catalog could not be loaded"},
            {"message", es ? "El servidor tardó demasiado en responder. Revisa tu conexión o "
                             "inténtalo más tarde."
                           : "The server took too long to answer. Check your connection or "
                             "try again later."},
            {"actionLabel", es ? "Reintentar" : "Try again"}};
    } else {
        properties = {
            {"icon", "lists"},
            {"title", es ? "Todavía no tienes listas" : "You have no lists yet"},
            {"message", es ? "Añade una lista M3U o una cuenta Xtream para ver tus canales, "
                             "películas y series."
                           : "Add an M3U list or an Xtream account to see your channels, "
                             "movies and series."},
            {"actionLabel", es ? "Añadir lista" : "Add a list"},
            {"secondaryLabel", es ? "Vincular con la web" : "Link with the web"}};
    }
    QQuickItem* page = showOnPage(harness, kMessage, properties);
    QVERIFY(page);
    // Both kinds set an actionLabel, so the same wait serves both: the main button has to hold the
    // focus before the picture is taken.
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"messageAction"; }));
    harness.screenshot(
        QStringLiteral("message_%1_%2%3").arg(language).arg(width).arg(error ? "_error" : ""));
}

LUMIVO_TEST_MAIN(TestComponentShots)

#include "tst_component_shots.moc"
