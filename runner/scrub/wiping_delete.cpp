// The program's global operator delete in every form, and the C library's free and realloc:
// each block is overwritten with zeros before it goes back to the C library, so a password, a
// key or a text that carried them does not stay readable in freed memory (a core dump, a swapped
// page, a later allocation that reads before it writes). The module, the plugins and the
// libraries they use (the toolkit's strings and byte arrays, the X and D-Bus client libraries)
// are loaded into this process and bind to these definitions, since the program exports them.
//
// Allocation is left as it is: operator new, malloc, calloc and aligned_alloc all hand out the
// C library's blocks, which malloc_usable_size measures. The definitions below free through the
// C library's own entry points (__libc_free and friends), so they never call themselves.
#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void __libc_free(void* block);
void* __libc_malloc(std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

#define WIPING_DELETE_EXPORT __attribute__((visibility("default")))

namespace {

// A block the C library mapped on its own (large ones) goes back to the system whole when it
// is freed, so nothing of it stays in the process: wiping it would only touch pages that may
// never have been used. The flag is the C library's, in the size word before the block.
bool IsMappedOnItsOwn(void* block) noexcept {
    constexpr std::size_t kMappedFlag = 0x2;
    std::size_t sizeWord = 0;
    std::memcpy(&sizeWord, static_cast<char*>(block) - sizeof(sizeWord), sizeof(sizeWord));
    return (sizeWord & kMappedFlag) != 0;
}

void WipeAndFree(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    // The whole block, also the slack past what was asked for: a string that shrank or a
    // vector that was cleared left its earlier contents there.
    if (!IsMappedOnItsOwn(block)) {
        explicit_bzero(block, malloc_usable_size(block));
    }
    __libc_free(block);
}

// The C library's realloc frees a block it moves, and the tail it cuts off, inside itself,
// where the wiping free never sees them: a growing block moves here through a copy, and a
// shrinking one has its tail wiped first.
void* WipingRealloc(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return __libc_malloc(size);
    }
    if (size == 0) {
        WipeAndFree(block);
        return nullptr;
    }
    if (IsMappedOnItsOwn(block)) {
        return __libc_realloc(block, size);  // moved by the system, never copied in the process
    }
    const std::size_t held = malloc_usable_size(block);
    if (size <= held) {
        explicit_bzero(static_cast<char*>(block) + size, held - size);
        return __libc_realloc(block, size);  // in place: a block that shrinks never moves
    }
    void* moved = __libc_malloc(size);
    if (moved == nullptr) {
        return nullptr;  // the block stays as it was, as realloc promises
    }
    std::memcpy(moved, block, held);
    WipeAndFree(block);
    return moved;
}

}  // namespace

extern "C" {

WIPING_DELETE_EXPORT void free(void* block) noexcept {
    WipeAndFree(block);
}

WIPING_DELETE_EXPORT void* realloc(void* block, std::size_t size) noexcept {
    return WipingRealloc(block, size);
}

WIPING_DELETE_EXPORT void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return WipingRealloc(block, total);
}

}  // extern "C"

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
