#pragma once
// Memory placement hints for large, long-lived working sets.
#include <cstddef>

namespace tc {

// Moves the process heap onto 2 MB pages where the system allows it (Linux with transparent huge
// pages available; elsewhere it does nothing). A town's traffic keeps its lane lists, vehicle
// records and objects in the heap, spread over tens of thousands of 4 KB pages; its per-frame pass
// over them then misses in the processor's address translation for nearly every vehicle. Worth
// calling once a large working set has been built, not per frame: it copies the heap's pages
// (about a second per gigabyte). Returns the bytes of heap moved; 0 when nothing could be.
size_t MoveHeapToHugePages();

}  // namespace tc
