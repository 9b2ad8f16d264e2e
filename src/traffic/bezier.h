#pragma once
// Curve formulas of the lanes: quadratic and cubic Bezier points, derivatives and polyline lengths.
#include "platform/core/math.h"

namespace tc {

class Bezier {
 public:
  // (1-t)^2 p0 + 2(1-t)t p1 + t^2 p2, t clamped to 0..1.
  static Vector3 GetPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t);
  // 2(1-t)(p1-p0) + 2t(p2-p1); t is not clamped.
  static Vector3 GetFirstDerivative(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t);
  // (1-t)^3 p0 + 3(1-t)^2 t p1 + 3(1-t) t^2 p2 + t^3 p3, t clamped to 0..1.
  static Vector3 GetPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float t);
  // 3(1-t)^2 (p1-p0) + 6(1-t)t (p2-p1) + 3t^2 (p3-p2), t clamped to 0..1.
  static Vector3 GetFirstDerivative(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                                    float t);

  // Polyline length through the samples t = i / Accuracy, i = 0 .. Accuracy-1. The last sample
  // sits at (Accuracy-1)/Accuracy, so the final stretch of the curve is not measured: lane speeds
  // and stopping distances are tuned against this measure, so it is kept as it is.
  // Accuracy 1 or less logs an error and gives 0.
  static float GetLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, int Accuracy);
  static float GetLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, int Accuracy);
};

}  // namespace tc
