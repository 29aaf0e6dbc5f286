#pragma once

#include "gl_driver_pin.h"
#include "test_environment.h"

#include <QGuiApplication>
#include <QTest>

// The main() of every test executable: private folders first, then `before` (what must
// come ahead of the application object), then the application.
#define LUMIVO_TEST_MAIN_AFTER(before, TestObject)                                                 \
    int main(int argc, char** argv) {                                                              \
        lumivo::test::TestEnvironment::prepare();                                                  \
        before;                                                                                    \
        QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));                           \
        QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));                            \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

#define LUMIVO_TEST_MAIN(TestObject) LUMIVO_TEST_MAIN_AFTER((void)0, TestObject)

// For a test executable whose windows draw with OpenGL, as the program's do.
#define LUMIVO_GL_TEST_MAIN(TestObject)                                                            \
    LUMIVO_TEST_MAIN_AFTER(lumivo::test::prepareOpenGl(), TestObject)
