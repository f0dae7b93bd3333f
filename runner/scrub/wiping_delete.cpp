// The program's global operator delete, in every form: each block is overwritten with zeros
// before it goes back to the C library, so a password, a key or a text that carried them does
// not stay readable in freed memory (a core dump, a swapped page, a later allocation that
// reads before it writes). The module and the plugins are loaded into this process and bind to
// these definitions, since the program exports them. The C library's own blocks (malloc and
// free, which the toolkit's strings use) are not covered; code that holds a secret in one of
// those wipes it itself.
//
// operator new is left as it is: the C++ library's allocates with malloc (aligned_alloc for
// over-aligned types), and malloc_usable_size knows either block.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>

#define WIPING_DELETE_EXPORT __attribute__((visibility("default")))

namespace {

void WipeAndFree(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    // The whole block, also the slack past what was asked for: a string that shrank or a
    // vector that was cleared left its earlier contents there.
    explicit_bzero(block, malloc_usable_size(block));
    std::free(block);
}

}  // namespace

WIPING_DELETE_EXPORT void operator delete(void* block) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete[](void* block) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete(void* block, std::size_t) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete[](void* block, std::size_t) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete(void* block, std::align_val_t) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete[](void* block, std::align_val_t) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete(void* block, std::align_val_t,
                                          const std::nothrow_t&) noexcept {
    WipeAndFree(block);
}
WIPING_DELETE_EXPORT void operator delete[](void* block, std::align_val_t,
                                            const std::nothrow_t&) noexcept {
    WipeAndFree(block);
}
