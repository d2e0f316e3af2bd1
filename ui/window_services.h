#pragma once

// The window and control services the room directory calls. Controls are
// addressed by their design names, list rows and columns count from 0, and
// texts cross as GBK. Free of Qt, so that a recording fake can stand in.

#include <functional>
#include <string_view>

#include "web/text.h"

namespace rivano {

class WindowServices {
public:
    virtual ~WindowServices() = default;

    virtual void ListClear(std::string_view list) = 0;
    // Appends one empty row; returns its index.
    virtual int ListInsertRow(std::string_view list) = 0;
    virtual int ListRowCount(std::string_view list) = 0;
    virtual void ListSetCell(std::string_view list, int row, int column, const TextValue& text) = 0;
    // The empty text for a row that does not exist, -1 included.
    virtual TextValue ListGetCell(std::string_view list, int row, int column) = 0;
    // The first selected row, -1 when none is.
    virtual int ListCurrentRow(std::string_view list) = 0;
    // Empty or undecodable bytes leave only the box's background.
    virtual void SetPicture(std::string_view box, const ByteSet& bytes) = 0;
    virtual void SetVisible(std::string_view control, bool visible) = 0;
    virtual void BrowserNavigate(std::string_view browser, const TextValue& url) = 0;
    // Blocking GET past any cache: the body of any status, empty for an
    // empty URL or a failed connection. Waits as RunTransfer does.
    virtual ByteSet HttpReadFile(const TextValue& url) = 0;
    // Runs a network transfer and returns when it is done. The windows stay
    // alive meanwhile: they repaint and can be moved, minimised and closed,
    // while every other input to them is held and delivered afterwards, in
    // order, so that one command never starts inside another.
    virtual void RunTransfer(const std::function<void()>& transfer) = 0;
};

// The services in use: set by the program at start-up (or by a test) and
// never freed, as they live as long as the process. Until one is set, and
// after SetServices(nullptr), the directory talks to services with no
// windows behind them: lists stay empty and transfers run where called.
WindowServices& Services();
// Returns the services that were in use, so that a test can put them back.
WindowServices* SetServices(WindowServices* services);

}  // namespace rivano
