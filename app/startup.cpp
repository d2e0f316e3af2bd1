#include "app/startup.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>

#include "app/main_window.h"
#include "directory/directory.h"
#include "services/controls.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/codepage.h"
#include "web/diagnostics.h"
#include "web/internet.h"

namespace rivano {
namespace {

Q_LOGGING_CATEGORY(lcWeb, "rivano.web", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRegex, "rivano.regex", QtWarningMsg)

// The core layers' reasons for a failure, as debug messages of one
// category per layer: off unless a developer turns them on, e.g.
// QT_LOGGING_RULES="rivano.*.debug=true".
void LogDiagnostic(std::string_view layer, std::string_view message) {
    const QString text = ui::FromUtf8(message);
    if (layer == "regex")
        qCDebug(lcRegex).noquote() << text;
    else
        qCDebug(lcWeb).noquote() << text;
}

std::function<void()> g_startupHook;
void (*g_releaseObserver)() = nullptr;

void ReleasePageRegex() {
    PageRegex.reset();
    if (g_releaseObserver) g_releaseObserver();
}

// Set before the application object exists, because the toolkit and the
// browser engine read them once, at their start.
void PrepareProcess() {
    PrepareToolkit();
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
}

bool HasPlatformPlugin(const QStringList& names) {
    QStringList folders = QCoreApplication::libraryPaths();
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : folders)
        for (const QString& name : names)
            if (QFileInfo::exists(folder + QStringLiteral("/platforms/") + name)) return true;
    return false;
}

// What keeps the toolkit from any display, in one line; null when one of
// the sessions it is given can be had.
const char* MissingDisplay() {
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty())
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (!x.isEmpty() && HasPlatformPlugin({QStringLiteral("libqxcb.so")})) return nullptr;
    if (!wayland.isEmpty()) {
        const QString socket = wayland.startsWith('/') ? QString::fromLocal8Bit(wayland)
                                                       : qEnvironmentVariable("XDG_RUNTIME_DIR") +
                                                             u'/' + QString::fromLocal8Bit(wayland);
        if (!QFileInfo::exists(socket))
            return x.isEmpty() ? "no display: no Wayland compositor listens at WAYLAND_DISPLAY"
                               : "no display: Qt's X11 platform is missing, and no Wayland "
                                 "compositor listens at WAYLAND_DISPLAY";
        if (HasPlatformPlugin(
                {QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqwayland-egl.so")}))
            return nullptr;
        return "no display: Qt's Wayland platform is missing: install qt6-wayland";
    }
    return "no display: Qt's X11 platform (libqxcb.so) is missing";
}

}  // namespace

void SetStartupHookForTesting(std::function<void()> hook) {
    g_startupHook = std::move(hook);
}
void SetReleaseObserverForTesting(void (*observer)()) {
    g_releaseObserver = observer;
}

bool EmbeddedPicturesIntact() {
    // Every picture the build compiled in (assets/CMakeLists.txt lists them
    // once), each of which must still decode.
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/pictures"), QDir::Files);
    while (it.hasNext()) {
        QImageReader reader(it.next());
        if (reader.read().isNull()) return false;
        ++pictures;
    }
    return pictures > 0;
}

int ProgramEntry() {
    // Without a display the toolkit would abort with advice of its own; the
    // user is told instead what is missing. (A platform named outright, as
    // for a virtual screen, is the toolkit's to find.)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (const char* missing = MissingDisplay()) {
            std::fprintf(stderr, "rivanotv: %s\n", missing);
            return 1;
        }
    }
    // The toolkit first.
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
    SetUpToolkit();
    InstallOutOfMemoryHandler();
    SetDiagnosticSink(&LogDiagnostic);
    InitInternet();
    SetServices(&QtServices());
    RegisterWindows();

    // The one global object, released by the one exit routine.
    PageRegex = std::make_unique<RegexObject>();
    RegisterExitRoutine(&ReleasePageRegex);

    // A damaged build or system ends here, before any window: without its
    // pictures or the code page 936 converter nothing would show right.
    if (!EmbeddedPicturesIntact())
        FatalError(QStringLiteral(
            "程序文件已损坏：内置图片无法读取。\nThe program's pictures are damaged."));
    if (!CodePageReady())
        FatalError(
            QStringLiteral("系统缺少 GBK（代码页 936）转换模块。\n"
                           "The system has no converter for code page 936 (GBK): "
                           "install glibc's gconv modules (libc6)."));

    // The splash window.
    if (!LoadWindow(ui::FromUtf8(controls::splash::kWindow)))
        FatalError(QStringLiteral("无法载入启动窗口。\nThe splash window could not be loaded."));

    // The message loop, while a window is loaded.
    SetLoopRunning(true);
    if (g_startupHook) g_startupHook();
    if (LoadedWindowCount() > 0) app.exec();
    SetLoopRunning(false);

    // The toolkit's final clean-up runs the exit routines; the process ends
    // there, as at the close button, whatever a worker still does: a cut
    // transfer or a cover given up ends with the process, never under
    // libcurl or a picture library torn down by static destructors.
    CutLoads();
    AbortInternetTransfers();
    ExitProgram(0);
}

}  // namespace rivano
