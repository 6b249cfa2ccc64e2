// Hands the memory freed after a burst of work back to the system: the C
// library's allocator keeps freed pages of its heap for later use otherwise,
// and they stay in the resident size of a long-running process.
#pragma once

namespace velmorant {

void releaseFreedMemory();

} // namespace velmorant
