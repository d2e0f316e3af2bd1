#include "ui/window_system.h"

#include <QApplication>
#include <QCursor>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ui/accessibility.h"
#include "ui/browser.h"
#include "ui/rendering_path.h"
#include "ui/off_thread.h"
#include "ui/thread_sanitizer.h"
#include "ui/widgets.h"
#include "web/http.h"
#include "web/internet.h"
#include "web/url.h"

namespace rivano {
namespace {

std::vector<ExitRoutine>& Routines() {
    static std::vector<ExitRoutine> routines;
    return routines;
}

std::map<QString, WindowDesign>& Designs() {
    static std::map<QString, WindowDesign> designs;
    return designs;
}

std::vector<QPointer<QWidget>>& Loaded() {
    static std::vector<QPointer<QWidget>> loaded;
    return loaded;
}

bool g_loopRunning = false;
char* g_reserve = nullptr;

void Forget(QObject* window) {
    auto& loaded = Loaded();
    std::erase_if(loaded, [window](const QPointer<QWidget>& w) { return !w || w == window; });
    if (loaded.empty() && g_loopRunning) QCoreApplication::exit(0);
}

bool OnGuiThread() {
    return !qApp || QThread::currentThread() == qApp->thread();
}

}  // namespace

void OnOutOfMemory() {
    // A worker cannot show the box: its failure is carried back to the
    // window's thread, which shows it (see ui/off_thread.h).
    if (!OnGuiThread()) throw std::bad_alloc();
    delete[] g_reserve;
    g_reserve = nullptr;
    std::set_new_handler(nullptr);  // a second failure inside the box aborts
    FatalError(QStringLiteral("内存不足，程序无法继续运行。\nOut of memory."));
}

namespace {

[[noreturn]] void EndProcess(int code) {
    std::fflush(nullptr);
    // Ends here and now: no window's close event, no further clean-up.
    _exit(code);
}

// A control by its design name, in the first loaded window that has one.
// Each name is looked up once and remembered while its control lives: the
// window services are asked for the same few controls at every step of
// every load.
QWidget* FindControl(std::string_view name) {
    static std::map<std::string, QPointer<QWidget>, std::less<>> found;
    const auto it = found.find(name);
    if (it != found.end() && it->second) return it->second;
    const QString key = ui::FromUtf8(name);
    for (const auto& window : Loaded()) {
        if (!window) continue;
        QWidget* w = window->objectName() == key ? window.data() : window->findChild<QWidget*>(key);
        if (w) {
            found.insert_or_assign(std::string(name), QPointer<QWidget>(w));
            return w;
        }
    }
    return nullptr;
}

ui::ReportList* FindList(std::string_view name) {
    // The room list, asked for at each step of a load.
    static std::string lastName;
    static QPointer<ui::ReportList> last;
    if (last && name == lastName) return last;
    auto* list = qobject_cast<ui::ReportList*>(FindControl(name));
    if (list) {
        lastName = name;
        last = list;
    }
    return list;
}

// How long a picture may take to decode before it is given up, and how
// long the download call, the cover's, may take: a cover is not worth more
// of the user's time than this, whatever the rate its bytes come at. With
// both, a room's player starts within three seconds whatever its cover
// does.
CoverLimits g_coverLimits;

// A picture decoded off the window's thread for a box of `keep`'s size.
class Decoding final : public PictureWork {
public:
    Decoding(ByteSet encoded, QSize size) : PictureWork(std::move(encoded)), keep(size) {
        // Read in place: the work owns the bytes.
        data = QByteArray::fromRawData(reinterpret_cast<const char*>(this->bytes.data()),
                                       static_cast<qsizetype>(this->bytes.size()));
    }
    void Run() override {
        if (bytes.empty()) return;
        ui::ToolkitReads(bytes.data(), bytes.size());
        picture = ui::DecodePicture(data, keep);
    }

    const QSize keep;
    QByteArray data;
    ui::DecodedPicture picture;
};

class QtWindowServices final : public WindowServices {
public:
    void ListClear(std::string_view list) override {
        auto* l = FindList(list);
        if (!l) return;
        l->Rooms().Clear();
        l->SetMessage({}, {});
    }
    int ListInsertRow(std::string_view list) override {
        auto* l = FindList(list);
        return l ? l->Rooms().AppendRow() : -1;
    }
    int ListRowCount(std::string_view list) override {
        auto* l = FindList(list);
        return l ? l->Rooms().Rows() : 0;
    }
    void ListSetCell(std::string_view list, int row, int column, const TextValue& text) override {
        if (auto* l = FindList(list)) l->Rooms().SetCell(row, column, text);
    }
    void ListSwapRows(std::string_view list, RoomRows& rows) override {
        auto* l = FindList(list);
        if (!l) return;
        l->Rooms().SwapRows(rows);
        l->SetMessage({}, {});
    }
    TextValue ListGetCell(std::string_view list, int row, int column) override {
        auto* l = FindList(list);
        return l ? TextValue(l->Rooms().Cell(row, column)) : TextValue();
    }
    int ListCurrentRow(std::string_view list) override {
        auto* l = FindList(list);
        if (!l) return -1;
        int first = -1;
        for (const QModelIndex& index : l->selectionModel()->selectedRows())
            if (first == -1 || index.row() < first) first = index.row();
        return first;
    }
    void ListSetMessage(std::string_view list, const TextValue& headline,
                        const TextValue& detail) override {
        if (auto* l = FindList(list)) l->SetMessage(ui::ToQt(headline), ui::ToQt(detail));
    }
    // The picture is decoded off the window's thread, within a time bound:
    // a cover that would take longer is given up, and its decoding ends on
    // its own with nothing of ours.
    std::shared_ptr<PictureWork> DecodePicture(std::string_view box, ByteSet bytes) override {
        auto* b = qobject_cast<ui::PictureBox*>(FindControl(box));
        auto work = std::make_shared<Decoding>(std::move(bytes), b ? b->size() : QSize());
        work->limit = g_coverLimits.decode;
        return work;
    }
    bool SetPicture(std::string_view box, PictureWork& decoded) override {
        auto* b = qobject_cast<ui::PictureBox*>(FindControl(box));
        if (!b) return false;
        auto* work = dynamic_cast<Decoding*>(&decoded);
        // A decoding given up may still be under way: nothing of it is read.
        if (!work || !work->returned) {
            b->SetDecoded({}, {});
            return false;
        }
        // An animation plays from a copy of its own: the work's bytes go with it.
        b->SetDecoded(work->picture, work->picture.animated
                                         ? QByteArray(work->data.constData(), work->data.size())
                                         : QByteArray());
        return b->HasPicture();
    }
    void SetVisible(std::string_view control, bool visible) override {
        if (auto* c = FindControl(control)) c->setVisible(visible);
    }
    void BrowserNavigate(std::string_view browser, const TextValue& url) override {
        if (auto* b = qobject_cast<ui::Browser*>(FindControl(browser))) b->Navigate(ui::ToQt(url));
    }
    void BrowserShowMessage(std::string_view browser, const TextValue& headline,
                            const TextValue& detail) override {
        if (auto* b = qobject_cast<ui::Browser*>(FindControl(browser)))
            b->ShowMessage(ui::ToQt(headline), ui::ToQt(detail));
    }
    std::shared_ptr<DownloadWork> HttpReadFile(const TextValue& url) override {
        auto work = std::make_shared<DownloadWork>(url);
        work->limit = g_coverLimits.download;
        return work;
    }
    void StartWork(std::shared_ptr<Work> work) override {
        if (!qApp || !OnGuiThread()) {
            RunWhereCalled(*work);
            return;
        }
        ui::StartOffThread(std::move(work), &rivano::EndOnFailure);
    }
    void EndOnFailure(std::exception_ptr failure) override { rivano::EndOnFailure(failure); }
};

}  // namespace

void EndOnFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        OnOutOfMemory();
    } catch (const std::exception& e) {
        FatalError(QStringLiteral("程序内部错误。\nInternal error: ") +
                   QString::fromLocal8Bit(e.what()));
    } catch (...) {
        FatalError(QStringLiteral("程序内部错误。\nInternal error."));
    }
}

CoverLimits SetCoverLimitsForTesting(CoverLimits limits) {
    return std::exchange(g_coverLimits, limits);
}

void PrepareToolkit() {
    // The embedded browser needs shared OpenGL contexts, and Chromium's
    // sandbox cannot start as root (users are not root, so only then is it
    // switched off).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The player's page is read to assistive technologies too, as any web
    // page is in a browser (the engine keeps it from them on Linux unless
    // told; a user's own setting stands). The engine builds that tree only
    // while an assistive technology is active.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // Without a session bus, nothing may start one for the program: the
    // D-Bus library would launch a daemon of its own (dbus-x11's autolaunch)
    // that outlives the program and writes into the home folder. An
    // address nothing listens at is tried and fails at once.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // The program keeps no files: Qt's and Mesa's shader caches stay off.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
}

void SetUpToolkit() {
    // Before any window, web view or engine part.
    ui::ChooseRenderingPath();
    ui::InstallAccessibility();
    // Covers come from servers we do not control: a picture that claims
    // more than 128 MB of pixels is refused before its memory is taken.
    QImageReader::setAllocationLimit(128);
}

void RegisterExitRoutine(ExitRoutine routine) {
    auto& routines = Routines();
    if (std::find(routines.begin(), routines.end(), routine) == routines.end())
        routines.push_back(routine);
}

void RunExitRoutines() {
    std::vector<ExitRoutine> routines;
    routines.swap(Routines());
    for (ExitRoutine routine : routines) routine();
}

void ClearExitRoutines() {
    Routines().clear();
}
int ExitRoutineCount() {
    return static_cast<int>(Routines().size());
}

void ExitProgram(int code) {
    g_loopRunning = false;
    for (const auto& window : Loaded())
        if (window) window->setEnabled(false);
    RunExitRoutines();
    EndProcess(code);
}

void FatalError(const QString& what) {
    g_loopRunning = false;
    // No window takes input any more; only the box does.
    if (qApp) {
        for (QWidget* w : QApplication::topLevelWidgets()) w->setEnabled(false);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("RivanoTV"), what, QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    } else {
        std::fprintf(stderr, "RivanoTV: %s\n", what.toLocal8Bit().constData());
    }
    ClearExitRoutines();
    EndProcess(255);
}

void InstallOutOfMemoryHandler() {
    if (!g_reserve) g_reserve = new char[1 << 20];
    std::set_new_handler(OnOutOfMemory);
}

void RegisterWindowDesign(const QString& name, WindowDesign design) {
    Designs()[name] = std::move(design);
}

QWidget* LoadWindow(const QString& name) {
    auto it = Designs().find(name);
    if (it == Designs().end()) return nullptr;
    QWidget* window = it->second();
    if (!window) return nullptr;
    window->setObjectName(name);
    Loaded().push_back(window);
    QObject::connect(window, &QObject::destroyed, qApp, [](QObject* w) { Forget(w); });
    if (auto* design = qobject_cast<ui::DesignWindow*>(window)) design->CentreOnScreen();
    window->show();
    return window;
}

void DestroyWindow(const QString& name) {
    if (QWidget* w = FindWindow(name)) w->deleteLater();
}

QWidget* FindWindow(const QString& name) {
    for (const auto& window : Loaded())
        if (window && window->objectName() == name) return window;
    return nullptr;
}

int LoadedWindowCount() {
    int n = 0;
    for (const auto& window : Loaded()) n += window ? 1 : 0;
    return n;
}

void SetLoopRunning(bool running) {
    g_loopRunning = running;
}

namespace {

// Home and End in a menu go to its first and last item, as in the menus of
// other desktop programs; the toolkit's menus take neither.
class MenuEnds final : public QObject {
public:
    static void Attach(QMenu* menu) {
        static MenuEnds ends;
        if (menu->property(kAttached).toBool()) return;
        menu->setProperty(kAttached, true);
        menu->installEventFilter(&ends);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Home && key->key() != Qt::Key_End) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* menu = static_cast<QMenu*>(watched);
        QList<QAction*> items;
        for (QAction* action : menu->actions())
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                items.append(action);
        if (!items.isEmpty())
            menu->setActiveAction(key->key() == Qt::Key_Home ? items.first() : items.last());
        return true;
    }

private:
    static constexpr const char* kAttached = "rivanoMenuEnds";
};

}  // namespace

void PopupMenu(QWidget*, QMenu* menu, const QWidget* under) {
    if (!menu) return;
    MenuEnds::Attach(menu);
    if (!under) {
        menu->popup(QCursor::pos() + QPoint(3, 3));
        return;
    }
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
    if (!menu->actions().isEmpty()) menu->setActiveAction(menu->actions().first());
}

void SetWindowState(QWidget* window, WindowState state) {
    if (!window || window->isHidden()) return;
    switch (state) {
        case WindowState::Normal:
            window->showNormal();
            break;
        case WindowState::Centred:
            if (auto* design = qobject_cast<ui::DesignWindow*>(window)) design->CentreOnScreen();
            break;
        case WindowState::Minimised:
            window->showMinimized();
            break;
        case WindowState::Maximised:
            window->showMaximized();
            break;
    }
}

WindowServices& QtServices() {
    static QtWindowServices services;
    return services;
}

}  // namespace rivano
