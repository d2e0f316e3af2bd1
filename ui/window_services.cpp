/*
 * Keeps one shared pointer, read afresh by Services, so a replacement shows at the next call.
 */
#include "ui/window_services.h"

namespace rivano {
namespace {
WindowServices* g_services = nullptr;
}

WindowServices& Services() {
    return *g_services;
}
void SetServices(WindowServices* services) {
    g_services = services;
}

}  // namespace rivano
