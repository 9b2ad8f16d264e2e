#pragma once
// A picture of a stunt course for the docs: the top view above, the side view below (heights
// stretched so the ramps show), solids filled by kind, triggers outlined by tag, the path drawn
// on top with its speeds as a colour from blue (slow) to red (fast), and a key.
#include <cstdint>
#include <string>
#include <vector>

#include "game/stunt_course.h"

namespace tc::coursegen {

class CoursePicture {
 public:
  explicit CoursePicture(const StuntCourse& course, int width = 1200, int height = 900);
  bool SavePng(const std::string& path, std::string& error) const;
  // For tests: the colour at a pixel.
  uint32_t At(int x, int y) const;
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  struct P {
    float x, y;
  };
  struct View {
    int top, height;               // the band of the picture
    float scale, vScale;           // pixels per metre across and up
    float originA, originB;        // world value at the band's left and bottom (or top)
    bool side;
  };
  P Project(const View& v, const Vector3& p) const;
  void Draw(const View& v);
  void Fill(P a, P b, P c, uint32_t rgb);
  void Line(P a, P b, float thickness, uint32_t rgb);
  void Put(int x, int y, uint32_t rgb);
  void Text(int x, int y, const std::string& text, uint32_t rgb, int scale);

  const StuntCourse& course_;
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

}  // namespace tc::coursegen
