#include "native_plugins.h"
#include "test_main.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <clocale>
#include <cstring>
#include <memory>

using namespace lumivo;

namespace {

// Records which plugins register, in their order, and lets each register.
class RecordingRegistrar : public PluginRegistrar {
public:
    void registerPlugin(const char* name, Registration registration) override {
        names << QByteArray(name);
        registration();
    }

    QList<QByteArray> names;
};

const QByteArray kUsesVideoOutput = "import QtQuick\n"
                                    "import Lumivo.Video 1.0\n"
                                    "Item { property MpvVideoItem video: null }\n";

// Whether QML that names the video item loads; `errors` gets what QML said otherwise.
bool videoOutputLoads(QString& errors) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kUsesVideoOutput, QUrl());
    std::unique_ptr<QObject> object(component.create());
    errors = component.errorString();
    return object != nullptr;
}

} // namespace

class TestNativePlugins : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void registersInOrderBeforeQmlNeedsThem();
    void aSecondRegistrationChangesNothing();
};

void TestNativePlugins::registersInOrderBeforeQmlNeedsThem() {
    QString errors;
    QVERIFY(!videoOutputLoads(errors));
    QVERIFY2(errors.contains(QStringLiteral("Lumivo.Video")), qPrintable(errors));
    // Whatever the environment chose for numbers, libmpv gets the C form.
    QVERIFY(std::setlocale(LC_NUMERIC, "C.UTF-8"));

    RecordingRegistrar registrar;
    registerNativePlugins(registrar);
    QCOMPARE(registrar.names, (QList<QByteArray>{"SecureStoragePlugin", "VideoLibrariesPlugin",
                                                 "VideoOutputPlugin"}));
    QCOMPARE(std::strcmp(std::setlocale(LC_NUMERIC, nullptr), "C"), 0);
    QVERIFY2(videoOutputLoads(errors), qPrintable(errors));
}

void TestNativePlugins::aSecondRegistrationChangesNothing() {
    registerNativePlugins();
    registerNativePlugins();
    QString errors;
    QVERIFY2(videoOutputLoads(errors), qPrintable(errors));
}

LUMIVO_TEST_MAIN(TestNativePlugins)
#include "tst_native_plugins.moc"
