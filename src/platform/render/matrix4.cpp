/*
 * Builds model, view and projection matrices and applies them to points and directions. Vectors
 * are columns, so in a * b the matrix b acts first, and a camera's combined matrix is projection
 * times view.
 */
#include "platform/render/matrix4.h"

#include <cmath>

namespace tc {

Matrix4 Matrix4::TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
  Matrix4 out;
  // Each of the first three columns is where a scaled local axis lands after the rotation; the
  // translation fills the fourth.
  Vector3 cx = r * Vector3(s.x, 0, 0), cy = r * Vector3(0, s.y, 0), cz = r * Vector3(0, 0, s.z);
  out.m = {cx.x, cx.y, cx.z, 0, cy.x, cy.y, cy.z, 0, cz.x, cz.y, cz.z, 0, t.x, t.y, t.z, 1};
  return out;
}

Matrix4 Matrix4::View(const Vector3& position, const Quaternion& rotation) {
  // Rows of the inverse rotation are the camera's axes; z is mirrored for GL.
  Vector3 r = rotation * Vector3::Right(), u = rotation * Vector3::Up(), f = rotation * Vector3::Forward();
  Matrix4 v;
  // The last column brings the camera's own position to the origin. Unrotated at z = 5, a point at
  // z = 8 gets view z = -8 + 5 = -3, in front of a GL camera.
  v(0, 0) = r.x; v(0, 1) = r.y; v(0, 2) = r.z; v(0, 3) = -Vector3::Dot(r, position);
  v(1, 0) = u.x; v(1, 1) = u.y; v(1, 2) = u.z; v(1, 3) = -Vector3::Dot(u, position);
  v(2, 0) = -f.x; v(2, 1) = -f.y; v(2, 2) = -f.z; v(2, 3) = Vector3::Dot(f, position);
  v(3, 0) = 0; v(3, 1) = 0; v(3, 2) = 0; v(3, 3) = 1;
  return v;
}

Matrix4 Matrix4::Perspective(float fovDegrees, float aspect, float n, float f) {
  float t = 1.0f / std::tan(fovDegrees * kDeg2Rad * 0.5f);
  Matrix4 p;
  // Clears the default identity: a 1 left at (3, 3) would spoil w, which must be exactly -z.
  p.m.fill(0);
  p(0, 0) = t / aspect;
  p(1, 1) = t;
  // Maps the near plane to -1 and the far plane to 1 after the divide. With n = 1 and f = 3 the
  // terms are -2 and -3, so z = -3 gives (6 - 3) / 3 = 1.
  p(2, 2) = (f + n) / (n - f);
  p(2, 3) = 2 * f * n / (n - f);
  p(3, 2) = -1;
  return p;
}

Matrix4 Matrix4::Orthographic(float l, float r, float b, float t, float n, float f) {
  // Keeps the identity's last row, so w stays 1 and the divide changes nothing.
  Matrix4 p;
  p(0, 0) = 2 / (r - l);
  p(1, 1) = 2 / (t - b);
  p(2, 2) = -2 / (f - n);
  p(0, 3) = -(r + l) / (r - l);
  p(1, 3) = -(t + b) / (t - b);
  p(2, 3) = -(f + n) / (f - n);
  return p;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += (*this)(r, k) * o(k, c);
      out(r, c) = s;
    }
  return out;
}

Vector3 Matrix4::MultiplyPoint(const Vector3& p) const {
  float x = (*this)(0, 0) * p.x + (*this)(0, 1) * p.y + (*this)(0, 2) * p.z + (*this)(0, 3);
  float y = (*this)(1, 0) * p.x + (*this)(1, 1) * p.y + (*this)(1, 2) * p.z + (*this)(1, 3);
  float z = (*this)(2, 0) * p.x + (*this)(2, 1) * p.y + (*this)(2, 2) * p.z + (*this)(2, 3);
  float w = W(p);
  // Keeps the divide finite for points in the camera's plane. Points behind a perspective camera
  // have negative w and come out mirrored, so test W first where that matters.
  if (std::fabs(w) < 1e-12f) w = 1e-12f;
  return {x / w, y / w, z / w};
}

Vector3 Matrix4::MultiplyPoint3x4(const Vector3& p) const {
  return {(*this)(0, 0) * p.x + (*this)(0, 1) * p.y + (*this)(0, 2) * p.z + (*this)(0, 3),
          (*this)(1, 0) * p.x + (*this)(1, 1) * p.y + (*this)(1, 2) * p.z + (*this)(1, 3),
          (*this)(2, 0) * p.x + (*this)(2, 1) * p.y + (*this)(2, 2) * p.z + (*this)(2, 3)};
}

Vector3 Matrix4::MultiplyVector(const Vector3& v) const {
  return {(*this)(0, 0) * v.x + (*this)(0, 1) * v.y + (*this)(0, 2) * v.z,
          (*this)(1, 0) * v.x + (*this)(1, 1) * v.y + (*this)(1, 2) * v.z,
          (*this)(2, 0) * v.x + (*this)(2, 1) * v.y + (*this)(2, 2) * v.z};
}

float Matrix4::W(const Vector3& p) const {
  return (*this)(3, 0) * p.x + (*this)(3, 1) * p.y + (*this)(3, 2) * p.z + (*this)(3, 3);
}

}  // namespace tc
