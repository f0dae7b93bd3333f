#include "runner/linux/heap_policy.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace runner {

bool TuneHeapForReuse() {
#if defined(__GLIBC__)
    // 32 MiB is the largest mapping threshold the allocator takes on 64-bit systems; a larger
    // value is refused and the default kept.
    constexpr int kLargest = 32 * 1024 * 1024;
    const bool mapping = mallopt(M_MMAP_THRESHOLD, kLargest) == 1;
    const bool trimming = mallopt(M_TRIM_THRESHOLD, kLargest) == 1;
    const bool oneHeap = mallopt(M_ARENA_MAX, 1) == 1;
    return mapping && trimming && oneHeap;
#else
    return true;
#endif
}

}  // namespace runner
