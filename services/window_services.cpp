#include "services/window_services.h"

namespace rivano {
namespace {

// No windows: every control is missing, so nothing is shown and nothing is
// selected.
class NoWindows final : public WindowServices {
public:
    void ListClear(std::string_view) override {}
    int ListInsertRow(std::string_view) override { return -1; }
    int ListRowCount(std::string_view) override { return 0; }
    void ListSetCell(std::string_view, int, int, const TextValue&) override {}
    TextValue ListGetCell(std::string_view, int, int) override { return {}; }
    int ListCurrentRow(std::string_view) override { return -1; }
    void ListSetMessage(std::string_view, const TextValue&, const TextValue&) override {}
    bool SetPicture(std::string_view, ByteSet) override { return false; }
    void SetVisible(std::string_view, bool) override {}
    void BrowserNavigate(std::string_view, const TextValue&) override {}
    void BrowserShowMessage(std::string_view, const TextValue&, const TextValue&) override {}
    ByteSet HttpReadFile(const TextValue&, TransferOutcome*) override { return {}; }
    void RunTransfer(const std::function<void()>& transfer,
                     const std::function<void(int)>&) override {
        transfer();
    }
};

WindowServices* g_services = nullptr;

}  // namespace

WindowServices& Services() {
    static NoWindows none;
    return g_services ? *g_services : none;
}

WindowServices* SetServices(WindowServices* services) {
    WindowServices* before = g_services;
    g_services = services;
    return before;
}

}  // namespace rivano
