#pragma once

// The thread sanitizer's build runs every program several times slower (its time limits in ctest are scaled
// alike): a test that waits on something done at the machine's own pace waits `paceScale` times longer there,
// and a check of real-time pace itself holds only elsewhere.

namespace TestSupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool underThreadSanitizer = true;
#else
inline constexpr bool underThreadSanitizer = false;
#endif
#else
inline constexpr bool underThreadSanitizer = false;
#endif

inline constexpr int paceScale = underThreadSanitizer ? 5 : 1;

} // namespace TestSupport
