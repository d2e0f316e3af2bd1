/*
 * Holds the process-wide pointer to the services in use, with a do-nothing fallback, and runs work
 * synchronously on the calling thread.
 */
#include "services/window_services.h"

namespace rivano {
namespace {

WindowServices* g_services = nullptr;

}  // namespace

void RunWhereCalled(Work& work) {
    const AbortToken before = SetThreadAbortToken(work.abort);
    work.Run();
    SetThreadAbortToken(before);
    work.returned = true;
    work.Returned();
    // Moved to a local first, so the callable outlives its own call even if that call resets
    // `work.ended`.
    if (auto ended = std::move(work.ended)) ended(true);
}

WindowServices& Services() {
    static NoWindowServices none;
    // Checked on each call, so a later SetServices doesn't change references already handed out.
    return g_services ? *g_services : none;
}

WindowServices* SetServices(WindowServices* services) {
    WindowServices* before = g_services;
    g_services = services;
    return before;
}

}  // namespace rivano
