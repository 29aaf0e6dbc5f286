/*
 * Checks the icon set at three levels: the table that knows names and path layers, the QML item
 * that draws a name, and the picture that joins a button's face with its icon. The tests that look
 * at drawn QML go through one helper, which lays a list of names out in a real window and hands
 * back the grabbed image, or a null image on failure, so callers test for null before reading
 * pixels. The grid of 88 px cells behind an 8 px margin is written both in the sheet's QML and in
 * the pixel test, so the two must change together. The logo is read straight from the resources.
 */
#include "test_main.h"

#include "ui/theme/icon_glyph.h"
#include "ui/theme/icon_table.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

using namespace lumivo;

namespace {

// Every icon the screens ask for by name.
const QStringList kNames = {"home",
                            "home_outline",
                            "live",
                            "live_outline",
                            "movie",
                            "movie_outline",
                            "series",
                            "series_outline",
                            "search",
                            "lists",
                            "lists_outline",
                            "settings",
                            "settings_outline",
                            "play",
                            "pause",
                            "add",
                            "edit",
                            "delete",
                            "refresh",
                            "star",
                            "star_outline",
                            "favorite",
                            "favorite_outline",
                            "image",
                            "qr",
                            "error",
                            "info",
                            "check",
                            "close",
                            "back",
                            "chevron_left",
                            "chevron_right",
                            "chevron_up",
                            "chevron_down",
                            "tv",
                            "phone",
                            "link",
                            "volume",
                            "subtitles",
                            "audio",
                            "skip_next",
                            "fit",
                            "replay",
                            "list",
                            "inbox",
                            "check_circle",
                            "play_circle"};

// A sheet of every icon, large and at the sizes the screens use, on the page colour.
const QByteArray kSheet = R"(
import QtQuick
import Lumivo
Rectangle {
    property var names: []
    width: 8 * 88 + 16
    height: Math.ceil(names.length / 8) * 88 + 16
    color: Theme.background
    Grid {
        x: 8; y: 8
        columns: 8
        Repeater {
            model: names
            Item {
                objectName: "cell_" + modelData
                width: 88; height: 88
                LIcon { objectName: "big_" + modelData; x: 8; y: 8; size: 48; name: modelData; color: Theme.onSurface }
                LIcon { x: 60; y: 8; size: 20; name: modelData; color: Theme.primary }
                LIcon { x: 60; y: 32; size: 16; name: modelData; color: Theme.textSecondary }
                Text { x: 4; y: 66; width: 80; text: modelData; color: Theme.textSecondary; font.pixelSize: 10; elide: Text.ElideRight }
            }
        }
    }
}
)";

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyNameIsDrawn();
    void unknownNamesDrawNothing();
    // Qt Test runs the _data slot first, then the test of the same name once for each row.
    void faceAndIconAsOnePicture_data();
    void faceAndIconAsOnePicture();
    void sheet();
    void logoIsInTheResources();

private:
    QImage render(const QStringList& names);
};

// Lays the names out eight to a row and returns the window's pixels. The 47 names of kNames need 6
// rows, so that sheet is 8 * 88 + 16 = 720 wide and 6 * 88 + 16 = 544 high.
QImage TestIcons::render(const QStringList& names) {
    QQuickView view;
    // Lets "import Lumivo" in the sheet resolve to the module inside the resources.
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(view.engine());
    component.setData(kSheet, QUrl(QStringLiteral("qrc:/test/IconSheet.qml")));
    // The names go in as an initial property, so the root's height already counts the rows when
    // the window is sized from it below.
    auto* root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("names"), names}}));
    // Null when the QML does not compile or its root is not an item; the component's errors go to
    // the log, as the caller only sees a null image.
    if (!root) {
        qWarning().noquote() << component.errorString();
        return {};
    }
    view.setContent(component.url(), &component, root);
    view.resize(int(root->width()), int(root->height()));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return {};
    // An exposed window may not have drawn its final frame yet, so the scene gets a moment before
    // the grab.
    QTest::qWait(50);
    return view.grabWindow();
}

void TestIcons::everyNameIsDrawn() {
    // Asked of the table first, so a missing name fails under its own name and not as a dark
    // square.
    for (const QString& name : kNames)
        QVERIFY2(IconTable::instance().has(name), qPrintable(name));
    const QImage sheet = render(kNames);
    QVERIFY(!sheet.isNull());
    // Each 48 px icon leaves a good number of light pixels in its square: its path data
    // parsed and drew.
    const double scale = sheet.width() / double(8 * 88 + 16);
    for (int i = 0; i < kNames.size(); ++i) {
        // The big icon's square in logical pixels: grid margin, cell, then the icon's own offset.
        // Index 9 is column 1, row 1, so it starts at 8 + 88 + 8 = 104 both ways. With two device
        // pixels to a logical one, that corner is read at 208.
        const QRect square(8 + (i % 8) * 88 + 8, 8 + (i / 8) * 88 + 8, 48, 48);
        int lit = 0;
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                lit += qGray(sheet.pixel(int(x * scale), int(y * scale))) > 128;
        // More than 60 of the 48 * 48 = 2304 sampled points must be light, few enough for a thin
        // outline to pass. This only tells icon from page while the page colour itself stays at or
        // below 128 grey.
        QVERIFY2(lit > 60, qPrintable(kNames[i] + QStringLiteral(": ") + QString::number(lit)));
    }
}

void TestIcons::unknownNamesDrawNothing() {
    QVERIFY(!IconTable::instance().has(QStringLiteral("no_such_icon")));
    // A missing key and an empty path both read as an empty string here, so either form of
    // "nothing to draw" passes.
    const QVariantMap layers = IconTable::instance().layers(QStringLiteral("no_such_icon"));
    QCOMPARE(layers.value(QStringLiteral("stroke")).toString(), QString());
    QCOMPARE(layers.value(QStringLiteral("solid")).toString(), QString());
    QCOMPARE(layers.value(QStringLiteral("fill")).toString(), QString());
}

void TestIcons::faceAndIconAsOnePicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("backdrop");
    QTest::addColumn<bool>("iconDrawn");
    QTest::newRow("a heart on a faint face")
        << "favorite_outline" << QColor(255, 255, 255, 20) << true;
    QTest::newRow("a busy button: the face alone") << "" << QColor(255, 255, 255, 20) << false;
    QTest::newRow("a name the set lacks: the face alone")
        << "no_such_icon" << QColor(40, 60, 90, 255) << false;
}

// A round button's face and icon as one picture: the face's colour near its edge, clear
// corners outside its round, and the icon in the middle.
void TestIcons::faceAndIconAsOnePicture() {
    QFETCH(QString, name);
    QFETCH(QColor, backdrop);
    QFETCH(bool, iconDrawn);
    const QSize size(30, 30);
    const QImage face = IconGlyph::facePicture(name, 18, Qt::white, size, 15, backdrop);
    QCOMPARE(face.size(), size);
    QCOMPARE(qAlpha(face.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(face.pixel(29, 29)), 0);
    // Premultiplied, as the picture is.
    QCOMPARE(face.pixel(15, 2), qPremultiply(backdrop.rgba()));
    int lit = 0;
    // The middle 18 px square of the 30 px face: (30 - 18) / 2 = 6, so 6 to 23 each way. A pixel
    // counts once it differs from the plain face, whatever the icon's colour.
    for (int y = 6; y < 24; ++y)
        for (int x = 6; x < 24; ++x)
            lit += face.pixel(x, y) != qPremultiply(backdrop.rgba());
    QCOMPARE(lit > 20, iconDrawn);
    // Made once: the same picture again.
    QCOMPARE(IconGlyph::facePicture(name, 18, Qt::white, size, 15, backdrop).cacheKey(),
             face.cacheKey());
}

void TestIcons::sheet() {
    // Takes the table's own names, not kNames, so the saved picture also shows icons no screen
    // asks for by name.
    const QImage sheet = render(IconTable::names());
    QVERIFY(!sheet.isNull());
    const QString dir = QStringLiteral(LUMIVO_BINARY_DIR "/screenshots");
    // Succeeds when the directory is already there; if it can't be made, the save below fails the
    // test.
    QDir().mkpath(dir);
    QVERIFY(sheet.save(dir + QStringLiteral("/icons.png")));
}

void TestIcons::logoIsInTheResources() {
    const QImage logo(QStringLiteral(":/Lumivo/assets/images/logo.png"));
    QVERIFY(!logo.isNull());
    QVERIFY(logo.hasAlphaChannel());
    // On a transparent ground, with the mark in the middle of its top half.
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    // For a logo 300 px high this is row 100, inside the top half, and it must be fully opaque.
    QCOMPARE(qAlpha(logo.pixel(logo.width() / 2, logo.height() / 3)), 255);
}

LUMIVO_TEST_MAIN(TestIcons)

#include "tst_icons.moc"
