#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runner/linux/heap_policy.h"

namespace {

// Touches the block so that neither the compiler nor the allocator can leave it out.
void* Use(void* block, size_t size) {
    std::memset(block, 0x5A, size);
    EXPECT_EQ(static_cast<volatile unsigned char*>(block)[size - 1], 0x5A);
    return block;
}

// A vault's text, its copy and a window's image are blocks of megabytes: after the tuning they
// come from the heap, and once freed their pages serve the next one instead of going back to
// the system and faulting in anew.
TEST(HeapPolicyTest, LargeBlocksStayInTheHeapAndTheirPagesAreReused) {
    ASSERT_TRUE(runner::TuneHeapForReuse());
    constexpr size_t kLarge = 8 * 1024 * 1024;
    const size_t mappedBefore = mallinfo2().hblks;

    void* first = Use(std::malloc(kLarge), kLarge);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore) << "the block was mapped on its own";
    std::free(first);
    const size_t heapAfterFree = mallinfo2().arena;
    EXPECT_GE(heapAfterFree, kLarge) << "the freed block went back to the system";

    void* second = Use(std::malloc(kLarge), kLarge);
    EXPECT_EQ(mallinfo2().arena, heapAfterFree) << "the heap grew instead of reusing the block";
    std::free(second);
}

// How many heaps the allocator keeps, as it reports them.
int Heaps() {
    char* report = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&report, &size);
    malloc_info(0, out);
    std::fclose(out);
    const std::string text(report, size);
    std::free(report);
    int heaps = 0;
    for (size_t at = text.find("<heap nr="); at != std::string::npos;
         at = text.find("<heap nr=", at + 1)) {
        ++heaps;
    }
    return heaps;
}

// Memory freed by a worker thread (the security scan's copy of the vault) goes back to the one
// heap, where malloc_trim can give it back; a heap of the thread's own would keep its top.
TEST(HeapPolicyTest, WorkerThreadsAllocateFromTheOneHeap) {
    ASSERT_TRUE(runner::TuneHeapForReuse());
    std::thread worker([] { std::free(Use(std::malloc(1024 * 1024), 1024 * 1024)); });
    worker.join();
    EXPECT_EQ(Heaps(), 1);
}

}  // namespace
