#include "services/window_services.h"

namespace rivano {
namespace {

WindowServices* g_services = nullptr;

}  // namespace

WindowServices& Services() {
    static NoWindowServices none;
    return g_services ? *g_services : none;
}

WindowServices* SetServices(WindowServices* services) {
    WindowServices* before = g_services;
    g_services = services;
    return before;
}

}  // namespace rivano
