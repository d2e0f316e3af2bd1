#pragma once

// Work on a text of some megabytes split in parts that run at once, one
// thread each.

#include <cstddef>
#include <functional>

namespace rivano {

// How many parts `size` (bytes or units) makes, each of at least `perPart`:
// no more than the machine's cores, nor eight. Under two, the work is best
// done in one piece.
unsigned PartsFor(size_t size, size_t perPart);
// Counts `cores` for the machine's (0: the machine's own), so that a test
// makes parts on a machine of one core too; returns the count before.
unsigned SetPartsCoresForTesting(unsigned cores);

// Runs work(0) .. work(parts - 1) at once, on threads kept for the purpose
// and the calling thread, which does all of them when no thread can be had.
// Returns once all are done. `work` must not throw, nor run parts itself;
// callers on other threads wait their turn.
void RunInParts(unsigned parts, const std::function<void(unsigned)>& work);

}  // namespace rivano
