#include <cstdio>

#include "commands.h"

namespace tc::sim {
int Check(const Args&) {
  std::fprintf(stderr, "truckcity-sim: this command is not built yet\n");
  return 2;
}
}  // namespace tc::sim
