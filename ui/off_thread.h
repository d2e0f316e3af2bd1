#pragma once

// Work handed off the windows' thread, and its end told back to it (see
// services/work.h for the loads that await it).

#include <exception>
#include <memory>

namespace rivano {
class Work;
}

namespace rivano::ui {

// Runs `work` on a worker: its kept thread, or the pool's for work that
// may be given up. Once it has returned, its Returned and its `ended`
// (true) are called on the windows' thread, in a turn of their own; past
// its limit, `ended` (false) comes first, its transfers are cut, and Run
// ends alone. `waiting` is called every 150 ms while the work is awaited,
// and the pointer shows a busy arrow meanwhile.
void StartOffThread(std::shared_ptr<Work> work);

// A failure the work could not turn into a result of its own ends the
// program through its fatal path.
void EndOnFailure(const std::exception_ptr& failure);

}  // namespace rivano::ui
