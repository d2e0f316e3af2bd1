#pragma once

// The window toolkit's process-level services: loading and destroying the
// design windows, popup menus, window states, and the end of the program
// (exit routines, ExitProgram, FatalError).

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <string_view>

#include "services/window_services.h"

class QAction;
class QMenu;
class QWidget;

namespace rivano {

// The toolkit as the program runs it, for the program and its GUI tests
// alike: PrepareToolkit before the application object exists (the toolkit
// and the browser engine read these once, at their start), SetUpToolkit
// once it does.
void PrepareToolkit();
void SetUpToolkit();

// How long a cover may take to decode off the window's thread, and its
// download, before either is given up (1 s and 2 s). Tests set them, so
// that whether a cover is given up never depends on the machine's speed;
// each returns the limit before.
struct CoverLimits {
    std::chrono::milliseconds decode{1000};
    std::chrono::milliseconds download{2000};
};
CoverLimits SetCoverLimitsForTesting(CoverLimits limits);

using ExitRoutine = void (*)();
// Appends a routine; one already in the list is not added again.
void RegisterExitRoutine(ExitRoutine routine);
// Runs the list in order of registration, each routine once, and empties it.
void RunExitRoutines();
void ClearExitRoutines();
int ExitRoutineCount();

// Window events stop, the exit routines run, the process ends with `code`.
[[noreturn]] void ExitProgram(int code);
// A failure a work could not turn into a result of its own ends the
// program through its fatal path (out of memory: OnOutOfMemory's).
void EndOnFailure(const std::exception_ptr& failure);
// A modal box saying what failed, then the exit routines are dropped unrun
// and the process ends with exit code -1.
[[noreturn]] void FatalError(const QString& what);
// Sends a failed allocation anywhere in the program to FatalError, with a
// small reserve freed first so that the box can still be shown.
void InstallOutOfMemoryHandler();
// What the handler does: on the windows' thread, the fatal box; on another
// thread, std::bad_alloc, for the thread that waits for it to report.
void OnOutOfMemory();

// Window designs by name; LoadWindow builds one, centres and shows it.
using WindowDesign = std::function<QWidget*()>;
void RegisterWindowDesign(const QString& name, WindowDesign design);
QWidget* LoadWindow(const QString& name);
// Carried out once the running handler has returned.
void DestroyWindow(const QString& name);
QWidget* FindWindow(const QString& name);
int LoadedWindowCount();
// While set, losing the last loaded window ends the message loop with 0.
void SetLoopRunning(bool running);

// Pops the menu up 3 pixels right of and below the pointer and returns at
// once: the menu's `triggered` tells the choice. Opened from a key, `under`
// is the button the menu opens under, its first item active, as a keyboard
// user looks for it.
void PopupMenu(QWidget* window, QMenu* menu, const QWidget* under = nullptr);
// The toolkit's window states, in its own numbering; nothing changes while
// the window is hidden.
enum class WindowState { Normal = 0, Centred = 1, Minimised = 2, Maximised = 3 };
void SetWindowState(QWidget* window, WindowState state);

// The control services on the loaded Qt windows.
WindowServices& QtServices();

}  // namespace rivano
