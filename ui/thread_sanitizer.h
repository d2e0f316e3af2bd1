#pragma once

// What ThreadSanitizer cannot see for itself, told where it happens; in any
// other build these do nothing. It sees only code built with it: not the
// locks inside Qt, nor the toolkit's own reads of memory (its calls into
// the C library are left unchecked by the suppressions, as the toolkit's
// own threads hand memory over through those locks).

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RIVANO_TELLS_TSAN 1
#endif
#endif

#ifdef RIVANO_TELLS_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_read_range(void* address, unsigned long size);
#endif

namespace rivano::ui {

// A hand-over through Qt (a pool's queue, an event posted across): what one
// side wrote before HandingOver, the other reads after TakingOver.
inline void HandingOver([[maybe_unused]] void* what) {
#ifdef RIVANO_TELLS_TSAN
    __tsan_release(what);
#endif
}
inline void TakingOver([[maybe_unused]] void* what) {
#ifdef RIVANO_TELLS_TSAN
    __tsan_acquire(what);
#endif
}

// The toolkit is about to read these bytes of ours on this thread, as a
// picture's decoding does: a write to them from another thread meanwhile
// is then a race the sanitizer reports.
inline void ToolkitReads([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t size) {
#ifdef RIVANO_TELLS_TSAN
    if (size > 0) __tsan_read_range(const_cast<void*>(bytes), size);
#endif
}

}  // namespace rivano::ui
