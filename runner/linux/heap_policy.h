// How the C library's allocator treats large blocks in this process.
//
// By default a block of 128 KiB or more is mapped from the system on its own and unmapped when
// it is freed, and free memory at the top of the heap goes back to the system as soon as it
// passes 128 KiB. A start reads the stored vault (megabytes of text, a copy of it, the decoded
// entries) and draws whole windows into images, so each large block arrived in fresh pages, and
// every fresh page is a fault the kernel serves one at a time: on a virtual machine some 11
// microseconds each, tens of milliseconds of a start.
//
// TuneHeapForReuse keeps large blocks (up to the allocator's limit of 32 MiB) inside the heap
// and lets up to 32 MiB of free memory stay there, so a block freed is handed out again without
// faulting its pages anew. Freed blocks are still wiped (scrub/wiping_delete.cpp) and the
// program gives idle memory back at its own moments (utils/freed_memory.h, malloc_trim).
//
// Every thread allocates from the one heap: a heap of a thread's own (the security scan's, a
// sync's) would keep its free top for good, since malloc_trim gives back only the main heap's
// top and the free inside of the others.
#pragma once

namespace runner {

// Call first in main, before large blocks are made. False when the C library refused a value
// (then its defaults stay in force).
bool TuneHeapForReuse();

}  // namespace runner
