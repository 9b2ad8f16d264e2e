#pragma once
// Draws the widget list with OpenGL over the 3-D view: coloured and textured rectangles (with
// their fill), and text rendered with SDL_ttf from a Debian font. Rendered strings are cached as
// textures and dropped when unused for a while.
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/ui_system.h"

namespace tc {

class GLUIRenderer {
 public:
  GLUIRenderer() = default;
  ~GLUIRenderer();
  GLUIRenderer(const GLUIRenderer&) = delete;
  GLUIRenderer& operator=(const GLUIRenderer&) = delete;

  // Needs a current GL context. Without a font, texts are skipped (one console line).
  bool Init(std::string& error);
  void Shutdown();
  void Render(const std::vector<UIDrawItem>& items, int width, int height);

  // The font file used (empty when none was found).
  const std::string& FontPath() const { return fontPath_; }
  // Where DejaVu Sans lives on Debian, and its bold face.
  static std::string FindFont(bool bold);

 private:
  struct TextEntry {
    std::shared_ptr<Texture> texture;
    long long lastUsed = 0;
  };
  TTF_Font* FontFor(int pixels, bool bold);
  const TextEntry* TextTexture(const std::string& text, int pixels, bool bold);
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1);

  bool ready_ = false;
  bool ttfStarted_ = false;
  unsigned program_ = 0, radialProgram_ = 0, vao_ = 0, vbo_ = 0;
  std::string fontPath_, boldPath_;
  std::map<std::pair<int, bool>, TTF_Font*> fonts_;
  std::map<std::tuple<std::string, int, bool>, TextEntry> texts_;
  long long frame_ = 0;
  std::shared_ptr<Texture> white_;
};

}  // namespace tc
