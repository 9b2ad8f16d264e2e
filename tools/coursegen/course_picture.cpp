/*
 * Paints a stunt course into an RGB buffer in memory, seen from above and from the side, and saves
 * it as a PNG. The constructor does all the drawing: it measures the solids, derives a View for
 * each of the two pictures, runs Draw on both and adds the title and colour key; after that, At
 * and SavePng only read. Draw sends world points through Project and paints with Fill and Line.
 * Pixels are written through Put, which drops those outside the picture. There is no depth buffer,
 * so whatever is painted later covers what came before.
 */
#include "course_picture.h"

#include <stb_easy_font.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tc::coursegen {
namespace {

constexpr uint32_t kBackground = 0x1e2630, kBand = 0x27313d, kTextColour = 0xe6e6e6;

uint32_t KindColour(const std::string& kind) {
  if (kind == "road") return 0x6e7378;
  if (kind == "ramp") return 0xd98c2b;
  if (kind == "bank") return 0x8f7bd1;
  if (kind == "ceiling") return 0x3d9bd6;
  if (kind == "wall") return 0x2f6f99;
  if (kind == "pad") return 0x3fd16a;
  return 0xa0a0a0;  // pillar and anything else
}

uint32_t TagColour(const std::string& tag) {
  if (tag == "Dead") return 0xe8413c;
  if (tag == "Pickup") return 0x7cff8a;
  if (tag == "GravityTrigger") return 0x4fe3ff;
  if (tag == "c1" || tag == "c2") return 0xffe14d;
  return 0xff00ff;
}

// Blue for slow, red for fast.
uint32_t SpeedColour(float speed) {
  // Speeds from 10 to 32 spread over t from 0 to 1 and are clamped beyond. Green peaks halfway: 10
  // gives (60, 140, 255), 21 gives (157, 200, 152), 32 gives (255, 140, 50).
  const float t = std::clamp((speed - 10) / 22, 0.0f, 1.0f);
  const int r = static_cast<int>(60 + 195 * t), g = static_cast<int>(140 + 60 * (1 - std::fabs(2 * t - 1))),
            b = static_cast<int>(255 - 205 * t);
  return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// The eight corners of a box, and its six faces as corner indexes.
std::vector<Vector3> Corners(const Vector3& center, const Vector3& size, const Quaternion& r) {
  std::vector<Vector3> c;
  // Bits 0, 1 and 2 of i choose the + side in x, y and z, so corner 5 is +x, -y, +z. kFaces and
  // kEdges rely on this numbering.
  for (int i = 0; i < 8; ++i)
    c.push_back(center + r * Vector3{(i & 1 ? 0.5f : -0.5f) * size.x, (i & 2 ? 0.5f : -0.5f) * size.y,
                                     (i & 4 ? 0.5f : -0.5f) * size.z});
  return c;
}
// The corners go round the face so that Draw can cut it along the first-to-third diagonal; in the
// order 0, 1, 2, 3 the two triangles would overlap and leave part of the face bare.
constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

}  // namespace

CoursePicture::CoursePicture(const StuntCourse& course, int width, int height)
    : course_(course), width_(width), height_(height), rgb_(static_cast<size_t>(width) * height * 3) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) Put(x, y, kBackground);
  // The extent of the solids: forward is -z (the courses run away from the towns), across is x.
  float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f, minY = 1e30f, maxY = -1e30f;
  for (const StuntSolid& s : course_.solids)
    for (const Vector3& c : Corners(s.center, s.size, Quaternion::Euler(s.rotation))) {
      minA = std::min(minA, -c.z), maxA = std::max(maxA, -c.z);
      minB = std::min(minB, c.x), maxB = std::max(maxB, c.x);
      minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
  // With no solids the minima would still be 1e30, and the side view's origin would go there.
  if (course_.solids.empty()) minA = maxA = minB = maxB = minY = maxY = 0;
  const int margin = 20, keyHeight = 56, sideHeight = 220;
  // A picture 900 high leaves 900 - 56 - 220 - 60 = 564 for the top view. The height must be above
  // 376 and the width above 40 for the scale below to be positive.
  const int topHeight = height_ - keyHeight - sideHeight - 3 * margin;
  const float scale = std::min((width_ - 2.0f * margin) / std::max(1.0f, maxA - minA),
                               (topHeight - 2.0f * margin) / std::max(1.0f, maxB - minB));
  const float midB = (minB + maxB) / 2, midA = (minA + maxA) / 2;
  View top{keyHeight + margin, topHeight, scale, scale, midA - (width_ / 2.0f) / scale, midB, false};
  // The side view keeps the scale along the course and stretches the heights to fill its band.
  const float vScale = std::min(8 * scale, (sideHeight - 40.0f) / std::max(1.0f, maxY - minY + 14));
  // Twelve units stay free under the lowest solid and two above the highest. For heights spanning
  // 16, vScale is at most 180 / 30 = 6 pixels a unit.
  View side{keyHeight + 2 * margin + topHeight, sideHeight, scale, vScale, top.originA, minY - 12, true};
  for (const View& v : {top, side})
    for (int y = v.top; y < v.top + v.height; ++y)
      for (int x = margin / 2; x < width_ - margin / 2; ++x) Put(x, y, kBand);
  Draw(top);
  Draw(side);

  char title[160];
  std::snprintf(title, sizeof title, "Level %d: %s   countdown %d s   %zu pieces, %zu triggers", course_.level,
                course_.name.c_str(), course_.missionTime, course_.solids.size(), course_.triggers.size());
  Text(12, 8, title, kTextColour, 2);
  int x = 12;
  // Moves x on by 24 plus 6 a letter, 48 for "road", so entries sit side by side in the order of
  // the calls.
  auto key = [&](const char* label, uint32_t colour, bool outline) {
    for (int dy = 0; dy < 10; ++dy)
      for (int dx = 0; dx < 14; ++dx)
        if (!outline || dy == 0 || dy == 9 || dx == 0 || dx == 13) Put(x + dx, 36 + dy, colour);
    Text(x + 18, 35, label, kTextColour, 1);
    x += 24 + static_cast<int>(std::string(label).size()) * 6;
  };
  for (const char* kind : {"road", "ramp", "bank", "pad", "ceiling", "wall"}) key(kind, KindColour(kind), false);
  for (const char* tag : {"Pickup", "GravityTrigger", "Dead"}) key(tag, TagColour(tag), true);
  key("c1, c2", TagColour("c1"), true);
  key("goal", 0xffffff, true);
  key("path: slow", SpeedColour(10), false);
  key("fast", SpeedColour(32), false);
  Text(12, keyHeight + 2 * margin + topHeight + 4, "side view, heights stretched", kTextColour, 1);
}

CoursePicture::P CoursePicture::Project(const View& v, const Vector3& p) const {
  const float sx = (-p.z - v.originA) * v.scale;
  if (v.side) return {sx, v.top + v.height - (p.y - v.originB) * v.vScale};
  // Seen from above with the course running to the right, its right-hand side (-x) is down.
  return {sx, v.top + v.height / 2.0f - (p.x - v.originB) * v.scale};
}

void CoursePicture::Draw(const View& v) {
  // Solids filled, lowest first in the top view so decks over gaps and ceilings show on top.
  std::vector<const StuntSolid*> order;
  for (const StuntSolid& s : course_.solids) order.push_back(&s);
  // In the side view the comparison is false for every pair, and the stable sort then keeps the
  // course's own order.
  std::stable_sort(order.begin(), order.end(),
                   [&](const StuntSolid* a, const StuntSolid* b) { return !v.side && a->center.y < b->center.y; });
  for (const StuntSolid* s : order) {
    const std::vector<Vector3> c = Corners(s->center, s->size, Quaternion::Euler(s->rotation));
    const uint32_t colour = KindColour(s->kind);
    for (const auto& f : kFaces) {
      const P a = Project(v, c[f[0]]), b = Project(v, c[f[1]]), cc = Project(v, c[f[2]]), d = Project(v, c[f[3]]);
      Fill(a, b, cc, colour);
      Fill(a, cc, d, colour);
    }
  }
  // Triggers outlined; the death plane under everything only in the side view (in the top view
  // it is the whole picture).
  for (const StuntTrigger& t : course_.triggers) {
    const std::vector<Vector3> c = Corners(t.center, t.size, Quaternion::Euler(0, t.heading, 0));
    for (const auto& e : kEdges) Line(Project(v, c[e[0]]), Project(v, c[e[1]]), 1.5f, TagColour(t.tag));
  }
  // The goal, the start and the revive points.
  const std::vector<Vector3> g = Corners(course_.goalCenter, course_.goalSize, Quaternion::Identity());
  for (const auto& e : kEdges) Line(Project(v, g[e[0]]), Project(v, g[e[1]]), 2.5f, 0xffffff);
  // Starting at 1, an empty path or a single point draws nothing. A segment takes the speed of the
  // point it leaves.
  for (size_t i = 1; i < course_.path.size(); ++i)
    Line(Project(v, course_.path[i - 1].position), Project(v, course_.path[i].position), 2.0f,
         SpeedColour(course_.path[i - 1].speed));
  auto mark = [&](const Vector3& p, uint32_t colour) {
    const P c = Project(v, p);
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx)
        if (dx * dx + dy * dy <= 16) Put(static_cast<int>(c.x) + dx, static_cast<int>(c.y) + dy, colour);
  };
  for (const StuntPose& r : course_.revive) mark(r.position, 0xffe14d);
  // Comes last so that the white start mark stays visible where a revive point shares its place.
  mark(course_.start.position, 0xffffff);
}

void CoursePicture::Fill(P a, P b, P c, uint32_t rgb) {
  const int x0 = static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))), x1 = static_cast<int>(std::ceil(std::max({a.x, b.x, c.x})));
  const int y0 = static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))), y1 = static_cast<int>(std::ceil(std::max({a.y, b.y, c.y})));
  const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  // An upright wall seen from above has no area, and the divisions below would be by zero.
  if (std::fabs(area) < 1e-6f) {  // seen edge on: a line
    Line(a, b, 1, rgb), Line(b, c, 1, rgb);
    return;
  }
  for (int y = std::max(0, y0); y <= std::min(height_ - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(width_ - 1, x1); ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      // Weights of a and b at the pixel's centre; c has the rest. Dividing by the signed area
      // makes either winding work. For (0,0), (4,0), (0,4) the area is 16: pixel (1,1) gets 0.25
      // and 0.375 and is painted, pixel (3,3) gets -0.75 and is not.
      const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
      const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
      if (w0 >= 0 && w1 >= 0 && w0 + w1 <= 1) Put(x, y, rgb);
    }
}

void CoursePicture::Line(P a, P b, float thickness, uint32_t rgb) {
  const float len = std::hypot(b.x - a.x, b.y - a.y);
  // Two steps a pixel leave no gaps, and the minimum of one avoids dividing by zero when both ends
  // coincide.
  const int steps = std::max(1, static_cast<int>(len * 2));
  // Whole pixels on either side: thickness 1 and 1.5 give 0, a line one pixel wide; 2 and 2.5 give
  // 1, three wide.
  const int r = std::max(0, static_cast<int>(thickness / 2));
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) / steps;
    const int x = static_cast<int>(a.x + (b.x - a.x) * t), y = static_cast<int>(a.y + (b.y - a.y) * t);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) Put(x + dx, y + dy, rgb);
  }
}

void CoursePicture::Put(int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = static_cast<uint8_t>(rgb >> 16), p[1] = static_cast<uint8_t>(rgb >> 8), p[2] = static_cast<uint8_t>(rgb);
}

uint32_t CoursePicture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
  return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}

void CoursePicture::Text(int x, int y, const std::string& text, uint32_t rgb, int scale) {
  // A quad takes 64 bytes, so 300 hold more than four for each letter. The library is told the
  // size and stops adding quads when the buffer is full.
  std::vector<char> buf(text.size() * 300 + 64);
  std::string copy = text;
  const int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, buf.data(), static_cast<int>(buf.size()));
  const float* v = reinterpret_cast<const float*>(buf.data());
  for (int q = 0; q < quads; ++q) {
    const float* quad = v + q * 16;  // four vertices of x, y, z and a colour word
    // Values 0 and 1 are the first corner, 8 and 9 the opposite one, which is enough to fill an
    // upright rectangle.
    for (int py = static_cast<int>(quad[1]) * scale; py < static_cast<int>(quad[9]) * scale; ++py)
      for (int px = static_cast<int>(quad[0]) * scale; px < static_cast<int>(quad[8]) * scale; ++px) Put(x + px, y + py, rgb);
  }
}

bool CoursePicture::SavePng(const std::string& path, std::string& error) const {
  // The result is 0 on failure. Rows have no padding, so the stride is width_ * 3 bytes.
  if (!stbi_write_png(path.c_str(), width_, height_, 3, rgb_.data(), width_ * 3)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace tc::coursegen
