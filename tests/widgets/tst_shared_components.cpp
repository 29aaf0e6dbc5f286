/*
 * Each test shows a QML snippet on a page, finds items by objectName and compares their geometry,
 * colours, visibility and focus with fixed numbers or with CardMetrics. The picture tests also run
 * a FixtureServer and count its requests and the loads of ImageCache, to tell a picture taken from
 * memory from one fetched again. The cache, the theme's factor and the focus motion are shared by
 * the whole process, so init() empties the cache and its counters and cleanup() puts the factor
 * back. A scene is read through bindings right after a change, while whatever depends on the
 * network or on focus is waited for.
 */
#include "component_scene.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "ui/focus/focus_motion.h"
#include "ui/image_provider.h"
#include "ui/theme/theme.h"
#include "widgets/card_metrics.h"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Searches the whole subtree, so pass the card itself as the root when two cards on the page hold
// items of the same name, such as "cardTitle". A null root gives null, which lets calls be nested.
QQuickItem* child(QQuickItem* root, const char* name) {
    return root ? root->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

// The Image of a LumivoImage that shows now, or null while the placeholder shows.
QQuickItem* shownImage(QQuickItem* image) {
    // "shown" is an index among the Image children alone, not among all children; a negative one
    // means that no picture shows.
    const int shown = image->property("shown").toInt();
    if (shown < 0)
        return nullptr;
    int seen = 0;
    for (QQuickItem* c : image->childItems()) {
        // The class name is matched by its start because types made in QML can carry a suffix. The
        // && counts only Images: with children icon, Image, Image and shown 1, the icon leaves
        // seen at 0, the first Image compares 0 with 1, and the second is returned.
        if (QByteArray(c->metaObject()->className()).startsWith("QQuickImage") && seen++ == shown)
            return c;
    }
    return nullptr;
}

// The network source of the picture that shows.
QString shownSource(QQuickItem* image) {
    // Empty while the placeholder shows, so comparing two results also tells a picture from none.
    QQuickItem* i = shownImage(image);
    return i ? i->property("picture").toUrl().toString() : QString();
}

// The aliases on the root let a test set the address when the scene is made and change it later
// with setProperty(). The picture starts at (20, 20), which is why the tests sample the pixel (24,
// 24) for its background.
const QByteArray kImage = R"(
Item {
    property alias url: picture.url
    property alias fit: picture.fit
    LumivoImage { id: picture; objectName: "picture"; x: 20; y: 20; width: 150; height: 225 }
}
)";

} // namespace

// Qt Test calls the private slots in the order declared and runs init() and cleanup() around each
// data row, so no row sees the page or the cached pictures of the one before.
class TestSharedComponents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void placeholderWithoutNetworkAddress_data();
    void placeholderWithoutNetworkAddress();
    void pictureDecodedAtTheWidthShown();
    void failedPictureKeepsThePlaceholder();
    void pictureInMemoryShowsAtOnce();
    void newAddressKeepsThePictureUntilItsOwnArrives();

    void posterCardSizes_data();
    void posterCardSizes();
    void posterTitleWrapsToTwoLines();
    void wideCard_data();
    void wideCard();
    void cardsActivate();

    void messageButtons_data();
    void messageButtons();
    void messageErrorIcon();
    void disabledFilledButtonHasItsOwnColour();
    void loadingIsCentred();

    void rowIsAsTallAsItsCards();
    void rowRecyclesAndScrollsByDrag();
    void rowIsOneTraversalGroup();

private:
    // Made anew in init(). It outlives the FixtureServer of a test, which is a local variable and
    // is gone before cleanup() runs.
    std::unique_ptr<PageHarness> m_harness;
};

void TestSharedComponents::initTestCase() {
    // Runs once, before the first init(), and stays in force for the whole run.
    FocusMotion::instance().setFactor(0);
}

void TestSharedComponents::init() {
    // A picture left by an earlier test would show without a request and upset the counts below.
    ImageCache::instance().clear();
    ImageCache::instance().loader().setLimits({});
    // Tests compare the totals themselves, such as finished == 1, not a difference, so they must
    // start from zero.
    ImageCache::instance().loader().resetStats();
    m_harness = std::make_unique<PageHarness>();
}

void TestSharedComponents::cleanup() {
    // The page goes first, so the factor changes with no scene of this test left to lay itself out
    // again. Without the second step the tv and phone rows of posterCardSizes() would pass their
    // factor on to later tests.
    m_harness.reset();
    Theme::instance().setFactor(FormFactor::desktop);
}

// In the rows with %1 the server's port is filled in, so those addresses differ from a working one
// only in the scheme.
void TestSharedComponents::placeholderWithoutNetworkAddress_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("none") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/poster/1.jpg");
    QTest::newRow("file path") << QStringLiteral("/tmp/poster/1.jpg");
    QTest::newRow("file address") << QStringLiteral("file:///tmp/poster/1.jpg");
    QTest::newRow("no scheme") << QStringLiteral("127.0.0.1:%1/poster/1.jpg");
}

void TestSharedComponents::placeholderWithoutNetworkAddress() {
    QFETCH(QString, url);
    FixtureServer server;
    servePosters(server);
    // arg() is called only where there is a %1, since Qt warns about an argument without a place
    // for it.
    QQuickItem* scene = showOnPage(*m_harness, kImage,
                                   {{"url", url.contains("%1") ? url.arg(server.port()) : url}});
    QVERIFY(scene);
    QQuickItem* image = child(scene, "picture");
    // There is no event to wait for when nothing should happen; the pause gives a wrong request
    // time to start and be counted.
    m_harness->settle(200);
    QCOMPARE(image->property("showing").toBool(), false);
    QVERIFY(image->property("source").toUrl().isEmpty());
    QCOMPARE(server.requests().size(), 0);
    // The server sees only what reaches it over HTTP. The loader's own count also catches an
    // attempt at a file or ftp address.
    QCOMPARE(ImageCache::instance().loader().stats().started, 0);
    // The placeholder: the raised colour with the movie icon at 30 % of the height.
    const QImage shot = m_harness->window()->grabWindow();
    // 4 px inside the corner of the picture, well away from the icon in its middle.
    QCOMPARE(shot.pixelColor(24, 24), QColor(0x20, 0x2B, 0x3B));
    auto* icon = image->findChild<QQuickItem*>();
    QVERIFY(icon);
    // The icon has no objectName to look for, so it is found by the value of its "name" property
    // among all items below the picture.
    const auto icons = image->findChildren<QQuickItem*>();
    const auto found = std::find_if(icons.begin(), icons.end(), [](QQuickItem* i) {
        return i->property("name").toString() == u"movie";
    });
    QVERIFY(found != icons.end());
    // 225 * 0.3 is 67.5, which qRound() takes up to 68.
    QCOMPARE((*found)->property("size").toReal(), qRound(225 * 0.3));
    QCOMPARE((*found)->property("color").value<QColor>(), QColor(0x5E, 0x6A, 0x7D));
}

void TestSharedComponents::pictureDecodedAtTheWidthShown() {
    FixtureServer server;
    servePosters(server);
    QQuickItem* scene = showOnPage(*m_harness, kImage, {{"url", server.url("/poster/1.jpg")}});
    QVERIFY(scene);
    QQuickItem* image = child(scene, "picture");
    QVERIFY(m_harness->waitFor([&] { return image->property("showing").toBool(); }));
    const qreal ratio = m_harness->window()->devicePixelRatio();
    // The expected width comes from the same function and the window's own pixel ratio, so the
    // test holds on screens of any density.
    const int width = CardMetrics::decodeWidth(150, ratio);
    QCOMPARE(image->property("decodeWidth").toInt(), width);
    // The picture in memory is as wide as it is shown, not as the file (300 px).
    QCOMPARE(shownImage(image)->implicitWidth(), qreal(width));
    // Four bytes a pixel and a height of one and a half widths: a width of 200 would make 200 *
    // 300 * 4 = 240000 bytes. The count also shows that the cache holds this one picture and no
    // full-size copy.
    QCOMPARE(ImageCache::instance().bytes(), qint64(width) * (width * 3 / 2) * 4);
    QCOMPARE(server.requests().size(), 1);
}

void TestSharedComponents::failedPictureKeepsThePlaceholder() {
    FixtureServer server;
    servePosters(server);
    QQuickItem* scene =
        showOnPage(*m_harness, kImage, {{"url", server.url("/movie/someone/s3cret/missing.png")}});
    QVERIFY(scene);
    QQuickItem* image = child(scene, "picture");
    // "showing" is false before and after a failure, so it can't be waited for; the loader counts
    // a failed load as finished too.
    QVERIFY(
        m_harness->waitFor([&] { return ImageCache::instance().loader().stats().finished == 1; }));
    // Leaves the item time to react to the failure before it is looked at.
    m_harness->settle(100);
    QCOMPARE(image->property("showing").toBool(), false);
    QCOMPARE(m_harness->window()->grabWindow().pixelColor(24, 24), QColor(0x20, 0x2B, 0x3B));
}

void TestSharedComponents::pictureInMemoryShowsAtOnce() {
    FixtureServer server;
    servePosters(server);
    const QString address = server.url("/poster/3.jpg").toString();
    QQuickItem* scene = showOnPage(*m_harness, kImage, {{"url", address}});
    QVERIFY(scene);
    QQuickItem* image = child(scene, "picture");
    QVERIFY(m_harness->waitFor([&] { return image->property("showing").toBool(); }));
    // Gone from the screen and from Qt's own store of pictures; still in ours.
    delete scene;
    // With the scene deleted, the window is told to let go of what it still holds, and the
    // deferred deletions are run now rather than at some later event, so what follows can draw on
    // ImageCache alone.
    m_harness->window()->releaseResources();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The precondition of the rest: with an empty cache the second picture would have to be
    // fetched.
    QVERIFY(ImageCache::instance().bytes() > 0);

    // Built directly with QQmlComponent rather than with showOnPage(), so that no waiting takes
    // place between creation and the check. The object gets no parent and belongs to the
    // unique_ptr.
    QQmlComponent component(m_harness->view().engine());
    component.setData("import QtQuick\nimport Lumivo\nLumivoImage { width: 150; height: 225 }",
                      QUrl(QStringLiteral("qrc:/Lumivo/test/Again.qml")));
    std::unique_ptr<QObject> again(component.createWithInitialProperties({{"url", address}}));
    QVERIFY2(again, qPrintable(component.errorString()));
    // Before any event is handled: the picture shows, and nothing was asked for again.
    QCOMPARE(again->property("showing").toBool(), true);
    // Still the one request of the first scene.
    QCOMPARE(server.requests().size(), 1);
}

void TestSharedComponents::newAddressKeepsThePictureUntilItsOwnArrives() {
    FixtureServer server;
    servePosters(server);
    // The feed is shared by the test and the route: the server's reply stays open until the test
    // pushes a body and ends it, which makes the time between request and picture as long as the
    // test needs.
    auto feed = std::make_shared<FixtureFeed>();
    FixtureRoute held;
    held.framing = FixtureRoute::Framing::chunked;
    held.feed = feed;
    server.route("/held.jpg", held);
    QQuickItem* scene = showOnPage(*m_harness, kImage, {{"url", server.url("/poster/1.jpg")}});
    QVERIFY(scene);
    QQuickItem* image = child(scene, "picture");
    QVERIFY(m_harness->waitFor([&] { return image->property("showing").toBool(); }));
    const QString first = shownSource(image);

    scene->setProperty("url", server.url("/held.jpg").toString());
    // Without this wait the next check could pass simply because the new request had not begun.
    QVERIFY(m_harness->waitFor([&] { return feed->started(); }));
    m_harness->settle(100);
    // "source" may already name the new address; "picture" of the visible Image tells what is
    // really on screen.
    QCOMPARE(shownSource(image), first);

    feed->push(posterPicture(300, 450, 200));
    // A chunked reply carries no length, so the client learns only from its end that the picture
    // is complete.
    feed->end();
    QVERIFY(m_harness->waitFor([&] { return shownSource(image) != first; }));
    QCOMPARE(shownSource(image), image->property("source").toUrl().toString());

    // A new address that fails leaves the placeholder, not the old picture.
    scene->setProperty("url", server.url("/missing.jpg").toString());
    // Waited for, not checked at once, because the old picture stays until the new load is known
    // to have failed.
    QVERIFY(m_harness->waitFor([&] { return !image->property("showing").toBool(); }));

    // reset() drops the old picture at once (a recycled card showing another item).
    scene->setProperty("url", server.url("/poster/2.jpg").toString());
    QVERIFY(m_harness->waitFor([&] { return image->property("showing").toBool(); }));
    // A fresh feed for each address, as the earlier one has already been ended.
    auto stalled = std::make_shared<FixtureFeed>();
    held.feed = stalled;
    server.route("/stalled.jpg", held);
    scene->setProperty("url", server.url("/stalled.jpg").toString());
    // No event is handled between the new address and this line, so it shows that the change of
    // address alone keeps the picture and that reset() is what drops it.
    QVERIFY(image->property("showing").toBool());
    // The item lives in this thread, so the call is direct and has finished when the next line
    // runs.
    QMetaObject::invokeMethod(image, "reset");
    QVERIFY(!image->property("showing").toBool());
    stalled->push(posterPicture(300, 450, 20));
    stalled->end();
    // reset() drops the picture on screen but not the load under way: the stalled address still
    // shows once its body arrives.
    QVERIFY(m_harness->waitFor([&] { return image->property("showing").toBool(); }));

    // Without keepsPicture (a grid's cell given another channel) a new address shows the
    // placeholder at once, and then its own picture.
    image->setProperty("keepsPicture", false);
    auto slow = std::make_shared<FixtureFeed>();
    held.feed = slow;
    server.route("/slow.jpg", held);
    scene->setProperty("url", server.url("/slow.jpg").toString());
    // The same check as before reset(), with the opposite result: here the address alone is enough
    // to clear the picture.
    QVERIFY(!image->property("showing").toBool());
    slow->push(posterPicture(300, 450, 40));
    slow->end();
    QVERIFY(m_harness->waitFor([&] { return image->property("showing").toBool(); }));
    QCOMPARE(shownSource(image), image->property("source").toUrl().toString());
}

// The widths are written out rather than taken from CardMetrics, so a changed metric is noticed
// here.
void TestSharedComponents::posterCardSizes_data() {
    QTest::addColumn<FormFactor>("factor");
    QTest::addColumn<double>("width");
    QTest::newRow("desktop") << FormFactor::desktop << 150.0;
    QTest::newRow("tv") << FormFactor::tv << 168.0;
    QTest::newRow("phone") << FormFactor::phone << 112.0;
}

void TestSharedComponents::posterCardSizes() {
    QFETCH(FormFactor, factor);
    QFETCH(double, width);
    // Set before the scene is made, because the card without a width of its own takes it from the
    // factor.
    Theme::instance().setFactor(factor);
    QQuickItem* scene = showOnPage(*m_harness, R"(
Item {
    PosterCard { objectName: "plain"; x: 20; y: 20; title: "Uno"; subtitle: "2001" }
    PosterCard { objectName: "given"; x: 300; y: 20; width: 200; title: "Dos" }
}
)");
    QVERIFY(scene);
    QQuickItem* plain = child(scene, "plain");
    QCOMPARE(plain->width(), width);
    QCOMPARE(plain->height(), CardMetrics::posterHeight(width, factor));
    QQuickItem* face = child(plain, "posterFace");
    QCOMPARE(face->width(), width);
    // On a phone the 112 px card has a face 168 tall, so its title starts at 174 and the subtitle
    // one title line lower.
    QCOMPARE(face->height(), 1.5 * width);
    // The title 6 px under the picture, the subtitle under its one line.
    QQuickItem* title = child(plain, "cardTitle");
    QCOMPARE(title->mapToItem(plain, QPointF()).y(), 1.5 * width + 6);
    QCOMPARE(title->height(), CardMetrics::titleLine(factor));
    QQuickItem* subtitle = child(plain, "cardSubtitle");
    QVERIFY(subtitle->isVisible());
    QCOMPARE(subtitle->mapToItem(plain, QPointF()).y(),
             1.5 * width + 6 + CardMetrics::titleLine(factor));
    QCOMPARE(subtitle->height(), CardMetrics::subtitleLine(factor));

    // A width given by the page wins over the factor: 200 wide makes a face of 300 on every form
    // factor. With no subtitle set, its item is hidden.
    QQuickItem* given = child(scene, "given");
    QCOMPARE(given->width(), 200.0);
    QCOMPARE(child(given, "posterFace")->height(), 300.0);
    QCOMPARE(given->height(), CardMetrics::posterHeight(200, factor));
    QVERIFY(!child(given, "cardSubtitle")->isVisible());
}

void TestSharedComponents::posterTitleWrapsToTwoLines() {
    QQuickItem* scene = showOnPage(*m_harness, R"(
Item {
    PosterCard {
        objectName: "card"; x: 20; y: 20
        title: "Una película con un título tan largo que no cabe ni en dos líneas de la tarjeta"
        subtitle: "1999 · ★ 7.8"
    }
}
)");
    QVERIFY(scene);
    QQuickItem* card = child(scene, "card");
    QQuickItem* title = child(scene, "cardTitle");
    // Two lines alone could be a title that just fits; "truncated" shows that the text was longer
    // and was cut at the second line.
    QCOMPARE(title->property("lineCount").toInt(), 2);
    QCOMPARE(title->property("truncated").toBool(), true);
    QCOMPARE(title->height(), 2 * CardMetrics::titleLine(FormFactor::desktop));
    // Its text still fits the card's height.
    QQuickItem* subtitle = child(scene, "cardSubtitle");
    QVERIFY(subtitle->mapToItem(card, QPointF(0, subtitle->height())).y() <= card->height());
}

// A negative progress stands for "none". The test expects the track from 0 upwards, so 0 would
// mean a visible but empty track.
void TestSharedComponents::wideCard_data() {
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("fit");
    QTest::newRow("half watched") << 0.5 << false << "cover";
    QTest::newRow("no progress") << -1.0 << false << "cover";
    QTest::newRow("live channel logo") << -1.0 << true << "contain";
}

void TestSharedComponents::wideCard() {
    QFETCH(double, progress);
    QFETCH(bool, live);
    QFETCH(QString, fit);
    QQuickItem* scene = showOnPage(*m_harness, R"(
Item {
    property alias progress: card.progress
    property alias live: card.live
    property alias fit: card.fit
    WideCard { id: card; objectName: "card"; x: 20; y: 20; title: "Canal" }
}
)",
                                   {{"progress", progress}, {"live", live}, {"fit", fit}});
    QVERIFY(scene);
    QQuickItem* card = child(scene, "card");
    const double w = CardMetrics::wideWidth(FormFactor::desktop);
    QCOMPARE(card->width(), w);
    QCOMPARE(card->height(), CardMetrics::wideHeight(w, FormFactor::desktop));
    QQuickItem* face = child(card, "wideFace");
    // A 16:9 face: 240 wide gives 135 tall.
    QCOMPARE(face->height(), w * 9 / 16);

    QQuickItem* track = child(card, "progressTrack");
    QCOMPARE(track->isVisible(), progress >= 0);
    if (progress >= 0) {
        QCOMPARE(track->height(), 4.0);
        // The bottom edge of the track lies exactly on the bottom edge of the face, measured in
        // the face's coordinates.
        QCOMPARE(track->mapToItem(face, QPointF(0, track->height())).y(), face->height());
        QCOMPARE(child(card, "progressFill")->width(), track->width() * progress);
    }
    QQuickItem* badge = child(card, "liveBadge");
    QCOMPARE(badge->isVisible(), live);
    // The position is checked in every row, as a hidden item keeps its geometry.
    QCOMPARE(badge->position(), QPointF(6, 6));
    QCOMPARE(badge->findChild<QQuickItem*>()->property("text").toString(),
             QStringLiteral("EN DIRECTO"));

    // A contained picture (a channel logo) keeps 12 % of the width free on every side.
    QQuickItem* picture = card->property("picture").value<QQuickItem*>();
    // For a card 240 wide, 12 % is 28.8, rounded to 29, which leaves the picture 240 - 58 = 182
    // wide. A covering picture has no inset and fills the face.
    const double inset = fit == u"contain" ? qRound(w * 0.12) : 0;
    QCOMPARE(picture->position(), QPointF(inset, inset));
    QCOMPARE(picture->width(), w - 2 * inset);
}

void TestSharedComponents::cardsActivate() {
    QQuickItem* scene = showOnPage(*m_harness, R"(
Item {
    property int posterTaps: 0
    property int posterHolds: 0
    property int wideTaps: 0
    PosterCard { objectName: "poster"; x: 20; y: 20; title: "Uno"; autofocus: true
                 longPressEnabled: true
                 onTapped: parent.posterTaps++; onLongPressed: parent.posterHolds++ }
    WideCard { objectName: "wide"; x: 300; y: 20; title: "Dos"; onTapped: parent.wideTaps++ }
}
)");
    QVERIFY(scene);
    // The autofocus of the poster may come after the page is shown, and a key pressed before that
    // would go elsewhere.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"posterFace"; }));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(scene->property("posterTaps").toInt(), 1);
    // A click on the text under the picture is a click on the card.
    QQuickItem* title = child(child(scene, "poster"), "cardTitle");
    // mouseClick() takes window coordinates, hence the mapping to the scene. The counter going
    // from 1 to 2 shows that one click makes one tap, though the title lies outside the face that
    // takes the focus.
    QTest::mouseClick(m_harness->window(), Qt::LeftButton, {},
                      title->mapToScene(QPointF(10, 5)).toPoint());
    QCOMPARE(scene->property("posterTaps").toInt(), 2);
    // The wide card lies to the right at the same height, so the arrow moves between two cards
    // that share no row or list.
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("wideFace"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(scene->property("wideTaps").toInt(), 1);
    QQuickItem* wideTitle = child(child(scene, "wide"), "cardTitle");
    QTest::mouseClick(m_harness->window(), Qt::LeftButton, {},
                      wideTitle->mapToScene(QPointF(10, 5)).toPoint());
    QCOMPARE(scene->property("wideTaps").toInt(), 2);
}

// The third row holds the rule that is easy to miss: a secondary button without a main one is not
// shown at all.
void TestSharedComponents::messageButtons_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<bool>("showsAction");
    QTest::addColumn<bool>("showsSecondary");
    QTest::newRow("both") << "Reintentar"
                          << "Vincular" << true << true;
    QTest::newRow("main only") << "Reintentar"
                               << "" << true << false;
    QTest::newRow("secondary without main") << ""
                                            << "Vincular" << false << false;
    QTest::newRow("none") << ""
                          << "" << false << false;
}

void TestSharedComponents::messageButtons() {
    QFETCH(QString, action);
    QFETCH(QString, secondary);
    QFETCH(bool, showsAction);
    QFETCH(bool, showsSecondary);
    QQuickItem* box = showOnPage(*m_harness, R"(
LumivoMessage {
    property int actions: 0
    property int secondaries: 0
    icon: "lists"; title: "Sin listas"; message: "Añade una lista para empezar."
    onAction: actions++
    onSecondary: secondaries++
}
)",
                                 {{"actionLabel", action}, {"secondaryLabel", secondary}});
    QVERIFY(box);
    // isVisible() is the effective visibility, so a button also reads false when the row around it
    // is hidden.
    QCOMPARE(child(box, "messageButtons")->isVisible(), showsAction);
    QCOMPARE(child(box, "messageAction")->isVisible(), showsAction);
    QCOMPARE(child(box, "messageSecondary")->isVisible(), showsSecondary);
    // Without a main button there is nothing to take the focus, and the key checks would not
    // apply.
    if (!showsAction)
        return;
    // The main button has the focus when shown; the secondary one carries a QR icon.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"messageAction"; }));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(box->property("actions").toInt(), 1);
    if (!showsSecondary)
        return;
    QCOMPARE(child(box, "messageSecondary")->property("iconName").toString(), QStringLiteral("qr"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("messageSecondary"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(box->property("secondaries").toInt(), 1);
}

void TestSharedComponents::messageErrorIcon() {
    QQuickItem* box = showOnPage(*m_harness, "LumivoMessage { icon: \"error\"; title: \"Error\" }",
                                 {{"isError", true}});
    QVERIFY(box);
    const auto icons = box->findChildren<QQuickItem*>();
    const auto icon = std::find_if(icons.begin(), icons.end(), [](QQuickItem* i) {
        return i->property("name").toString() == u"error";
    });
    QVERIFY(icon != icons.end());
    QCOMPARE((*icon)->property("color").value<QColor>(), QColor(0xFF, 0x5A, 0x5F));
    QCOMPARE((*icon)->height(), 48.0);
    // The icon found above is read again after the change: the colour follows isError through a
    // binding, with no new item and no wait.
    box->setProperty("isError", false);
    QCOMPARE((*icon)->property("color").value<QColor>(), QColor(0xA7, 0xB2, 0xC2));
    // At most 520 wide, in the middle of the page.
    QQuickItem* title = child(box, "messageTitle");
    QCOMPARE(title->width(), 520.0);
    // Both centres are compared in the box's coordinates, so the check holds for any page width.
    QCOMPARE(title->mapToItem(box, QPointF(title->width() / 2, 0)).x(), box->width() / 2);
}

// A disabled filled button is drawn in the raised surface colour itself, not as the
// accent seen through reduced opacity; other kinds are dimmed.
void TestSharedComponents::disabledFilledButtonHasItsOwnColour() {
    QQuickItem* button =
        showOnPage(*m_harness, "LButton { kind: \"filled\"; text: \"Añadir\" }", {});
    QVERIFY(button);
    QQuickItem* background = child(button, "buttonBackground");
    QVERIFY(background);
    QCOMPARE(background->property("color").value<QColor>(), QColor(0xFF, 0x78, 0x49));
    // From here on the button stays disabled. Only its kind changes below, which shows that the
    // dimming to 0.6 depends on the kind as well as on the disabled state.
    button->setEnabled(false);
    QCOMPARE(background->property("color").value<QColor>(), QColor(0x20, 0x2B, 0x3B));
    QCOMPARE(button->opacity(), 1.0);
    button->setProperty("kind", "outlined");
    QCOMPARE(button->opacity(), 0.6);
}

void TestSharedComponents::loadingIsCentred() {
    QQuickItem* loading = showOnPage(*m_harness, "LumivoLoading { }");
    QVERIFY(loading);
    QQuickItem* spinner = child(loading, "loadingSpinner");
    QVERIFY(spinner->isVisible());
    // Mapped into the page's coordinates, since the spinner may sit inside other items whose own
    // position counts too.
    const QPointF centre =
        spinner->mapToItem(loading, QPointF(spinner->width() / 2, spinner->height() / 2));
    QCOMPARE(centre, QPointF(loading->width() / 2, loading->height() / 2));
}

void TestSharedComponents::rowIsAsTallAsItsCards() {
    QQuickItem* scene = showOnPage(*m_harness, R"(
Column {
    SectionRow {
        objectName: "posters"; width: parent.width; title: "Novedades"; model: 30
        delegate: PosterCard { required property int index; title: "Película " + index }
    }
    SectionRow {
        objectName: "wide"; width: parent.width; title: "Seguir viendo"; model: 30
        cardHeight: CardMetrics.wideHeight(CardMetrics.wideWidth(Theme.factor), Theme.factor)
        delegate: WideCard { required property int index; title: "Episodio " + index }
    }
}
)");
    QVERIFY(scene);
    // The first row sets no cardHeight and must come out right for posters by default; the second
    // has to pass the height of its wide cards.
    const FormFactor desktop = FormFactor::desktop;
    QQuickItem* posters = child(scene, "posters");
    const double posterHeight = CardMetrics::posterHeight(150, desktop);
    QCOMPARE(posters->height(), CardMetrics::rowHeight(posterHeight, desktop));
    QQuickItem* list = child(posters, "rowList");
    QCOMPARE(list->height(), posterHeight);
    // A list makes its delegates as needed; the current one, the first, is a card that surely
    // exists.
    auto* card = list->property("currentItem").value<QQuickItem*>();
    QVERIFY(card);
    QCOMPARE(card->height(), list->height());
    // 16 above the heading, 8 below it, then 6 above the cards and 6 below them.
    QQuickItem* heading = child(posters, "rowHeading");
    QCOMPARE(heading->mapToItem(posters, QPointF()), QPointF(32, 16));
    // With the 6 px below the cards checked next, the parts add up to the row's whole height, so a
    // gap added in the QML must also go into CardMetrics::rowHeight().
    QCOMPARE(list->mapToItem(posters, QPointF()).y(), 16 + heading->height() + 8 + 6);
    QCOMPARE(list->mapToItem(posters, QPointF(0, list->height())).y() + 6, posters->height());
    QCOMPARE(card->mapToItem(posters, QPointF()).x(), 32.0);

    QQuickItem* wide = child(scene, "wide");
    const double wideHeight = CardMetrics::wideHeight(240, desktop);
    QCOMPARE(wide->height(), CardMetrics::rowHeight(wideHeight, desktop));
    QCOMPARE(child(wide, "rowList")->property("currentItem").value<QQuickItem*>()->height(),
             wideHeight);
}

// The number of pictures asked for stands in for the number of cards made, as each card has an
// address of its own.
void TestSharedComponents::rowRecyclesAndScrollsByDrag() {
    FixtureServer server;
    servePosters(server);
    QQuickItem* scene = showOnPage(*m_harness, R"(
SectionRow {
    property string base
    title: "Películas"; model: 500
    delegate: PosterCard {
        required property int index
        title: "Película " + index
        imageUrl: parent ? base + "/poster/" + index + ".jpg" : ""
    }
}
)",
                                   {{"base", server.url("/").toString().chopped(1)}});
    QVERIFY(scene);
    QQuickItem* list = child(scene, "rowList");
    QCOMPARE(list->property("reuseItems").toBool(), true);
    // The list must not take the arrow keys itself; they are left to the page's focus movement,
    // which rowIsOneTraversalGroup() checks.
    QCOMPARE(list->property("keyNavigationEnabled").toBool(), false);
    QCOMPARE(list->property("cacheBuffer").toInt(), 1280);
    QCOMPARE(list->clip(), false);
    // "started > 0" is needed because 0 == 0 would end the wait before the first card has asked
    // for its picture.
    QVERIFY(m_harness->waitFor([&] {
        const auto s = ImageCache::instance().loader().stats();
        return s.started > 0 && s.started == s.finished;
    }));
    // Only the cards on screen and a screen beyond them exist and load their pictures.
    const int made = ImageCache::instance().loader().stats().started;
    // Three widths of 1280, the screen and the cacheBuffer on either side: 3840 / 166 is 23 in
    // whole numbers, plus 2 for cards cut at the edges, so at most 25 of the 500.
    QVERIFY2(made <= 3 * 1280 / 166 + 2, qPrintable(QString::number(made)));

    // A mouse drag to the left scrolls the row.
    const QPoint from = list->mapToScene(QPointF(700, 100)).toPoint();
    QTest::mousePress(m_harness->window(), Qt::LeftButton, {}, from);
    // Several small moves, as a Flickable takes over the mouse only after it has passed the drag
    // threshold; one jump would not resemble a drag.
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(m_harness->window(), from - QPoint(i * 40, 0), 10);
    }
    QTest::mouseRelease(m_harness->window(), Qt::LeftButton, {}, from - QPoint(400, 0), 10);
    // The drag covers 400 px, but the threshold takes some of it and the list may glide on, so
    // only a clear movement is asked for.
    QVERIFY(m_harness->waitFor([&] { return list->property("contentX").toReal() > 200; }));
}

void TestSharedComponents::rowIsOneTraversalGroup() {
    QQuickItem* scene = showOnPage(*m_harness, R"(
Column {
    SectionRow {
        objectName: "first"; width: parent.width; title: "Uno"; model: 3
        delegate: PosterCard { required property int index; objectName: "a" + index; title: "A" + index
                               autofocus: index === 0 }
    }
    SectionRow {
        objectName: "second"; width: parent.width; title: "Dos"; model: 40
        delegate: PosterCard { required property int index; objectName: "b" + index; title: "B" + index }
    }
}
)");
    QVERIFY(scene);
    // The focus is on an item inside the card, such as "posterFace", so the parents are searched
    // for the first name of one to three letters: "a0" or "b16" match, longer names are passed
    // over. Names of three letters or fewer inside a card would break this.
    const auto focusedCard = [&] {
        for (QQuickItem* i = m_harness->focused(); i; i = i->parentItem()) {
            if (i->objectName().size() <= 3 && !i->objectName().isEmpty())
                return i->objectName();
        }
        return QString();
    };
    QVERIFY(m_harness->waitFor([&] { return focusedCard() == u"a0"; }));
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    QCOMPARE(focusedCard(), QStringLiteral("a2"));
    // Down leaves the row for the card under the same place.
    m_harness->press(Qt::Key_Down);
    QCOMPARE(focusedCard(), QStringLiteral("b2"));
    m_harness->press(Qt::Key_Up);
    QCOMPARE(focusedCard(), QStringLiteral("a2"));
    // At its end the row lets the arrow go on: the nearest card that way, in the next row.
    m_harness->press(Qt::Key_Right);
    // The first row ends at a2, so b3 below and to the right is the nearest card in that
    // direction.
    QCOMPARE(focusedCard(), QStringLiteral("b3"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(focusedCard(), QStringLiteral("b4"));
    // Far along a long row the focused card is brought to the middle.
    for (int i = 0; i < 12; ++i)
        m_harness->press(Qt::Key_Right);
    // Twelve steps from b4 lead to b16, far enough from both ends of the 40 cards for the row to
    // scroll it to the middle. The middle is 640, half of the 1280 px page, with 2 px left for
    // rounding.
    QQuickItem* card = m_harness->focused();
    const double centre = card->mapToScene(QPointF(card->width() / 2, 0)).x();
    QVERIFY2(qAbs(centre - 640) < 2, qPrintable(QString::number(centre)));
}

LUMIVO_TEST_MAIN(TestSharedComponents)

#include "tst_shared_components.moc"
