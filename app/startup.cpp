#include "app/startup.h"

#include <QApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QStringList>

#include <unistd.h>

#include "app/main_window.h"
#include "directory/directory.h"
#include "ui/window_system.h"
#include "web/internet.h"

namespace rivano {
namespace {

std::function<void()> g_startupHook;
void (*g_releaseObserver)() = nullptr;

void ReleasePageRegex() {
    PageRegex.reset();
    if (g_releaseObserver) g_releaseObserver();
}

// Set before the application object exists, because the toolkit and the
// browser engine read them once, at their start.
void PrepareProcess() {
    // The embedded browser needs shared OpenGL contexts, and Chromium's
    // sandbox cannot start as root (users are not root, so only then is it
    // switched off).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // The program prints nothing: none of Qt's messages (QT_LOGGING_RULES
    // still turns them back on, as it takes precedence over these rules),
    // and only fatal ones from the browser engine, whose own switches given
    // in QTWEBENGINE_CHROMIUM_FLAGS come later and so win.
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\n*.info=false\n*.warning=false\n*.critical=false"));
    QByteArray flags = "--log-level=3 --disable-gpu-shader-disk-cache";
    const QByteArray own = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!own.isEmpty()) flags += ' ' + own;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    // The program keeps no files: Qt's and Mesa's shader caches stay off.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

}  // namespace

void SetStartupHookForTesting(std::function<void()> hook) {
    g_startupHook = std::move(hook);
}
void SetReleaseObserverForTesting(void (*observer)()) {
    g_releaseObserver = observer;
}

bool EmbeddedPicturesIntact() {
    static const char* const kPictures[] = {"splash.gif",
                                            "logo.png",
                                            "home.png",
                                            "search.png",
                                            "player-placeholder.png",
                                            "preview-placeholder.png",
                                            "splash@2x.gif",
                                            "logo@2x.png",
                                            "home@2x.png",
                                            "search@2x.png",
                                            "player-placeholder@2x.png",
                                            "preview-placeholder@2x.png"};
    for (const char* name : kPictures) {
        QImageReader reader(QStringLiteral(":/pictures/") + QLatin1String(name));
        if (reader.read().isNull()) return false;
    }
    return true;
}

int ProgramEntry() {
    // 1. The toolkit.
    PrepareProcess();
    // The command line is not ours to read: Qt gets the program name alone.
    static char name[] = "rivanotv";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("RivanoTV"));
    // The launcher and the window name each other, so the taskbar shows the
    // right icon and name (X11: WM_CLASS "RivanoTV"; Wayland: the app id).
    app.setDesktopFileName(QStringLiteral("tv.rivano.RivanoTV"));
    app.setQuitOnLastWindowClosed(false);  // the toolkit's own rule below ends the loop
    // Covers come from servers we do not control: a picture that claims
    // more than 128 MB of pixels is refused before its memory is taken.
    QImageReader::setAllocationLimit(128);
    InstallOutOfMemoryHandler();
    InitInternet();
    SetServices(&QtServices());
    RegisterWindows();

    // 2, 3. The one global object and its release, the one exit routine.
    PageRegex = std::make_unique<RegexObject>();
    RegisterExitRoutine(&ReleasePageRegex);

    // 4. A damaged build ends here, before any window.
    if (!EmbeddedPicturesIntact())
        FatalError(QStringLiteral(
            "程序文件已损坏：内置图片无法读取。\nThe program's pictures are damaged."));

    // 5. The splash window.
    if (!LoadWindow(QStringLiteral("SplashWindow")))
        FatalError(QStringLiteral("无法载入启动窗口。\nThe splash window could not be loaded."));

    // 6. The message loop, while a window is loaded.
    SetLoopRunning(true);
    if (g_startupHook) g_startupHook();
    if (LoadedWindowCount() > 0) app.exec();
    SetLoopRunning(false);

    // The toolkit's final clean-up runs the exit routines.
    RunExitRoutines();
    return 0;
}

}  // namespace rivano
