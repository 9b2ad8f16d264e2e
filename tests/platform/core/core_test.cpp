/*
 * Checks that one frame over a single object is counted once.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"

using namespace tc;

TEST(CoreSmoke, FrameRuns) {
  Engine e;
  e.CreateObject("a");
  e.Frame(1.0f / 60);
  EXPECT_EQ(e.time().frameCount(), 1);
}
