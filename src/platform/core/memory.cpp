#include "platform/core/memory.h"

#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tc {

#if defined(__linux__)
namespace {
#ifndef MADV_COLLAPSE
constexpr int MADV_COLLAPSE = 25;  // Linux 6.1 and later
#endif
constexpr unsigned long kHugePage = 2ul << 20;
}  // namespace

size_t MoveHeapToHugePages() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  size_t moved = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line, "%lx-%lx", &from, &to) != 2 || !std::strstr(line, "[heap]")) continue;
    // Only whole 2 MB pages inside the heap can move.
    const unsigned long first = (from + kHugePage - 1) & ~(kHugePage - 1);
    const unsigned long last = to & ~(kHugePage - 1);
    if (last <= first) continue;
    void* at = reinterpret_cast<void*>(first);
    const size_t bytes = last - first;
    // Pages the heap gains later in this range come as huge pages too; those it has are copied
    // into huge pages now. Either may be refused (an older kernel, huge pages switched off).
    madvise(at, bytes, MADV_HUGEPAGE);
    if (madvise(at, bytes, MADV_COLLAPSE) == 0) moved += bytes;
  }
  std::fclose(maps);
  return moved;
}
#else
size_t MoveHeapToHugePages() { return 0; }
#endif

}  // namespace tc
