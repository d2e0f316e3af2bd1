#pragma once

// main() for Qt Test programs of the windows: the process is prepared as the
// program prepares its own (shared OpenGL contexts for the browser, the
// sandbox off as root, the rendering path chosen for the display, no shader
// caches, the bound on pictures), but its messages stay on, for the tests to
// say them.

#include <QApplication>

#include "tests/support/qtest.h"
#include "ui/browser.h"
#include "ui/window_system.h"

#define RIVANO_QTEST_MAIN(TestClass)                \
    int main(int argc, char** argv) {               \
        rivano::PrepareToolkit();                   \
        QApplication app(argc, argv);               \
        rivano::SetUpToolkit();                     \
        app.setQuitOnLastWindowClosed(false);       \
        TestClass test;                             \
        const int failed = QTest::qExec(&test, argc, argv); \
        rivano::ui::Browser::ReleasePages();        \
        return failed;                              \
    }
