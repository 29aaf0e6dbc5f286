/*
 * Checks the text table at three levels: the static resolveLanguage() and lookup(), the shared
 * Texts instance with its change signal, and QML bindings that read it through S. The instance
 * outlives each test, so init() puts it back to Spanish before every function and data row, and
 * cleanupTestCase() leaves it that way. The signal counts and the first QML labels rely on that
 * start.
 */
#include "core/build_config.h"
#include "quick_view.h"
#include "test_main.h"
#include "ui/l10n/texts.h"

#include <QSignalSpy>
#include <QUrl>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// The domain the "fromWeb" texts name, as the build was configured.
QString configuredDomain() {
    // An explicit account domain wins; otherwise the host of the web site is used, without scheme,
    // port or path. The expected texts thus follow the build's configuration.
    const QString domain = QString::fromUtf8(build::kWebAccountDomain);
    return domain.isEmpty() ? QUrl(QString::fromUtf8(build::kWebSite)).host() : domain;
}

} // namespace

// Lets a test column hold an optional, which keeps "no setting" apart from a setting that is
// empty.
Q_DECLARE_METATYPE(std::optional<QString>)

// The text table: which language shows, what each key says, and pages relabelling at
// once when the language changes.
class TestTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Texts::instance().setLanguage(QStringLiteral("es")); }
    void cleanupTestCase() { Texts::instance().setLanguage(QStringLiteral("es")); }

    void resolveLanguage_data();
    void resolveLanguage();
    void lookup_data();
    void lookup();
    void everyKeyHasBothLanguages();
    void setLanguageCanonicalises();
    void qmlRelabelsAtOnce();
};

// The rows describe two steps. A setting that is present decides alone, and an unsupported one
// gives Spanish without a look at the system. Only with no setting does the system locale count,
// where English gives "en" and the others tried here give "es".
void TestTexts::resolveLanguage_data() {
    QTest::addColumn<std::optional<QString>>("setting");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");
    const std::optional<QString> none;
    QTest::newRow("French system, no setting: the first supported, Spanish") << none << "fr_FR"
                                                                             << "es";
    QTest::newRow("British English system") << none << "en_GB"
                                            << "en";
    QTest::newRow("American English system") << none << "en_US"
                                             << "en";
    QTest::newRow("Mexican Spanish system") << none << "es_MX"
                                            << "es";
    QTest::newRow("no system locale") << none << "C"
                                      << "es";
    QTest::newRow("setting en wins over a French system")
        << std::optional<QString>(QStringLiteral("en")) << "fr_FR"
        << "en";
    QTest::newRow("setting es wins over an English system")
        << std::optional<QString>(QStringLiteral("es")) << "en_GB"
        << "es";
    // The English system would give "en" if an unsupported setting fell through to it, so "es"
    // shows that it doesn't.
    QTest::newRow("an unsupported setting is Spanish")
        << std::optional<QString>(QStringLiteral("de")) << "en_GB"
        << "es";
    // Upper case, a hyphen and a region are all accepted: "EN-gb" comes down to "en".
    QTest::newRow("a setting with a region")
        << std::optional<QString>(QStringLiteral("EN-gb")) << "es_ES"
        << "en";
    QTest::newRow("a deprecated code is its own language, not a supported one")
        << std::optional<QString>(QStringLiteral("iw")) << "en_GB"
        << "es";
    // The optional has a value, so this is not the "no setting" case, and the English system is
    // again ignored.
    QTest::newRow("an empty setting is Spanish") << std::optional<QString>(QString()) << "en_GB"
                                                 << "es";
}

void TestTexts::resolveLanguage() {
    QFETCH(std::optional<QString>, setting);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    // The locale is passed in, so the language of the machine running the test has no influence.
    QCOMPARE(Texts::resolveLanguage(setting, QLocale(system)), expected);
}

void TestTexts::lookup_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("home in English") << "en"
                                     << "home"
                                     << "Home";
    QTest::newRow("home in Spanish") << "es"
                                     << "home"
                                     << "Inicio";
    // An unknown key comes back unchanged instead of as an empty text. everyKeyHasBothLanguages()
    // builds on this to detect a missing translation.
    QTest::newRow("unknown key in Spanish") << "es"
                                            << "homme"
                                            << "homme";
    QTest::newRow("unknown key in English") << "en"
                                            << "homme"
                                            << "homme";
    QTest::newRow("the ellipsis is one character") << "en"
                                                   << "loading" << QStringLiteral("Loading\u2026");
    QTest::newRow("Spanish accents") << "es"
                                     << "recentChannels" << QStringLiteral("\u00DAltimos canales");
    QTest::newRow("fromWeb in Spanish") << "es"
                                        << "fromWeb"
                                        << "Desde " + configuredDomain();
    QTest::newRow("fromWeb in English") << "en"
                                        << "fromWeb"
                                        << "From " + configuredDomain();
    QTest::newRow("updatedAgo is a prefix") << "en"
                                            << "updatedAgo"
                                            << "Updated";
}

void TestTexts::lookup() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // The same text is asked for in two ways: with the language as an argument, and from the
    // instance after switching it.
    QCOMPARE(Texts::lookup(key, language), expected);
    Texts::instance().setLanguage(language);
    QCOMPARE(Texts::instance().get(key), expected);
}

void TestTexts::everyKeyHasBothLanguages() {
    // A second copy of the table's keys. Both lists are sorted before the comparison, so order is
    // free, but a key added to or removed from the table must be changed here too.
    const QStringList keys{
        "home",          "live",     "movies",      "series",         "search",    "lists",
        "settings",      "continue", "favChannels", "recentChannels", "newMovies", "newSeries",
        "quick",         "noLists",  "noListsMsg",  "addList",        "fromWeb",   "addFromPhone",
        "addWithRemote", "all",      "play",        "resume",         "fromStart", "addFav",
        "removeFav",     "season",   "nextEpisode", "loading",        "retry",     "empty",
        "updating",      "noInfo",   "updatedAgo"};
    QStringList tableKeys = Texts::instance().table()->keys();
    tableKeys.sort();
    QStringList expected = keys;
    expected.sort();
    QCOMPARE(tableKeys, expected);
    for (const QString& key : keys) {
        // A lookup that returns the key itself means there is no text. The comparison is
        // case-sensitive, so "Home" for "home" counts as translated, while a text spelt exactly
        // like its key would fail.
        QVERIFY2(Texts::lookup(key, QStringLiteral("es")) != key, qPrintable(key));
        QVERIFY2(Texts::lookup(key, QStringLiteral("en")) != key, qPrintable(key));
    }
}

void TestTexts::setLanguageCanonicalises() {
    Texts& texts = Texts::instance();
    // Starting from Spanish, "en_US" is stored as "en" and gives the first signal. Setting "en"
    // again changes nothing, so the count stays at 1. "pt" is unsupported and falls back to "es",
    // a real change and the second signal.
    QSignalSpy changed(&texts, &Texts::languageChanged);
    texts.setLanguage(QStringLiteral("en_US"));
    QCOMPARE(texts.language(), QStringLiteral("en"));
    texts.setLanguage(QStringLiteral("en"));
    QCOMPARE(changed.size(), 1);
    texts.setLanguage(QStringLiteral("pt"));
    QCOMPARE(texts.language(), QStringLiteral("es"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(texts.table()->value(QStringLiteral("home")).toString(), QStringLiteral("Inicio"));
}

// The shell's destinations and a dialog's button, bound to the table, relabel as soon as
// the language changes; nothing is rebuilt, and QML cannot overwrite a text.
void TestTexts::qmlRelabelsAtOnce() {
    // The counter "built" goes up once for each finished delegate. It stands at 7 after loading
    // and would grow if a language change made the Repeater create its items again.
    QuickView view(R"qml(
        import QtQuick
        import Lumivo
        Item {
            property alias rail: rail
            property alias button: button
            property int built: 0
            Column {
                Repeater {
                    id: rail
                    model: ["home", "live", "movies", "series", "search", "lists", "settings"]
                    Text { text: S.t[modelData]; Component.onCompleted: built++ }
                }
            }
            Text { id: button; objectName: "button"; text: S.t.addList + " (" + S.language + ")" }
            function overwrite() { S.t.home = "hacked" }
        }
    )qml");
    QVERIFY(view.root());
    auto* rail = view.root()->property("rail").value<QQuickItem*>();
    auto labels = [&] {
        QStringList out;
        // The bound matches the seven names in the Repeater's model; itemAt() is called by name
        // and hands back the delegate at that index.
        for (int i = 0; i < 7; ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(rail, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                                      Q_ARG(int, i));
            out << item->property("text").toString();
        }
        return out;
    };
    QCOMPARE(labels(), QStringList({"Inicio", "TV en directo", "Películas", "Series", "Buscar",
                                    "Mis listas", "Ajustes"}));
    Texts::instance().setLanguage(QStringLiteral("en"));
    // No event loop runs between the switch and this check, so the bindings must have updated
    // within setLanguage() itself.
    QCOMPARE(labels(), QStringList({"Home", "Live TV", "Movies", "Series", "Search", "My lists",
                                    "Settings"}));
    // This binding joins a text with the language code, so it is right only when both have
    // changed.
    QCOMPARE(view.find(QStringLiteral("button"))->property("text").toString(),
             QStringLiteral("Add list (en)"));
    QCOMPARE(view.root()->property("built").toInt(), 7);

    // The assignment from QML must leave the C++ table and the visible label as they were.
    QMetaObject::invokeMethod(view.root(), "overwrite");
    QCOMPARE(Texts::instance().get(QStringLiteral("home")), QStringLiteral("Home"));
    QCOMPARE(labels().first(), QStringLiteral("Home"));

    // Switching once more shows that the labels are still bound after the attempted overwrite.
    Texts::instance().setLanguage(QStringLiteral("es"));
    QCOMPARE(labels().first(), QStringLiteral("Inicio"));
}

LUMIVO_TEST_MAIN(TestTexts)
#include "tst_texts.moc"
