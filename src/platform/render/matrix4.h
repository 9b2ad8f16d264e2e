#pragma once
// 4x4 matrices for the camera and the GL renderer, column-major like GL (m[col*4 + row]).
#include <array>

#include "platform/core/math.h"

namespace tc {

struct Matrix4 {
  std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4 Identity() { return {}; }
  // Translation, rotation, scale (scale applied first).
  static Matrix4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s);
  // A view matrix for a camera at `position` with rotation `rotation` looking along its +z.
  // The game's world is left-handed (+z forward, +x right); GL clip space looks down -z, so
  // the view matrix mirrors z.
  static Matrix4 View(const Vector3& position, const Quaternion& rotation);
  // Vertical field of view in degrees.
  static Matrix4 Perspective(float fovDegrees, float aspect, float nearPlane, float farPlane);
  static Matrix4 Orthographic(float left, float right, float bottom, float top, float nearPlane, float farPlane);

  float& operator()(int row, int col) { return m[col * 4 + row]; }
  float operator()(int row, int col) const { return m[col * 4 + row]; }
  Matrix4 operator*(const Matrix4& o) const;
  Vector3 MultiplyPoint(const Vector3& p) const;  // with the perspective divide
  Vector3 MultiplyPoint3x4(const Vector3& p) const;
  Vector3 MultiplyVector(const Vector3& v) const;
  // Clip-space w of a point (for testing what lies behind a camera).
  float W(const Vector3& p) const;
};

}  // namespace tc
