/*
 * Checks that seven C++ singletons reach QML as the very objects that C++ uses. The assertions
 * rule out a public default constructor at compile time. At run time each row loads a tiny QML
 * object that reads one singleton by name, and the pointer it saw is compared with instance().
 */
#include "test_main.h"

#include "ui/app_lifecycle.h"
#include "ui/image_provider.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "ui/theme/icon_table.h"
#include "ui/theme/theme.h"
#include "widgets/card_metrics.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <type_traits>

using namespace lumivo;

// Qt 6.4 builds a QML singleton with its public default constructor when it has one and
// ignores its create(): QML would then talk to a second instance that C++ never sees.
static_assert(!std::is_default_constructible_v<Navigator>);
static_assert(!std::is_default_constructible_v<Theme>);
static_assert(!std::is_default_constructible_v<Snackbar>);
static_assert(!std::is_default_constructible_v<AppLifecycle>);
static_assert(!std::is_default_constructible_v<ImageCache>);
static_assert(!std::is_default_constructible_v<IconTable>);
static_assert(!std::is_default_constructible_v<CardMetrics>);

class TestQmlSingletons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void qmlSeesTheProcessInstances_data();
    void qmlSeesTheProcessInstances();
};

// The name is pasted into QML source, so it must be the type's QML name. The casts are needed
// because a row's values must have exactly the column's type, QObject*. A further singleton needs
// a row here and an assertion above.
void TestQmlSingletons::qmlSeesTheProcessInstances_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QObject*>("instance");
    QTest::newRow("Navigator") << "Navigator" << static_cast<QObject*>(&Navigator::instance());
    QTest::newRow("Theme") << "Theme" << static_cast<QObject*>(&Theme::instance());
    QTest::newRow("Snackbar") << "Snackbar" << static_cast<QObject*>(&Snackbar::instance());
    QTest::newRow("AppLifecycle") << "AppLifecycle"
                                  << static_cast<QObject*>(&AppLifecycle::instance());
    QTest::newRow("ImageCache") << "ImageCache" << static_cast<QObject*>(&ImageCache::instance());
    QTest::newRow("IconTable") << "IconTable" << static_cast<QObject*>(&IconTable::instance());
    QTest::newRow("CardMetrics") << "CardMetrics"
                                 << static_cast<QObject*>(&CardMetrics::instance());
}

void TestQmlSingletons::qmlSeesTheProcessInstances() {
    QFETCH(QString, name);
    QFETCH(QObject*, instance);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // For the Theme row the last line becomes "QtObject { property QtObject seen: Theme }". The
    // URL is only the base for relative names and error messages; the source is the text given
    // here.
    component.setData(
        "import QtQml\nimport Lumivo\nQtObject { property QtObject seen: " + name.toUtf8() + " }",
        QUrl(QStringLiteral("qrc:/test/Singleton.qml")));
    // Declared after the engine, so the probe is destroyed before it.
    std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    QCOMPARE(probe->property("seen").value<QObject*>(), instance);
}

LUMIVO_TEST_MAIN(TestQmlSingletons)

#include "tst_qml_singletons.moc"
