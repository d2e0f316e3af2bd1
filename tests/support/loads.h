#pragma once

// Loads run on the window's loop and return at once: a test that started
// one (by a click, a key or a call) waits for its result here, on the
// event itself, not on a time.

#include <QTest>

#include "directory/directory.h"

namespace rivano::test {

// True once no load has a result still to show; the loop turns meanwhile.
// The bound only ends a test whose load never ends.
inline bool LoadsSettle() {
    return QTest::qWaitFor([] { return !LoadsInFlight(); }, 120000);
}

}  // namespace rivano::test
