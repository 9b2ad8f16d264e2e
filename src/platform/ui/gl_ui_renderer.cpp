/*
 * Turns a list of UI items into alpha-blended quads on the default framebuffer, in list order, so
 * later items cover earlier ones. Init must succeed, with a GL context current, before Render or
 * Shutdown does anything. Rectangles, textures and text share one program and one vertex buffer; a
 * radial fill switches briefly to a second program. Text passes through two caches, open fonts by
 * size and weight and finished strings as textures.
 */
#include "platform/ui/gl_ui_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "platform/core/log.h"
#include "platform/render/gl_util.h"

namespace tc {

namespace {

// Maps pixels with y growing downwards to clip space: on a 1920 by 1080 screen, (480, 0) becomes
// (-0.5, 1), on the top edge. There is no #version line because Init puts one in front.
const char* kVS = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
uniform vec2 uScreen;
out vec2 vUv;
out vec2 vPix;
void main() {
  vUv = aUv;
  vPix = aPos;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// Built twice: plain, and with RADIAL for a dial's sweep. A software rasteriser would pay for
// the sweep's arithmetic on every pixel of every panel if one shader had both.
const char* kFS = R"(
in vec2 vUv;
in vec2 vPix;
uniform sampler2D uTex;
uniform vec4 uColor;
#ifdef RADIAL
uniform float uFill;       // the share of a clockwise sweep from the top that is drawn
uniform vec4 uRect;        // x, y, w, h in pixels
#endif
out vec4 fragColor;
void main() {
#ifdef RADIAL
  vec2 c = uRect.xy + uRect.zw * 0.5;
  vec2 d = vPix - c;
  float a = atan(d.x, -d.y);             // 0 at the top, growing clockwise
  if (a < 0.0) a += 6.2831853;
  if (a > uFill * 6.2831853) discard;
#endif
  fragColor = texture(uTex, vUv) * uColor;
}
)";

constexpr long long kTextKeepFrames = 120;
constexpr size_t kMaxFonts = 24;

}  // namespace

// Shutdown makes GL calls, so unless it has already run, the context must still be current here.
GLUIRenderer::~GLUIRenderer() { Shutdown(); }

std::string GLUIRenderer::FindFont(bool bold) {
  const char* plain[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf"};
  const char* heavy[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                         "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"};
  for (const char* p : bold ? heavy : plain)
    if (std::ifstream(p).good()) return p;
  return {};
}

bool GLUIRenderer::Init(std::string& error) {
  // GLSL wants #version ahead of other directives, so the RADIAL define has to follow it.
  const std::string plain = "#version 330 core\n", radial = plain + "#define RADIAL\n";
  program_ = gl::BuildProgram((plain + kVS).c_str(), (plain + kFS).c_str(), error);
  if (!program_) return false;
  radialProgram_ = gl::BuildProgram((radial + kVS).c_str(), (radial + kFS).c_str(), error);
  if (!radialProgram_) return false;
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  // The vertex array remembers the attribute layout and its buffer. A vertex is x, y, u, v as four
  // floats, so the stride is 16 bytes and the texture coordinates start at byte 8.
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
  glBindVertexArray(0);
  gl::InstallReleaseHooks();
  // One white texel lets plain rectangles use the textured shader: white times uColor is the
  // colour itself.
  white_ = Texture::Solid("white", {1, 1, 1, 1});
  // Missing font support does not fail Init, since rectangles can still be drawn.
  if (TTF_Init() == 0) {
    ttfStarted_ = true;
    fontPath_ = FindFont(false);
    boldPath_ = FindFont(true);
    if (boldPath_.empty()) boldPath_ = fontPath_;
    if (fontPath_.empty()) Console::Error("UI: DejaVuSans.ttf not found (install fonts-dejavu-core); texts are not drawn");
  } else {
    Console::Error(std::string("UI: SDL_ttf does not start (") + TTF_GetError() + "); texts are not drawn");
  }
  ready_ = true;
  return true;
}

// ready_ makes a second call harmless. Fonts have to be closed before TTF_Quit, and the GL objects
// deleted while the context is current.
void GLUIRenderer::Shutdown() {
  if (!ready_) return;
  texts_.clear();
  white_.reset();
  for (auto& [key, f] : fonts_)
    if (f) TTF_CloseFont(f);
  fonts_.clear();
  if (ttfStarted_) TTF_Quit();
  ttfStarted_ = false;
  glDeleteProgram(program_);
  glDeleteProgram(radialProgram_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteBuffers(1, &vbo_);
  ready_ = false;
}

// Keeps a null result too, so a font that cannot be opened is not tried again every frame.
TTF_Font* GLUIRenderer::FontFor(int pixels, bool bold) {
  auto key = std::make_pair(pixels, bold);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  // Dragging a window's edge asks for a new size every frame: keep only a handful of sizes.
  if (fonts_.size() >= kMaxFonts) {
    // This also ends the life of entries TextTexture returned earlier, so none may be held across
    // a call.
    texts_.clear();
    for (auto& [k, font] : fonts_)
      if (font) TTF_CloseFont(font);
    fonts_.clear();
  }
  TTF_Font* f = nullptr;
  const std::string& path = bold ? boldPath_ : fontPath_;
  if (ttfStarted_ && !path.empty()) f = TTF_OpenFont(path.c_str(), pixels);
  fonts_[key] = f;
  return f;
}

// Colour is not part of the key: strings are rendered white and tinted by uColor. A string that
// fails is cached with a null texture, which saves rendering it again each frame.
const GLUIRenderer::TextEntry* GLUIRenderer::TextTexture(const std::string& text, int pixels, bool bold) {
  auto key = std::make_tuple(text, pixels, bold);
  auto it = texts_.find(key);
  if (it != texts_.end()) {
    it->second.lastUsed = frame_;
    return it->second.texture ? &it->second : nullptr;
  }
  TextEntry e;
  e.lastUsed = frame_;
  if (TTF_Font* f = FontFor(pixels, bold)) {
    SDL_Surface* s = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (s) {
      // Blended text comes as ARGB8888; GL wants the bytes in R, G, B, A order.
      SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ABGR8888, 0);
      SDL_FreeSurface(s);
      if (rgba) {
        std::vector<uint8_t> px(static_cast<size_t>(rgba->w) * static_cast<size_t>(rgba->h) * 4);
        SDL_LockSurface(rgba);
        // Copied row by row because the surface's pitch may be wider than w * 4 bytes, while the
        // pixel vector is packed.
        for (int y = 0; y < rgba->h; ++y)
          std::memcpy(&px[static_cast<size_t>(y) * static_cast<size_t>(rgba->w) * 4],
                      static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch, static_cast<size_t>(rgba->w) * 4);
        SDL_UnlockSurface(rgba);
        e.texture = Texture::FromRGBA(text, rgba->w, rgba->h, std::move(px));
        SDL_FreeSurface(rgba);
      }
    }
  }
  // The slot is taken only now because FontFor may have cleared texts_ above. Later insertions do
  // not move map entries, so the pointer holds until this one is erased.
  auto& slot = texts_[key] = std::move(e);
  return slot.texture ? &slot : nullptr;
}

// Draws two triangles with (x0, y0) as the top left corner. The caller must have bound the
// program, the texture, vao_ and vbo_.
void GLUIRenderer::Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
  const float v[24] = {x0, y0, u0, v0, x1, y0, u1, v0, x1, y1, u1, v1, x0, y0, u0, v0, x1, y1, u1, v1, x0, y1, u0, v1};
  glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

void GLUIRenderer::Render(const std::vector<UIDrawItem>& items, int width, int height) {
  if (!ready_) return;
  ++frame_;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const float screen[2] = {static_cast<float>(width), static_cast<float>(height)};
  // Uniforms belong to a program, so both get the screen size. program_ has to come last, since it
  // stays current for the loop below.
  for (GLuint p : {radialProgram_, program_}) {
    glUseProgram(p);
    glUniform2f(glGetUniformLocation(p, "uScreen"), screen[0], screen[1]);
    glUniform1i(glGetUniformLocation(p, "uTex"), 0);
  }
  const GLint uColor = glGetUniformLocation(program_, "uColor"), uRadialColor = glGetUniformLocation(radialProgram_, "uColor"),
              uFill = glGetUniformLocation(radialProgram_, "uFill"), uRect = glGetUniformLocation(radialProgram_, "uRect");
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  // The vertex array does not record this binding, and glBufferData in Quad writes through it.
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);

  for (const UIDrawItem& it : items) {
    const ScreenRect& r = it.rect;
    // A see-through panel (a layout's frame that only holds others) costs a pass over its
    // pixels and shows nothing.
    if (it.color.a <= 0 && !it.focused) continue;
    glUniform4f(uColor, it.color.r, it.color.g, it.color.b, it.color.a);
    if (it.kind == UIDrawItem::Kind::Text) {
      int px = std::clamp(static_cast<int>(std::lround(it.fontPixels)), 4, 400);
      const TextEntry* e = TextTexture(it.text, px, it.bold);
      if (!e) continue;
      gl::BindTexture(*e->texture, false);
      float w = static_cast<float>(e->texture->Width()), h = static_cast<float>(e->texture->Height());
      float x = r.x;
      // The rect only places the text and neither scales nor clips it. A text 50 pixels wide in a
      // rect at x 100, 200 wide, starts at 175 when centred and at 250 when right-aligned.
      if (it.align == TextAlign::Center) x = r.CenterX() - w * 0.5f;
      if (it.align == TextAlign::Right) x = r.x + r.width - w;
      float y = r.CenterY() - h * 0.5f;
      x = std::round(x), y = std::round(y);  // whole pixels keep glyphs crisp
      Quad(x, y, x + w, y + h, 0, 0, 1, 1);
      continue;
    }
    gl::BindTexture(it.kind == UIDrawItem::Kind::Texture && it.texture ? *it.texture : *white_, false);
    float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height, u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // A partial fill cuts the texture along with the rect instead of squeezing it. A vertical fill
    // of 0.25 on a rect from y 200 to 300 draws 275 to 300, with v from 0.75 to 1.
    switch (it.fillMethod) {
      case FillMethod::Horizontal:  // fills from the left
        x1 = x0 + r.width * it.fill;
        u1 = it.fill;
        break;
      case FillMethod::Vertical:  // fills from the bottom
        y0 = y1 - r.height * it.fill;
        v0 = 1 - it.fill;
        break;
      case FillMethod::Radial: break;
    }
    if (it.color.a > 0) {
      if (it.fillMethod == FillMethod::Radial) {
        glUseProgram(radialProgram_);
        glUniform4f(uRadialColor, it.color.r, it.color.g, it.color.b, it.color.a);
        glUniform4f(uRect, r.x, r.y, r.width, r.height);
        glUniform1f(uFill, it.fill);
        Quad(x0, y0, x1, y1, u0, v0, u1, v1);
        // glUniform4f acts on the current program and uColor was looked up in program_, so the
        // next item needs it back.
        glUseProgram(program_);
      } else {
        Quad(x0, y0, x1, y1, u0, v0, u1, v1);
      }
    }
    if (it.focused) {
      // The focused button also gets a bright frame, thick enough to see from the sofa.
      float t = std::max(2.0f, std::round(std::min(r.width, r.height) * 0.06f));
      // The four strips lie outside the rect; the top and bottom ones run t further each way to
      // fill the corners. A 200 by 50 button gets t = 3, from 50 * 0.06.
      glUniform4f(uColor, 1.0f, 0.85f, 0.2f, 1.0f);
      Quad(r.x - t, r.y - t, r.x + r.width + t, r.y, 0, 0, 1, 1);
      Quad(r.x - t, r.y + r.height, r.x + r.width + t, r.y + r.height + t, 0, 0, 1, 1);
      Quad(r.x - t, r.y, r.x, r.y + r.height, 0, 0, 1, 1);
      Quad(r.x + r.width, r.y, r.x + r.width + t, r.y + r.height, 0, 0, 1, 1);
    }
  }
  // Forget strings not drawn for a while (speeds and timers change every frame).
  for (auto i = texts_.begin(); i != texts_.end();) {
    // A string last drawn in frame 100 is dropped in frame 221, when the difference reaches 121.
    if (frame_ - i->second.lastUsed > kTextKeepFrames)
      i = texts_.erase(i);
    else
      ++i;
  }
  glBindVertexArray(0);
  glDisable(GL_BLEND);
}

}  // namespace tc
