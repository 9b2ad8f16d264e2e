/*
 * Grows a box to take in a point and measures a point's squared distance from it, working axis by
 * axis.
 */
#include "platform/render/bounds.h"

#include <algorithm>

namespace tc {

void Bounds::Encapsulate(const Vector3& p) {
  Vector3 mn = Min(), mx = Max();
  mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
  mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
  *this = FromMinMax(mn, mx);
}

float Bounds::SqrDistance(const Vector3& p) const {
  float s = 0;
  for (int i = 0; i < 3; ++i) {
    float d = std::fabs(p[i] - center[i]) - extents[i];
    // An axis on which the point lies within the box adds nothing.
    if (d > 0) s += d * d;
  }
  return s;
}

}  // namespace tc
