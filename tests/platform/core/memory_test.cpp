// Moving the heap to huge pages keeps every byte where it was, however the system answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/memory.h"

namespace tc::testing {
namespace {

TEST(Memory, MovingTheHeapToHugePagesKeepsItsContents) {
  // Some 40 MB in small blocks, the way the traffic's records fill the heap.
  constexpr size_t kBlocks = 160000, kWords = 32;
  std::vector<std::unique_ptr<uint64_t[]>> blocks;
  blocks.reserve(kBlocks);
  for (size_t b = 0; b < kBlocks; ++b) {
    blocks.emplace_back(new uint64_t[kWords]);
    for (size_t w = 0; w < kWords; ++w) blocks.back()[w] = b * 0x9E3779B97F4A7C15ull + w;
  }
  const size_t moved = MoveHeapToHugePages();
  EXPECT_EQ(moved % (2u << 20), 0u) << "only whole 2 MB pages move";
  for (size_t b = 0; b < kBlocks; ++b)
    for (size_t w = 0; w < kWords; ++w)
      ASSERT_EQ(blocks[b][w], b * 0x9E3779B97F4A7C15ull + w) << "block " << b << " word " << w;
  // The heap goes on working: blocks freed and taken again.
  for (size_t b = 0; b < kBlocks; b += 2) blocks[b].reset(new uint64_t[kWords]{7});
  for (size_t b = 0; b < kBlocks; b += 2) ASSERT_EQ(blocks[b][0], 7u);
}

}  // namespace
}  // namespace tc::testing
