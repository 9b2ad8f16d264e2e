#pragma once
// Axis-aligned boxes for culling.
#include "platform/core/math.h"

namespace tc {

struct Bounds {
  Vector3 center;
  Vector3 extents;  // half sizes

  Vector3 Min() const { return center - extents; }
  Vector3 Max() const { return center + extents; }
  static Bounds FromMinMax(const Vector3& mn, const Vector3& mx) { return {(mn + mx) * 0.5f, (mx - mn) * 0.5f}; }
  void Encapsulate(const Vector3& p);
  // Squared distance from p to the nearest point of the box (0 inside).
  float SqrDistance(const Vector3& p) const;
};

}  // namespace tc
