// Gives the memory that large passes freed back to the system. The C library keeps freed
// blocks for later allocations, and a background thread's arena keeps them for that thread;
// after a large vault was read, decoded and scanned, megabytes of them would stay resident.
// A no-op where the C library offers no way to do so.
#pragma once

namespace app {

// Call after work that freed a lot at once (a load, a scan), on any thread.
void releaseFreedMemory();

}  // namespace app
