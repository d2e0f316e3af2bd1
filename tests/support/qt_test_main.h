#pragma once

// main() for Qt Test programs that may create the embedded browser: it
// needs shared OpenGL contexts before the application object, and
// Chromium's sandbox off when the tests run as root.

#include <QApplication>
#include <QtTest>

#include <unistd.h>

#define RIVANO_QTEST_MAIN(TestClass)                                     \
    int main(int argc, char** argv) {                                    \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);      \
        if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); \
        QApplication app(argc, argv);                                    \
        app.setQuitOnLastWindowClosed(false);                            \
        TestClass test;                                                  \
        return QTest::qExec(&test, argc, argv);                          \
    }
