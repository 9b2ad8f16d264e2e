/*
 * Evaluates quadratic and cubic curves as weighted sums of their control points, and measures
 * length by adding up straight chords between sampled points. Both length overloads wrap the
 * matching point function in a lambda and share one summing template. Nothing is stored between
 * calls.
 */
#include "traffic/bezier.h"

#include "platform/core/log.h"

namespace tc {

Vector3 Bezier::GetPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t) {
  t = Mathf::Clamp01(t);
  float u = 1.0f - t;
  // With t clamped, the weights are non-negative and add up to 1, so the point stays within the
  // control triangle: t = 0.25 gives 0.5625, 0.375 and 0.0625.
  return p0 * (u * u) + p1 * (2.0f * u * t) + p2 * (t * t);
}

Vector3 Bezier::GetFirstDerivative(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t) {
  return (p1 - p0) * (2.0f * (1.0f - t)) + (p2 - p1) * (2.0f * t);
}

Vector3 Bezier::GetPoint(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float t) {
  t = Mathf::Clamp01(t);
  float u = 1.0f - t;
  return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}

Vector3 Bezier::GetFirstDerivative(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                                   float t) {
  t = Mathf::Clamp01(t);
  float u = 1.0f - t;
  return (p1 - p0) * (3.0f * u * u) + (p2 - p1) * (6.0f * u * t) + (p3 - p2) * (3.0f * t * t);
}

namespace {
// Sums the distances between consecutive samples as they are made: the same sum, in the same
// order, as keeping them in a list first, without the list.
template <class Curve>
float PolylineLength(int accuracy, Curve curve) {
  if (accuracy <= 1) {
    Console::Error("GetLength accuracy must be higher than 1!");
    return 0.0f;
  }
  float length = 0.0f;
  Vector3 prev = curve(0.0f);
  for (int i = 1; i < accuracy; ++i) {
    // Both casts matter, since integer division would give 0 for every i. With accuracy 10 an
    // evenly spaced straight curve of 10 m measures 9 m.
    Vector3 p = curve(static_cast<float>(i) / static_cast<float>(accuracy));
    length += Vector3::Distance(prev, p);
    prev = p;
  }
  return length;
}
}  // namespace

float Bezier::GetLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, int Accuracy) {
  return PolylineLength(Accuracy, [&](float t) { return GetPoint(p0, p1, p2, t); });
}

float Bezier::GetLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, int Accuracy) {
  return PolylineLength(Accuracy, [&](float t) { return GetPoint(p0, p1, p2, p3, t); });
}

}  // namespace tc
