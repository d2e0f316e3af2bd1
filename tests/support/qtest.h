#pragma once

// Qt Test for the tests of the windows. From Qt 6.7 on, the QTRY_ macros
// take their timeout as a std::chrono::milliseconds and narrow its count
// to int inside the macro, without a cast: -Wconversion reports that at
// every use in our code, as if the narrowing were ours. Where the build
// found the toolkit's macros so (RIVANO_QTRY_NARROWS, from CMake), the one
// inner macro is defined again with the narrowing written out; our own
// code keeps every warning.

#include <QtTest>

#if defined(RIVANO_QTRY_NARROWS)
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeoutAsGiven)                                                      \
    const auto qt_test_timeoutAsMs = [&] {                                                   \
        using namespace std::chrono_literals;                                                \
        return std::chrono::milliseconds{timeoutAsGiven};                                    \
    }();                                                                                     \
    const int qt_test_step = static_cast<int>(                                               \
        qt_test_timeoutAsMs.count() < 350 ? qt_test_timeoutAsMs.count() / 7 + 1 : 50);       \
    const int qt_test_timeoutValue = static_cast<int>(qt_test_timeoutAsMs.count());          \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) }                             \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
#endif
