#include "gl_driver_pin.h"
#include "page_backdrop_check.h"
#include "test_environment.h"

#include <QGuiApplication>
#include <QQuickWindow>

using namespace lumivo::test;

// The backdrop with OpenGL, as the program draws it: one picture.
class TestGpuPageBackdrop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void drawnAsTheGradients_data() { addBackdropSizes(); }
    void drawnAsTheGradients() { checkBackdrop(); }
};

int main(int argc, char** argv) {
    TestEnvironment::prepare();
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        pinGlDrivers();
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QGuiApplication app(argc, argv);
    TestGpuPageBackdrop tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_gpu_page_backdrop.moc"
