#include "services/work.h"

#include <algorithm>
#include <vector>

#include "services/window_services.h"
#include "web/http.h"

namespace rivano {
namespace {

// How many load steps run now, one inside another: more than one only
// where a step's call into the windows ran another load's.
int g_steps = 0;

// Slots whose new load waits for the running step to return.
std::vector<LoadSlot*>& Waiting() {
    static std::vector<LoadSlot*> slots;
    return slots;
}

}  // namespace

void DownloadWork::Run() {
    bytes = DownloadUrl(url, DefaultInternet(), &outcome);
}

bool InLoadStep() {
    return g_steps > 0;
}

void Load::promise_type::unhandled_exception() noexcept {
    Services().EndOnFailure(std::current_exception());
}

Load::promise_type::~promise_type() {
    if (!slot) return;
    const auto self = Handle::from_promise(*this);
    if (slot->load_ == self) slot->load_ = {};
    if (slot->pending_ == self) slot->pending_ = {};
}

void Load::Resume(std::coroutine_handle<> load) {
    ++g_steps;
    load.resume();
    if (--g_steps > 0) return;
    // Loads started during the step start now, in the order they came.
    auto& waiting = Waiting();
    while (!waiting.empty()) {
        LoadSlot* slot = waiting.front();
        waiting.erase(waiting.begin());
        slot->StartPending();
    }
}

void LoadSlot::Start(Load load) {
    const Load::Handle handle = std::exchange(load.handle_, {});
    handle.promise().slot = this;
    if (g_steps > 0) {
        // Never a frame freed under a running step, nor two steps at once:
        // a load begun inside a step cuts and starts once the step returns.
        if (pending_) pending_.destroy();
        pending_ = handle;
        Enlist();
        return;
    }
    Cut();
    load_ = handle;
    Load::Resume(handle);
}

void LoadSlot::Cut() {
    if (pending_) pending_.destroy();
    if (g_steps > 0) {
        cutting_ = true;
        Enlist();
        return;
    }
    if (load_) load_.destroy();
}

void LoadSlot::Enlist() {
    auto& waiting = Waiting();
    if (std::find(waiting.begin(), waiting.end(), this) == waiting.end()) waiting.push_back(this);
}

void LoadSlot::StartPending() {
    if (std::exchange(cutting_, false) || pending_) {
        if (load_) load_.destroy();
    }
    if (!pending_) return;
    load_ = std::exchange(pending_, {});
    Load::Resume(load_);
}

Finished::~Finished() {
    if (!state_->load) return;
    // The load is cut while it waits: the work is cut and nobody is told
    // of its end.
    state_->load = {};
    work_->ended = nullptr;
    work_->waiting = nullptr;
    AbortTransfer(work_->abort);
}

bool Finished::await_suspend(std::coroutine_handle<> load) {
    const std::shared_ptr<State> state = state_;
    state->load = load;
    state->starting = true;
    work_->ended = [state](bool returned) {
        state->over = true;
        state->returned = returned;
        if (state->starting) return;
        if (const auto waiting = std::exchange(state->load, {})) Load::Resume(waiting);
    };
    Services().StartWork(work_);
    state->starting = false;
    // Work run where it was handed over has ended already: go on.
    if (!state->over) return true;
    state->load = {};
    return false;
}

}  // namespace rivano
