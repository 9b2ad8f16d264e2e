/*
 * Provides the vector, quaternion, colour and scalar arithmetic for the rest of the program, as
 * small value types with no shared state. Directions become rotations through AngleAxis,
 * FromToRotation and LookRotation, and a quaternion times a vector turns them back into
 * directions. Rotation code expects unit quaternions, which the raw constructor does not enforce.
 * Degenerate input such as a zero-length direction mostly falls back to a zero vector, a zero
 * angle or the identity instead of dividing by zero.
 */
#pragma once
// Vectors and rotations of the game world. World units are metres.
// Axes: +x right, +y up, +z forward. A heading is a rotation about +y in degrees,
// positive clockwise seen from above (forward turns towards right).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tc {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vector3 {
  float x = 0, y = 0, z = 0;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Down() { return {0, -1, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr Vector3 Back() { return {0, 0, -1}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }
  static constexpr Vector3 Left() { return {-1, 0, 0}; }

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }
  // An index other than 0 or 1 selects z; there is no range check.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  // Enough for comparing lengths, and it spares the square root.
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  Vector3 Normalized() const {
    float m = Magnitude();
    // Vectors no longer than 1e-5 become exactly zero, so callers can test the result to detect a
    // missing direction.
    return m > 1e-5f ? *this / m : Zero();
  }

  static constexpr float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).Magnitude(); }
  static constexpr float SqrDistance(const Vector3& a, const Vector3& b) { return (a - b).SqrMagnitude(); }
  static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return a + (b - a) * t;
  }
  static constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
  static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  // Unsigned angle in degrees between two directions.
  static float Angle(const Vector3& a, const Vector3& b) {
    // Dividing by both lengths means the inputs need not be normalized.
    float d = std::sqrt(a.SqrMagnitude() * b.SqrMagnitude());
    if (d < 1e-15f) return 0;
    // Rounding can push the cosine slightly past 1, where acos returns NaN.
    float c = std::clamp(Dot(a, b) / d, -1.0f, 1.0f);
    return std::acos(c) * kRad2Deg;
  }
  // Angle from a to b in degrees, its sign taken from the rotation about axis.
  static float SignedAngle(const Vector3& a, const Vector3& b, const Vector3& axis) {
    float ang = Angle(a, b);
    // Forward to right about up has the cross product (0, 1, 0), so s is 1 and the result is +90.
    // When s is 0, as for opposite directions, the angle stays positive.
    float s = Dot(axis, Cross(a, b));
    return s < 0 ? -ang : ang;
  }
  static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& n) {
    // Dividing by the squared length lets n have any length. A near-zero normal defines no plane,
    // so v comes back unchanged.
    float sq = n.SqrMagnitude();
    if (sq < 1e-15f) return v;
    return v - n * (Dot(v, n) / sq);
  }
  static Vector3 MoveTowards(const Vector3& cur, const Vector3& target, float maxDelta) {
    Vector3 d = target - cur;
    float m = d.Magnitude();
    // Returning target itself ends the movement exactly, without overshoot. The test for zero
    // matters when maxDelta is negative, since d / m would then divide by zero.
    if (m <= maxDelta || m == 0) return target;
    return cur + d / m * maxDelta;
  }
};

inline constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }

  // The right operand acts first: (a * b) * v equals a * (b * v). Swapping the operands generally
  // gives a different rotation.
  constexpr Quaternion operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y,
            w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x,
            w * q.w - x * q.x - y * q.y - z * q.z};
  }
  Vector3 operator*(const Vector3& v) const {
    // v' = v + 2w(u x v) + 2(u x (u x v)), u = (x, y, z)
    Vector3 u{x, y, z};
    // Holds 2(u x v), which both remaining terms need. The shortcut is valid for unit quaternions
    // only.
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }
  constexpr bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  constexpr bool operator!=(const Quaternion& o) const { return !(*this == o); }

  constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }
  // Rotations are kept unit length, so the conjugate is the inverse.
  constexpr Quaternion Inverse() const { return Conjugate(); }
  Quaternion Normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-12f) return Identity();
    return {x / m, y / m, z / m, w / m};
  }
  static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }

  static Quaternion AngleAxis(float degrees, const Vector3& axis) {
    Vector3 n = axis.Normalized();
    // A quaternion stores half the angle: 90 degrees about up gives roughly (0, 0.7071, 0,
    // 0.7071).
    float h = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
  }
  // Rotation by z degrees about z, then x about x, then y about y (y is applied last).
  static Quaternion Euler(float ex, float ey, float ez) {
    return AngleAxis(ey, Vector3::Up()) * AngleAxis(ex, Vector3::Right()) * AngleAxis(ez, Vector3::Forward());
  }
  static Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }
  // Euler angles in degrees, each in [0, 360), the inverse of Euler().
  Vector3 EulerAngles() const {
    // Rotation matrix entries of this unit quaternion.
    float m12 = 2 * (y * z - w * x);
    // For the order used by Euler(), m12 is minus the sine of the x angle. The clamp keeps
    // rounding from taking asin out of its domain.
    float sx = std::clamp(-m12, -1.0f, 1.0f);
    float ax, ay, az;
    // Away from straight up or down, the cosine of x is a positive factor in both arguments of
    // each atan2 below, so it cancels out.
    if (std::fabs(sx) < 0.99999f) {
      ax = std::asin(sx);
      ay = std::atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y));
      az = std::atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z));
    } else {
      // At x = +-90 degrees the y and z turns share one axis and cannot be told apart. Setting z
      // to 0 lets y carry the whole turn.
      ax = sx > 0 ? kPi / 2 : -kPi / 2;
      ay = std::atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z));
      az = 0;
    }
    auto wrap = [](float d) {
      d = std::fmod(d, 360.0f);
      // fmod keeps the sign of its input, so -90 stays -90 and becomes 270 here.
      if (d < 0) d += 360.0f;
      return d;
    };
    return {wrap(ax * kRad2Deg), wrap(ay * kRad2Deg), wrap(az * kRad2Deg)};
  }
  // The heading (rotation about the vertical) of this rotation's forward axis, in degrees (-180, 180].
  float Heading() const {
    // Only the horizontal part of the forward axis counts. An axis pointing right, (1, 0, 0),
    // gives atan2(1, 0), which is 90 degrees.
    Vector3 f = (*this) * Vector3::Forward();
    return std::atan2(f.x, f.z) * kRad2Deg;
  }

  // The smallest rotation that turns direction a onto direction b.
  static Quaternion FromToRotation(const Vector3& a, const Vector3& b) {
    Vector3 na = a.Normalized(), nb = b.Normalized();
    float d = Vector3::Dot(na, nb);
    if (d >= 1.0f - 1e-6f) return Identity();
    // Opposite directions have no unique axis, and the general formula below would shrink to zero
    // length. Any axis perpendicular to na will do; up replaces right when na itself lies along
    // right.
    if (d <= -1.0f + 1e-6f) {
      Vector3 axis = Vector3::Cross(Vector3::Right(), na);
      if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), na);
      return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(na, nb);
    // The cross product has length sin(angle) and 1 + d is 1 + cos(angle), which are in the ratio
    // of the half angle's sine and cosine. At 90 degrees both are 1, and normalizing makes them
    // 0.7071. A zero input vector gives c = 0 and d = 0, hence the identity.
    return Quaternion{c.x, c.y, c.z, 1.0f + d}.Normalized();
  }
  // A rotation whose forward axis is `forward` and whose up axis is as close to `up` as it can be.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::Up()) {
    Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() < 1e-12f) return Identity();
    Vector3 r = Vector3::Cross(up, f);
    // A zero up vector also ends here. The replacement is chosen by how vertical f is, so it is
    // never parallel to f.
    if (r.SqrMagnitude() < 1e-12f) {
      // Looking straight along up: pick any right axis.
      r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::Up() : Vector3::Forward(), f);
    }
    r = r.Normalized();
    // The order f x r matters: reversing it would point u downwards and the three columns would no
    // longer describe a rotation.
    Vector3 u = Vector3::Cross(f, r);
    // Columns r, u, f form the rotation matrix.
    float m00 = r.x, m01 = u.x, m02 = f.x;
    float m10 = r.y, m11 = u.y, m12 = f.y;
    float m20 = r.z, m21 = u.z, m22 = f.z;
    float tr = m00 + m11 + m22;
    Quaternion q;
    // The trace equals 4ww - 1, so a positive one means w is large enough to divide by. Otherwise
    // the largest diagonal entry picks the largest of x, y and z, which keeps s away from zero. In
    // each branch s is four times the chosen component: for the identity tr is 3, s is 4 and w is
    // 1.
    if (tr > 0) {
      float s = std::sqrt(tr + 1.0f) * 2;
      q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
      float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
      q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
      float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
      q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
      float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
      q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q.Normalized();
  }
  // Angle in degrees between two rotations.
  static float Angle(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped.
    float d = std::min(std::fabs(Dot(a, b)), 1.0f);
    // The dot product is the cosine of half the angle, hence the doubling. Rotations less than
    // about 0.16 degrees apart count as equal and give exactly 0, which RotateTowards relies on.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
  }
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return SlerpUnclamped(a, b, t);
  }
  static Quaternion SlerpUnclamped(const Quaternion& a, Quaternion b, float t) {
    float d = Dot(a, b);
    // Negating b keeps the same rotation but makes the blend take the shorter way round.
    if (d < 0) { b = {-b.x, -b.y, -b.z, -b.w}; d = -d; }
    // For nearly equal rotations sin(th) approaches zero, so a straight blend, normalized
    // afterwards, replaces the division by it.
    if (d > 0.9995f) {
      return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
          .Normalized();
    }
    float th = std::acos(d);
    float s = std::sin(th);
    float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
  }
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    float ang = Angle(from, to);
    if (ang == 0) return to;
    // With 90 degrees to go and a maxDegrees of 30, t is 1/3. The min stops the turn at the
    // target, while a negative maxDegrees turns away from it, which the clamped Slerp would
    // prevent.
    return SlerpUnclamped(from, to, std::min(1.0f, maxDegrees / ang));
  }
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

namespace Mathf {
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// The range may run backwards: a = 10, b = 0, v = 2.5 gives 0.75. An empty range gives 0 instead
// of dividing by zero.
inline float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
// Shortest signed difference from one angle to another, in degrees (-180, 180].
inline float DeltaAngle(float from, float to) {
  // fmod leaves a value between -360 and 360, so one correction is enough. From 350 to 10 the
  // difference is -340, which becomes 20; -180 becomes 180.
  float d = std::fmod(to - from, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d <= -180.0f) d += 360.0f;
  return d;
}
// The result is not wrapped: halfway from 350 to 10 is 360, not 0.
inline float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
inline float MoveTowards(float cur, float target, float maxDelta) {
  // Landing on target exactly prevents jitter around it from repeated steps.
  if (std::fabs(target - cur) <= maxDelta) return target;
  return cur + (target > cur ? maxDelta : -maxDelta);
}
inline int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
// Rounds towards minus infinity, so -1.5 gives -2, where a bare cast would give -1.
inline int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
// Nearest integer, halves to the even neighbour.
inline int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
// Zero counts as positive, so the result is never 0.
inline float Sign(float v) { return v >= 0 ? 1.0f : -1.0f; }
inline bool Approximately(float a, float b) {
  // The tolerance grows with the larger value, about 0.001 at 1000. Near zero that would shrink to
  // nothing, so a fixed minimum of roughly 9.5e-7 takes over.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1.1920929e-7f * 8);
}
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr float MaxValue = std::numeric_limits<float>::max();
}  // namespace Mathf

}  // namespace tc
