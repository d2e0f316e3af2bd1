#pragma once

// The window and control services the room directory calls. Controls are
// addressed by their design names, list rows and columns count from 0, and
// texts cross as GBK. Free of Qt, so that a recording fake can stand in.

#include <functional>
#include <string_view>

#include "services/room_rows.h"
#include "web/internet.h"
#include "web/text.h"

namespace rivano {

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // Takes the message away with the rows.
    virtual void ListClear(std::string_view list) = 0;
    // Appends one empty row; returns its index.
    virtual int ListInsertRow(std::string_view list) = 0;
    virtual int ListRowCount(std::string_view list) = 0;
    virtual void ListSetCell(std::string_view list, int row, int column, const TextValue& text) = 0;
    // Shows `rows` in place of the list's rows and message, in one step;
    // `rows` gets back what the list had.
    virtual void ListSwapRows(std::string_view list, RoomRows& rows) = 0;
    // The empty text for a row that does not exist, -1 included.
    virtual TextValue ListGetCell(std::string_view list, int row, int column) = 0;
    // The first selected row, -1 when none is.
    virtual int ListCurrentRow(std::string_view list) = 0;
    // While the list has no rows, its empty area says this: a headline and a
    // smaller line of detail. Rows, once there, are all it shows.
    virtual void ListSetMessage(std::string_view list, const TextValue& headline,
                                const TextValue& detail) = 0;
    // Empty or undecodable bytes leave only the box's background; true when
    // a picture shows. A picture that takes too long to decode is given up.
    virtual bool SetPicture(std::string_view box, ByteSet bytes) = 0;
    virtual void SetVisible(std::string_view control, bool visible) = 0;
    // Takes away any message the browser shows.
    virtual void BrowserNavigate(std::string_view browser, const TextValue& url) = 0;
    // The browser shows this in place of a page, until the next address.
    virtual void BrowserShowMessage(std::string_view browser, const TextValue& headline,
                                    const TextValue& detail) = 0;
    // Blocking GET past any cache: the body of any status, empty for an
    // empty URL or a failed connection. Waits as RunTransfer does. How the
    // transfer went goes to `outcome` when one is given.
    virtual ByteSet HttpReadFile(const TextValue& url, TransferOutcome* outcome = nullptr) = 0;
    // Runs a network transfer and returns when it is done. The windows stay
    // alive meanwhile: they repaint and can be moved, minimised and closed,
    // while every other input to them is held and delivered afterwards, in
    // order, so that one command never starts inside another. `waiting`,
    // when given, is called on the windows' thread several times a second
    // while the transfer runs, with the milliseconds since it started.
    virtual void RunTransfer(const std::function<void()>& transfer,
                             const std::function<void(int elapsedMs)>& waiting = {}) = 0;
};

// Services with no windows behind them: every control is missing, so
// nothing is shown and nothing is selected, and transfers run where called.
// A fake that keeps something (a list's rows, say) starts from here.
class NoWindowServices : public WindowServices {
public:
    void ListClear(std::string_view) override {}
    int ListInsertRow(std::string_view) override { return -1; }
    int ListRowCount(std::string_view) override { return 0; }
    void ListSetCell(std::string_view, int, int, const TextValue&) override {}
    void ListSwapRows(std::string_view, RoomRows&) override {}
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

// The services in use: set by the program at start-up (or by a test) and
// never freed, as they live as long as the process. Until one is set, and
// after SetServices(nullptr), the directory talks to services with no
// windows behind them: lists stay empty and transfers run where called.
WindowServices& Services();
// Returns the services that were in use, so that a test can put them back.
WindowServices* SetServices(WindowServices* services);

}  // namespace rivano
