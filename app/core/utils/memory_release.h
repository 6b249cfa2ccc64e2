// Hands the memory freed after a burst of work back to the system: the C
// library's allocator keeps freed pages of its heap for later use otherwise,
// and they stay in the resident size of a long-running process.
#pragma once

namespace velmorant {

void releaseFreedMemory();

// Small blocks go back to the heap as they are freed, instead of waiting in
// the allocator's fast lists: those lists are merged in one go at the next
// large request, and once a large dashboard was let go of (millions of small
// blocks, freed over many turns) that one request held the loop for tens of
// milliseconds. Called once at start-up.
void spreadFreeingCost();

} // namespace velmorant
