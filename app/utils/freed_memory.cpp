#include "utils/freed_memory.h"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace app {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    // Every arena, down to the pages still in use.
    malloc_trim(0);
#endif
}

}  // namespace app
