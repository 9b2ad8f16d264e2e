#pragma once
// The game's one seeded random source (PCG32), so that a seed replays a run.
#include <cstdint>

#include "platform/core/math.h"

namespace tc {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint32_t NextU32();
  // Uniform in [0, 1], both ends included.
  float Value();
  // Uniform in [min, max], both ends included.
  float Range(float min, float max);
  // Uniform integer in [min, max), the top excluded; min when max <= min.
  int Range(int min, int max);
  // A point inside the sphere of radius 1.
  Vector3 InsideUnitSphere();
  uint64_t State() const { return state_; }

 private:
  uint64_t state_ = 0;
  uint64_t inc_ = 0;
};

}  // namespace tc
