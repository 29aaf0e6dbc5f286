#pragma once

#include "test_environment.h"

#include <QGuiApplication>
#include <QTest>

// The main() of every test executable: private folders first, then the application.
#define LUMIVO_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char** argv) {                                                              \
        lumivo::test::TestEnvironment::prepare();                                                  \
        QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));                           \
        QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));                            \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
