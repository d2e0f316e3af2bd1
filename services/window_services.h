#pragma once

// The window and control services the room directory calls. Controls are
// addressed by their design names, list rows and columns count from 0, and
// texts cross as GBK. Free of Qt, so that a recording fake can stand in.

#include <exception>
#include <memory>
#include <string_view>

#include "services/room_rows.h"
#include "services/work.h"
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
    // A picture's decoding for `box`, to await (Finished) before SetPicture.
    virtual std::shared_ptr<PictureWork> DecodePicture(std::string_view box, ByteSet bytes) = 0;
    // Shows what `decoded` decoded to: empty or undecodable bytes, or a
    // decoding given up, leave only the box's background. True when a
    // picture shows.
    virtual bool SetPicture(std::string_view box, PictureWork& decoded) = 0;
    virtual void SetVisible(std::string_view control, bool visible) = 0;
    // Takes away any message the browser shows.
    virtual void BrowserNavigate(std::string_view browser, const TextValue& url) = 0;
    // The browser shows this in place of a page, until the next address.
    virtual void BrowserShowMessage(std::string_view browser, const TextValue& headline,
                                    const TextValue& detail) = 0;
    // A GET past any cache, to await: the body of any status, empty for an
    // empty URL, a failed connection or a download given up (past a time
    // bound of the services').
    virtual std::shared_ptr<DownloadWork> HttpReadFile(const TextValue& url) = 0;
    // Runs `work` off the windows' thread: its `ended` is called on this
    // thread once it has returned or was given up, never within this call
    // (but by services that run work where it is handed over). The windows
    // live on meanwhile: every input reaches them as usual.
    virtual void StartWork(std::shared_ptr<Work> work) = 0;
    // A failure no result can carry (a worker's failed allocation): the
    // program's fatal path.
    virtual void EndOnFailure(std::exception_ptr failure) = 0;
};

// Runs the work here and now, with its own abort token, and tells its end.
void RunWhereCalled(Work& work);

// Services with no windows behind them: every control is missing, so
// nothing is shown and nothing is selected, and work runs where called.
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
    std::shared_ptr<PictureWork> DecodePicture(std::string_view, ByteSet bytes) override {
        return std::make_shared<PictureWork>(std::move(bytes));
    }
    bool SetPicture(std::string_view, PictureWork&) override { return false; }
    void SetVisible(std::string_view, bool) override {}
    void BrowserNavigate(std::string_view, const TextValue&) override {}
    void BrowserShowMessage(std::string_view, const TextValue&, const TextValue&) override {}
    std::shared_ptr<DownloadWork> HttpReadFile(const TextValue& url) override {
        return std::make_shared<DownloadWork>(url);
    }
    void StartWork(std::shared_ptr<Work> work) override { RunWhereCalled(*work); }
    void EndOnFailure(std::exception_ptr failure) override { std::rethrow_exception(failure); }
};

// The services in use: set by the program at start-up (or by a test) and
// never freed, as they live as long as the process. Until one is set, and
// after SetServices(nullptr), the directory talks to services with no
// windows behind them: lists stay empty and transfers run where called.
WindowServices& Services();
// Returns the services that were in use, so that a test can put them back.
WindowServices* SetServices(WindowServices* services);

}  // namespace rivano
