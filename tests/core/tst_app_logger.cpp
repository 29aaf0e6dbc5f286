#include "core/app_logger.h"
#include "core/network_failure.h"
#include "test_main.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace lumivo;

class TestAppLogger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void lines_data();
    void lines();
    void oneCategoryPerChannel();
    void rulesOfTheCategoryApply();
    void qtWarningsAreRedacted();
    void qmlWarningsAreRedacted();
    void formatMessage_data();
    void formatMessage();

private:
    QStringList m_lines;
};

void TestAppLogger::init() {
    m_lines.clear();
    AppLogger::installMessageHandler([this](const QString& line) { m_lines << line; });
}

void TestAppLogger::cleanupTestCase() {
    qInstallMessageHandler(nullptr);
}

void TestAppLogger::lines_data() {
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("channel"); // empty: the default
    QTest::addColumn<QVariant>("error");  // invalid: none
    QTest::addColumn<QString>("expected");

    QTest::newRow("info") << "INFO"
                          << "Catálogo listo"
                          << "Catalog" << QVariant() << "Lumivo/Catalog [INFO] Catálogo listo";
    QTest::newRow("empty message") << "INFO"
                                   << ""
                                   << "Xtream" << QVariant() << "Lumivo/Xtream [INFO] ";
    QTest::newRow("warn without error has no bar")
        << "WARN"
        << "slow"
        << "" << QVariant() << "Lumivo/Lumivo [WARN] slow";
    QTest::newRow("warn with error and channel")
        << "WARN"
        << "retry"
        << "HLS" << QVariant("socket closed") << "Lumivo/HLS [WARN] retry | socket closed";
    QTest::newRow("error with empty error text")
        << "ERROR"
        << "failed"
        << "" << QVariant("") << "Lumivo/Lumivo [ERROR] failed | ";
    QTest::newRow("error without error object")
        << "ERROR"
        << "failed"
        << "Update" << QVariant() << "Lumivo/Update [ERROR] failed";
    QTest::newRow("message and error redacted")
        << "ERROR"
        << "GET http://h.tv/live/bob/pw/1.ts"
        << "Playback" << QVariant("open http://bob:pw@h.tv/x?token=abc")
        << "Lumivo/Playback [ERROR] GET http://h.tv/live/***/***/1.ts | open "
           "http://***:***@h.tv/x?token=***";
    QTest::newRow("percent signs are text")
        << "INFO"
        << "100% %s %1"
        << "Epg" << QVariant() << "Lumivo/Epg [INFO] 100% %s %1";
}

void TestAppLogger::lines() {
    QFETCH(QString, level);
    QFETCH(QString, message);
    QFETCH(QString, channel);
    QFETCH(QVariant, error);
    QFETCH(QString, expected);
    const QString ch = channel.isEmpty() ? AppLogger::kDefaultChannel : channel;
    const LogError err = error.isValid() ? LogError(error.toString()) : LogError();
    if (level == "INFO")
        AppLogger::info(message, ch);
    else if (level == "WARN")
        AppLogger::warn(message, err, ch);
    else
        AppLogger::error(message, err, ch);
    QCOMPARE(m_lines, QStringList{expected});
}

void TestAppLogger::oneCategoryPerChannel() {
    const QLoggingCategory& xtream = AppLogger::category("Xtream");
    QCOMPARE(&AppLogger::category("Xtream"), &xtream);
    QVERIFY(&AppLogger::category("Catalog") != &xtream);
    QCOMPARE(QByteArray(xtream.categoryName()), QByteArray("lumivo.Xtream"));
    // The error object renders itself: a failure by its string form.
    AppLogger::error("import",
                     NetworkFailure(FailureKind::forbidden, 403, "x", FailureOwner::provider),
                     "Catalog");
    AppLogger::warn("parse", LogError(std::runtime_error("bad json")));
    QCOMPARE(m_lines,
             (QStringList{"Lumivo/Catalog [ERROR] import | NetworkFailure(forbidden, HTTP 403)",
                          "Lumivo/Lumivo [WARN] parse | bad json"}));
}

void TestAppLogger::rulesOfTheCategoryApply() {
    QLoggingCategory::setFilterRules(QStringLiteral("lumivo.Quiet.info=false"));
    AppLogger::info("hidden", "Quiet");
    AppLogger::warn("shown", {}, "Quiet");
    // Debug lines stay off unless a rule turns them on.
    AppLogger::debug("not by default", "Quality");
    QLoggingCategory::setFilterRules(QStringLiteral("lumivo.Quality.debug=true"));
    AppLogger::debug("asked for", "Quality");
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(m_lines,
             (QStringList{"Lumivo/Quiet [WARN] shown", "Lumivo/Quality [DEBUG] asked for"}));
}

void TestAppLogger::qtWarningsAreRedacted() {
    // Qt quotes the pattern of an invalid expression in its own warning.
    const QRegularExpression broken(QStringLiteral("http://bob:s3cret@h.tv/get.php?password=pw("));
    QVERIFY(!broken.isValid());
    (void)broken.match(QStringLiteral("x"));
    QCOMPARE(m_lines.size(), 1);
    const QString& line = m_lines.first();
    QVERIFY2(line.startsWith("Lumivo/Lumivo [WARN] QRegularExpression"), qPrintable(line));
    QVERIFY2(line.contains("http://***:***@h.tv/get.php?password=***"), qPrintable(line));
    QVERIFY2(!line.contains("s3cret") && !line.contains("pw("), qPrintable(line));

    qWarning("plain %s", "Bearer abc.def");
    QCOMPARE(m_lines.last(), "Lumivo/Lumivo [WARN] plain Bearer ***");
}

void TestAppLogger::qmlWarningsAreRedacted() {
    // QML names the file in its warnings, and a stream address can be part of a path.
    QTemporaryDir dir;
    const QString folder = dir.path() + "/live/bob/s3cret";
    QVERIFY(QDir().mkpath(folder));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml\nQtObject {\n"
        "  property int n: missingName + 1\n"
        "  Component.onCompleted: console.warn(\"pin=1234 {\\\"token\\\": \\\"abc\\\"}\")\n"
        "}\n",
        QUrl::fromLocalFile(folder + "/Broken.qml"));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    const QString all = m_lines.join('\n');
    QVERIFY2(m_lines.size() >= 2, qPrintable(all));
    QVERIFY2(!all.contains("s3cret"), qPrintable(all));
    QVERIFY2(!all.contains("bob"), qPrintable(all));
    QVERIFY2(!all.contains("\"abc\""), qPrintable(all));
    QVERIFY2(all.contains("/live/***/***/Broken.qml"), qPrintable(all));
    QVERIFY2(all.contains("{\"token\": \"***\"}"), qPrintable(all));
}

void TestAppLogger::formatMessage_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("expected");
    QTest::newRow("our channel") << int(QtInfoMsg) << QByteArray("lumivo.Xtream")
                                 << "Lumivo/Xtream [INFO] m";
    QTest::newRow("default category")
        << int(QtWarningMsg) << QByteArray("default") << "Lumivo/Lumivo [WARN] m";
    QTest::newRow("no category") << int(QtCriticalMsg) << QByteArray() << "Lumivo/Lumivo [ERROR] m";
    QTest::newRow("qt category") << int(QtWarningMsg) << QByteArray("qt.network.ssl")
                                 << "Lumivo/Qt/qt.network.ssl [WARN] m";
    QTest::newRow("qml") << int(QtWarningMsg) << QByteArray("qml") << "Lumivo/Qt/qml [WARN] m";
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("lumivo.HLS") << "Lumivo/HLS [DEBUG] m";
    QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("default") << "Lumivo/Lumivo [ERROR] m";
}

void TestAppLogger::formatMessage() {
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QString, expected);
    QCOMPARE(AppLogger::formatMessage(QtMsgType(type),
                                      category.isNull() ? nullptr : category.constData(), "m"),
             expected);
}

LUMIVO_TEST_MAIN(TestAppLogger)
#include "tst_app_logger.moc"
