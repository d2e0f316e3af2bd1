#pragma once

// Window services that record every call and keep the room list as a table,
// so that the directory's logic runs without a window.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "services/window_services.h"
#include "web/http.h"

namespace rivano::test {

class RecordingServices final : public WindowServices {
public:
    std::vector<std::string> calls;
    std::vector<std::vector<TextValue>> rows;
    int selected = -1;
    std::vector<TextValue> downloads;  // HttpReadFile URLs
    ByteSet picture;
    bool pictureSet = false;
    std::vector<std::string> hidden, shown;
    std::vector<TextValue> navigated;
    // What the list and the browser say, as "headline | detail"; empty
    // when they say nothing.
    std::string listMessage, browserMessage;

    void ListClear(std::string_view) override {
        calls.push_back("ListClear");
        if (auto once = std::exchange(onListClear, nullptr)) once();
        rows.clear();
        selected = -1;
        listMessage.clear();
    }
    int ListInsertRow(std::string_view) override {
        calls.push_back("ListInsertRow");
        rows.emplace_back(4);
        return static_cast<int>(rows.size()) - 1;
    }
    int ListRowCount(std::string_view) override {
        calls.push_back("ListRowCount");
        return static_cast<int>(rows.size());
    }
    void ListSetCell(std::string_view, int row, int column, const TextValue& text) override {
        calls.push_back("ListSetCell " + std::to_string(row) + "," + std::to_string(column));
        rows.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)) = text;
    }
    void ListSwapRows(std::string_view, RoomRows& taken) override {
        calls.push_back("ListSwapRows " + std::to_string(taken.RowCount()));
        rows.clear();
        for (int row = 0; row < taken.RowCount(); ++row) {
            auto& cells = rows.emplace_back();
            for (int column = 0; column < RoomRows::kColumns; ++column)
                cells.emplace_back(taken.Cell(row, column));
        }
        taken.Clear();
        listMessage.clear();
    }
    TextValue ListGetCell(std::string_view, int row, int column) override {
        calls.push_back("ListGetCell " + std::to_string(row) + "," + std::to_string(column));
        if (row < 0 || row >= static_cast<int>(rows.size())) return {};
        return rows[static_cast<size_t>(row)][static_cast<size_t>(column)];
    }
    int ListCurrentRow(std::string_view) override {
        calls.push_back("ListCurrentRow");
        return selected;
    }
    void ListSetMessage(std::string_view, const TextValue& headline,
                        const TextValue& detail) override {
        calls.push_back("ListSetMessage");
        listMessage = headline + " | " + detail;
    }
    std::shared_ptr<PictureWork> DecodePicture(std::string_view, ByteSet bytes) override {
        calls.push_back("DecodePicture");
        return std::make_shared<PictureWork>(std::move(bytes));
    }
    // Bytes that start as a PNG's do count as a picture here.
    bool SetPicture(std::string_view box, PictureWork& decoded) override {
        calls.push_back("SetPicture " + std::string(box));
        picture = decoded.bytes;
        pictureSet = true;
        const ByteSet& bytes = decoded.bytes;
        return bytes.size() > 4 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
    }
    void SetVisible(std::string_view control, bool visible) override {
        calls.push_back("SetVisible " + std::string(control) + (visible ? " true" : " false"));
        (visible ? shown : hidden).emplace_back(control);
    }
    void BrowserNavigate(std::string_view browser, const TextValue& url) override {
        calls.push_back("BrowserNavigate " + std::string(browser));
        navigated.push_back(url);
        browserMessage.clear();
    }
    void BrowserShowMessage(std::string_view, const TextValue& headline,
                            const TextValue& detail) override {
        calls.push_back("BrowserShowMessage");
        browserMessage = headline + " | " + detail;
    }
    std::shared_ptr<DownloadWork> HttpReadFile(const TextValue& url) override {
        calls.push_back("HttpReadFile");
        downloads.push_back(url);
        return std::make_shared<DownloadWork>(url);
    }
    // Work runs on a worker as it is handed over (RunOnWorker), unless the
    // test holds it: then it waits in `held` until the test runs it
    // (RunHeld).
    void StartWork(std::shared_ptr<Work> work) override {
        calls.push_back("StartWork");
        if (hold) {
            held.push_back(std::move(work));
            return;
        }
        RunOnWorker(*work);
    }
    void EndOnFailure(std::exception_ptr failure) override { std::rethrow_exception(failure); }

    // Runs the held work `i` to its end and tells its end, as the windows'
    // thread hears of it.
    void RunHeld(size_t i) {
        const std::shared_ptr<Work> work = held.at(i);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        RunOnWorker(*work);
    }

    // Runs the work on a thread of its own, holding the work's abort token,
    // as the program's workers do, while this thread, the windows' one,
    // goes on as the windows' loop does while a work is awaited: turn after
    // turn it reads what the windows' handlers read (Turn) and asks the
    // work's `waiting` (as the loop's ticks do before a loading message is
    // due, so that the calls a test sees never hang on the machine's
    // speed). Once the work has returned, its end is told here. So a work
    // that touches anything but its own, or a worker that reaches the
    // window services, races this thread where ThreadSanitizer sees it.
    void RunOnWorker(Work& work) {
        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread worker([&work, &done, &failure] {
            const AbortToken before = SetThreadAbortToken(work.abort);
            try {
                work.Run();
            } catch (...) {
                failure = std::current_exception();
            }
            SetThreadAbortToken(before);
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) {
            Turn();
            if (work.waiting) work.waiting(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        if (failure) EndOnFailure(failure);
        work.returned = true;
        work.Returned();
        if (auto ended = std::move(work.ended)) ended(true);
    }

    // What a turn of the windows' loop may read while a work runs: the
    // program's state and what the windows show.
    void Turn() const {
        volatile std::size_t seen = PageText.size() + PlayerUrl.size() +
                                    static_cast<std::size_t>(MatchIndex) + calls.size() +
                                    rows.size() + listMessage.size() + browserMessage.size() +
                                    (PageRegex ? 1u : 0u);
        static_cast<void>(seen);
    }

    bool hold = false;
    std::vector<std::shared_ptr<Work>> held;
    // Run inside the next ListClear, as a window's call that ran a handler
    // would.
    std::function<void()> onListClear;
};

}  // namespace rivano::test
