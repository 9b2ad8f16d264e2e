/*
 * Draws a city from above into a block of RGB bytes held in memory and writes it out as a PNG.
 * Both constructors choose a rectangle of the ground plane and hand it to Frame, which sets the
 * scale, sizes the block and paints the background. The drawing methods turn world points into
 * pixels with ToPixel and build their shapes from Line and Triangle, which end in Put. Put
 * overwrites without blending, so whatever is drawn later lies on top and the order of calls
 * matters. The city is held by reference and must outlive the picture.
 */
#include "network_picture.h"

#include <stb_easy_font.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace tc::sim {
namespace {

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBackground{34, 44, 38};
constexpr Rgb kRoad{86, 88, 92};
constexpr Rgb kBuilding{58, 60, 74};
constexpr Rgb kLane{225, 228, 232};
constexpr Rgb kWaitPath{245, 150, 40};
constexpr Rgb kFreePath{90, 210, 110};
constexpr Rgb kOtherPath{235, 220, 80};
constexpr Rgb kIntersection{250, 230, 90};
constexpr Rgb kClosed{235, 50, 50};
constexpr Rgb kClosable{235, 120, 120};
constexpr Rgb kDeadEnd{255, 40, 200};

}  // namespace

// Frames the points of the lanes and the corners of the Road meshes. Buildings are not counted, so
// one that stands far from the roads may be cut off.
NetworkPicture::NetworkPicture(const CityData& city, int maxPixels) : city_(city) {
  // The limits start inside out, so the first point sets all four. If minX is still above maxX
  // afterwards, no point was seen and the frame falls back to the origin.
  float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
  auto grow = [&](const Vector3& v) {
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
  };
  for (const TrafficRoadData& road : city.traffic.RoadData)
    for (const TrafficLaneData& lane : road.Lanes)
      for (const Vector3& p : lane.Bezier.CachedPoints) grow(p);
  for (const CityMesh& m : city.meshes)
    if (m.layer == "Road")
      for (const Vector3& v : m.vertices) grow(v);
  if (minX > maxX) minX = maxX = minZ = maxZ = 0;
  // The margin is 4 percent of the longer side and at least 2 metres (0.04 * 50). A city of 1000
  // by 600 gets 40 on each side. The minimum also keeps an empty city from giving Frame a
  // rectangle of size zero.
  float margin = 0.04f * std::max({maxX - minX, maxZ - minZ, 50.0f});
  Frame(maxPixels, minX - margin, minZ - margin, maxX + margin, maxZ + margin);
}

NetworkPicture::NetworkPicture(const CityData& city, int maxPixels, float x0, float z0, float x1, float z1)
    : city_(city) {
  // The corners may come in any order: x0 = 10 and x1 = 4 frame 4 to 10. Each side is widened to
  // at least 1 metre, so Frame does not divide by zero.
  Frame(maxPixels, std::min(x0, x1), std::min(z0, z1), std::max(std::max(x0, x1), std::min(x0, x1) + 1.0f),
        std::max(std::max(z0, z1), std::min(z0, z1) + 1.0f));
}

// Uses one scale for both directions, so shapes keep their proportions. The longer side gets
// maxPixels: 200 by 100 metres at 1600 gives 8 pixels per metre and a picture of 1600 by 800. At
// least one side must be longer than zero.
void NetworkPicture::Frame(int maxPixels, float minX, float minZ, float maxX, float maxZ) {
  maxPixels = std::clamp(maxPixels, 64, 8192);
  scale_ = static_cast<float>(maxPixels) / std::max(maxX - minX, maxZ - minZ);
  width_ = std::max(1, static_cast<int>(std::lround((maxX - minX) * scale_)));
  height_ = std::max(1, static_cast<int>(std::lround((maxZ - minZ) * scale_)));
  // The left and top edges are enough to place a point. The top is the largest z because pixel
  // rows count downwards while z grows upwards on the picture.
  minX_ = minX;
  maxZ_ = maxZ;
  // Three bytes per pixel, rows from the top with no padding. Put, the legend panel and SavePng
  // all rely on this layout.
  rgb_.assign(static_cast<size_t>(width_) * height_ * 3, 0);
  for (size_t i = 0; i < rgb_.size(); i += 3) rgb_[i] = kBackground.r, rgb_[i + 1] = kBackground.g, rgb_[i + 2] = kBackground.b;
}

// North (+z) is up, east (+x) is right.
NetworkPicture::P NetworkPicture::ToPixel(const Vector3& w) const { return {(w.x - minX_) * scale_, (maxZ_ - w.z) * scale_}; }

void NetworkPicture::Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  // Clips here, so callers may pass shapes that lie partly or wholly outside the picture.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  rgb_[i] = r, rgb_[i + 1] = g, rgb_[i + 2] = b;
}

// Walks along the longer axis in steps of at most one pixel, so the line has no holes, and stamps
// a square at each step. The square is 2 * half + 1 wide: thickness 1 gives 1 pixel, while 2 and 3
// both give 3.
void NetworkPicture::Line(P a, P b, float thickness, uint8_t r, uint8_t g, uint8_t bl) {
  float dx = b.x - a.x, dy = b.y - a.y;
  int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
  int half = std::max(0, static_cast<int>(std::floor(thickness * 0.5f)));
  for (int i = 0; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps);
    int x = static_cast<int>(std::lround(a.x + dx * t)), y = static_cast<int>(std::lround(a.y + dy * t));
    for (int oy = -half; oy <= half; ++oy)
      for (int ox = -half; ox <= half; ++ox) Put(x + ox, y + oy, r, g, bl);
  }
}

// Tests each pixel of the bounding box, cut to the picture, against the three edges. Dividing by
// the signed area makes the weights positive inside for either winding, so corners may come in
// either order.
void NetworkPicture::Triangle(P a, P b, P c, uint8_t r, uint8_t g, uint8_t bl) {
  int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
  int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
  int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
  int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
  auto edge = [](P p, P q, float x, float y) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
  float area = edge(a, b, c.x, c.y);
  // A triangle squashed to a line has no inside, and its area would be a division by zero below.
  if (std::fabs(area) < 1e-6f) return;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      float px = x + 0.5f, py = y + 0.5f;
      float w0 = edge(b, c, px, py) / area, w1 = edge(c, a, px, py) / area, w2 = edge(a, b, px, py) / area;
      // The small negative allowance lets neighbouring triangles overlap slightly, so that
      // rounding leaves no gaps along a shared edge.
      if (w0 >= -0.02f && w1 >= -0.02f && w2 >= -0.02f) Put(x, y, r, g, bl);
    }
}

void NetworkPicture::Circle(P c, float radius, float thickness, uint8_t r, uint8_t g, uint8_t b) {
  // Larger circles get more chords: a radius of 100 pixels gives 80, each about 8 pixels long, and
  // small ones keep 16.
  int n = std::max(16, static_cast<int>(radius * 0.8f));
  for (int i = 0; i < n; ++i) {
    float a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
    Line({c.x + radius * std::cos(a0), c.y + radius * std::sin(a0)},
         {c.x + radius * std::cos(a1), c.y + radius * std::sin(a1)}, thickness, r, g, b);
  }
}

// Draws the curve as 24 straight pieces, then the arrow head. The pieces are equal steps of the
// curve's parameter, not of its length.
void NetworkPicture::Lane(const TrafficLaneData& lane, float thickness, uint8_t r, uint8_t g, uint8_t b, bool dashed) {
  const LaneBezierHandler& c = lane.Bezier;
  constexpr int kSamples = 24;
  P prev = ToPixel(c.GetPosition(0.0f, true));
  for (int i = 1; i <= kSamples; ++i) {
    P p = ToPixel(c.GetPosition(static_cast<float>(i) / kSamples, true));
    // When dashed, pieces are left out in pairs: 1 is drawn, 2 and 3 are skipped, 4 and 5 are
    // drawn, and so on. prev still moves on through a gap, or the next dash would reach back
    // across it.
    if (!dashed || (i / 2) % 2 == 0) Line(prev, p, thickness, r, g, b);
    prev = p;
  }
  // An arrow head at the middle, pointing along the direction of travel.
  Vector3 mid = c.GetPosition(0.5f, true);
  Vector3 dir = c.GetVelocity(0.5f);
  // Only the direction on the ground counts, so a steep lane gets an arrow as large as a flat one.
  dir.y = 0;
  dir = dir.Normalized();
  if (dir.SqrMagnitude() == 0) return;
  // The size is limited in pixels and then turned back into metres. At 0.5 pixels per metre, 2.5
  // metres would be 1.25 pixels, so it is raised to 3 pixels, which is 6 metres.
  float size = std::clamp(2.5f * scale_, 3.0f, 9.0f) / scale_;
  Vector3 right{dir.z, 0, -dir.x};
  P tip = ToPixel(mid + dir * size), left = ToPixel(mid - dir * size + right * size),
    rightP = ToPixel(mid - dir * size - right * size);
  Line(tip, left, thickness, r, g, b);
  Line(tip, rightP, thickness, r, g, b);
}

void NetworkPicture::DrawRoadSurface() {
  for (const CityMesh& m : city_.meshes) {
    if (m.layer != "Road") continue;
    // Three indices make a triangle, and one or two left over at the end are ignored.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
      Triangle(ToPixel(m.vertices[m.indices[i]]), ToPixel(m.vertices[m.indices[i + 1]]),
               ToPixel(m.vertices[m.indices[i + 2]]), kRoad.r, kRoad.g, kRoad.b);
  }
}

void NetworkPicture::DrawBoxes(uint8_t r, uint8_t g, uint8_t bl) {
  for (const CityBox& box : city_.boxes) {
    Quaternion q = Quaternion::Euler(0, box.heading, 0);
    // Half the box's width and depth, turned by its heading. Adding and subtracting them gives the
    // four corners in order round the box, which the two triangles split along the diagonal from a
    // to c.
    Vector3 hx = q * Vector3{0.5f * box.size.x, 0, 0}, hz = q * Vector3{0, 0, 0.5f * box.size.z};
    P a = ToPixel(box.center - hx - hz), b = ToPixel(box.center + hx - hz), c = ToPixel(box.center + hx + hz),
      d = ToPixel(box.center - hx + hz);
    Triangle(a, b, c, r, g, bl);
    Triangle(a, c, d, r, g, bl);
  }
}

void NetworkPicture::DrawPath(const std::vector<Vector3>& points, float thickness, uint8_t r, uint8_t g, uint8_t b) {
  // Starts at the second point, so a path of none or one draws nothing.
  for (size_t i = 1; i < points.size(); ++i) Line(ToPixel(points[i - 1]), ToPixel(points[i]), thickness, r, g, b);
}

void NetworkPicture::DrawRing(const Vector3& c, float radius, float thickness, uint8_t r, uint8_t g, uint8_t b) {
  Circle(ToPixel(c), std::max(2.0f, radius * scale_), thickness, r, g, b);
}

// Paints from the bottom up: road surface, buildings, intersections, lanes, then the legend. Call
// it before drawing anything that should stay visible, such as vehicles.
void NetworkPicture::DrawCity(const std::set<int32_t>& closed) {
  for (const CityMesh& m : city_.meshes) {
    if (m.layer != "Road") continue;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
      Triangle(ToPixel(m.vertices[m.indices[i]]), ToPixel(m.vertices[m.indices[i + 1]]),
               ToPixel(m.vertices[m.indices[i + 2]]), kRoad.r, kRoad.g, kRoad.b);
  }
  for (const CityBox& box : city_.boxes) {
    if (box.layer != "Building") continue;
    Quaternion q = Quaternion::Euler(0, box.heading, 0);
    Vector3 hx = q * Vector3{0.5f * box.size.x, 0, 0}, hz = q * Vector3{0, 0, 0.5f * box.size.z};
    P a = ToPixel(box.center - hx - hz), b = ToPixel(box.center + hx - hz), c = ToPixel(box.center + hx + hz),
      d = ToPixel(box.center - hx + hz);
    Triangle(a, b, c, kBuilding.r, kBuilding.g, kBuilding.b);
    Triangle(a, c, d, kBuilding.r, kBuilding.g, kBuilding.b);
  }
  for (const CityIntersection& x : city_.intersections)
    Circle(ToPixel(x.center), std::max(3.0f, x.radius * scale_), 1.0f, kIntersection.r, kIntersection.g, kIntersection.b);

  std::set<int32_t> closable;
  for (const CityClosure& c : city_.closures) closable.insert(c.roads.begin(), c.roads.end());
  float thick = std::clamp(0.6f * scale_, 1.0f, 3.0f);
  const auto& roads = city_.traffic.RoadData;
  // The position in RoadData serves as the road number here, and it is what closed and closable
  // are searched for.
  for (size_t r = 0; r < roads.size(); ++r) {
    for (const TrafficLaneData& lane : roads[r].Lanes) {
      Rgb c = kLane;
      // Roads at an intersection are coloured by how their lanes wait, and waiting for a clear one
      // wins if both flags are set. Closed, then closable, override this below.
      if (roads[r].IntersectionID >= 0)
        c = lane.WaitForClearIntersection ? kWaitPath : (lane.DontWaitForThisLane ? kFreePath : kOtherPath);
      bool isClosed = closed.count(static_cast<int32_t>(r)) > 0;
      if (isClosed) c = kClosed;
      else if (closable.count(static_cast<int32_t>(r))) c = kClosable;
      Lane(lane, isClosed ? thick + 2 : thick, c.r, c.g, c.b, !isClosed && closable.count(static_cast<int32_t>(r)) > 0);
      // A lane that leads nowhere gets a cross at its end. Its arms are measured in pixels, so it
      // stays visible at any scale.
      if (lane.JointLanes.empty()) {
        P e = ToPixel(lane.Bezier.CachedPoints[3]);
        float s = 5;
        Line({e.x - s, e.y - s}, {e.x + s, e.y + s}, 2, kDeadEnd.r, kDeadEnd.g, kDeadEnd.b);
        Line({e.x - s, e.y + s}, {e.x + s, e.y - s}, 2, kDeadEnd.r, kDeadEnd.g, kDeadEnd.b);
      }
    }
  }

  // Title and legend on a panel of their own.
  for (int py = 0; py < 206 && py < height_; ++py)
    for (int px = 0; px < 430 && px < width_; ++px) {
      size_t i = (static_cast<size_t>(py) * width_ + px) * 3;
      // Darkens the panel to a quarter instead of filling it, so the map shows through faintly.
      // Each further call to DrawCity would darken it again.
      for (int k = 0; k < 3; ++k) rgb_[i + k] = static_cast<uint8_t>(rgb_[i + k] / 4);
    }
  int y = 8;
  DrawText(8, y, city_.name, 255, 255, 255, 3);
  // The key rows start at 38 and take 20 pixels each, so the eight end at 198, inside the panel's
  // 206. A new row needs a taller panel.
  y += 30;
  struct Key {
    const char* text;
    Rgb c;
  };
  for (const Key& k : {Key{"lane", kLane}, Key{"intersection path: waits for a clear junction", kWaitPath},
                       Key{"intersection path: never waits", kFreePath}, Key{"intersection path: other", kOtherPath},
                       Key{"intersection", kIntersection}, Key{"closable road", kClosable}, Key{"closed road", kClosed},
                       Key{"dead end", kDeadEnd}}) {
    Line({10, static_cast<float>(y + 6)}, {34, static_cast<float>(y + 6)}, 3, k.c.r, k.c.g, k.c.b);
    DrawText(42, y, k.text, 230, 230, 230, 2);
    y += 20;
  }
}

void NetworkPicture::DrawVehicle(const Vector3& position, float heading, uint8_t r, uint8_t g, uint8_t b) {
  Quaternion q = Quaternion::Euler(0, heading, 0);
  Vector3 hx = q * Vector3{1.0f, 0, 0}, hz = q * Vector3{0, 0, 2.2f};
  // At least a few pixels, so a vehicle shows on a picture of a whole town.
  float grow = std::max(1.0f, 3.0f / (2.2f * scale_));
  hx = hx * grow, hz = hz * grow;
  P a = ToPixel(position - hx - hz), bb = ToPixel(position + hx - hz), c = ToPixel(position + hx + hz),
    d = ToPixel(position - hx + hz);
  Triangle(a, bb, c, r, g, b);
  Triangle(a, c, d, r, g, b);
}

// Has the font library turn the text into rectangles and fills them pixel by pixel, enlarged by a
// whole factor. x and y are the top left of the text in pixels, not world metres.
void NetworkPicture::DrawText(int x, int y, const std::string& text, uint8_t r, uint8_t g, uint8_t b, int scale) {
  std::vector<char> buf(text.size() * 300 + 64);
  // The library takes a pointer to characters that are not const, hence the copy.
  std::string copy = text;
  int quads = stb_easy_font_print(0, 0, copy.data(), nullptr, buf.data(), static_cast<int>(buf.size()));
  const float* v = reinterpret_cast<const float*>(buf.data());
  for (int q = 0; q < quads; ++q) {
    // Each vertex is x, y, z and four colour bytes: 16 bytes, 4 floats.
    const float* quad = v + q * 16;
    // The first and third corners, at floats 0 and 8, lie opposite each other and so give the
    // whole rectangle.
    int qx0 = static_cast<int>(quad[0]), qy0 = static_cast<int>(quad[1]);
    int qx1 = static_cast<int>(quad[8]), qy1 = static_cast<int>(quad[9]);
    for (int py = std::min(qy0, qy1) * scale; py < std::max(qy0, qy1) * scale; ++py)
      for (int px = std::min(qx0, qx1) * scale; px < std::max(qx0, qx1) * scale; ++px) Put(x + px, y + py, r, g, b);
  }
}

bool NetworkPicture::SavePng(const std::string& path, std::string& error) const {
  // The last argument is the length of a row in bytes. error is touched only on failure.
  if (!stbi_write_png(path.c_str(), width_, height_, 3, rgb_.data(), width_ * 3)) {
    error = path + ": cannot write the picture";
    return false;
  }
  return true;
}

}  // namespace tc::sim
