#pragma once

// Work handed off the windows' thread, and its end told back to it (see
// services/work.h for the loads that await it).

#include <exception>
#include <memory>

namespace rivano {
class Work;
}

namespace rivano::ui {

// What the windows' thread is to do with a failure the work could not
// turn into a result of its own (an exception out of Run).
using WorkFailed = void (*)(const std::exception_ptr& failure);

// Runs `work` on a worker: its kept thread, or the pool's for work that
// may be given up. Once it has returned, a failure out of it goes to
// `failed` (never null: a failure is never dropped), then its Returned and its `ended` (true) are called on the
// windows' thread, in a turn of their own; past its limit, `ended` (false)
// comes first, its transfers are cut, and Run ends alone. `waiting` is
// called every 150 ms while the work is awaited, and the pointer shows a
// busy arrow meanwhile.
void StartOffThread(std::shared_ptr<Work> work, WorkFailed failed);

}  // namespace rivano::ui
