/*
 * Builds CPU-side images of four bytes per pixel from raw data, a flat colour or an encoded image,
 * and gives access to their pixels. Load reads a file and hands it to Decode, which checks the
 * header before decoding. The factories log failures and return null, so callers must test the
 * result. Dimensions stay fixed after creation; SetPixels replaces only the contents and raises
 * the version.
 */
#include "platform/render/texture.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/core/log.h"

namespace tc {

std::function<void(const Texture&)> Texture::releaseHandle;

Texture::Texture(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : name_(std::move(name)), width_(width), height_(height), rgba_(std::move(rgba)) {}

Texture::~Texture() {
  // The hook is optional, and it runs while the texture's members are still intact, so it can read
  // the handle.
  if (glHandle && releaseHandle) releaseHandle(*this);
}

std::shared_ptr<Texture> Texture::FromRGBA(std::string name, int width, int height, std::vector<uint8_t> rgba) {
  // The sign tests must come first: a negative side cast to size_t would become huge. A 2x2
  // texture needs 16 bytes, so 12 are refused and 20 are trimmed to 16 below.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    Console::Error("Texture " + name + ": size " + std::to_string(width) + "x" + std::to_string(height) +
                   " does not fit " + std::to_string(rgba.size()) + " bytes");
    return nullptr;
  }
  rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return std::make_shared<Texture>(std::move(name), width, height, std::move(rgba));
}

// Clamps to 0..1 and rounds to nearest: 0.5 becomes 127.5, plus 0.5 gives 128. Without the clamp,
// values outside the range would not fit a byte.
static uint8_t ToByte(float v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

std::shared_ptr<Texture> Texture::Solid(std::string name, Color c, int width, int height) {
  // Rejects a bad size before allocating; FromRGBA is called with no pixels just to log the error
  // and return null.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return FromRGBA(std::move(name), width, height, {});
  std::vector<uint8_t> px(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = ToByte(c.r);
    px[i + 1] = ToByte(c.g);
    px[i + 2] = ToByte(c.b);
    px[i + 3] = ToByte(c.a);
  }
  return std::make_shared<Texture>(std::move(name), width, height, std::move(px));
}

std::shared_ptr<Texture> Texture::Decode(std::string name, const uint8_t* data, size_t size) {
  // stb_image takes the length as an int, so larger buffers cannot be passed on.
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) {
    Console::Error("Texture " + name + ": no image data");
    return nullptr;
  }
  int w = 0, h = 0, comp = 0;
  // Read the header first: the size decides whether we decode at all.
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) {
    Console::Error("Texture " + name + ": not an image (" + std::string(stbi_failure_reason()) + ")");
    return nullptr;
  }
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    Console::Error("Texture " + name + ": image of " + std::to_string(w) + "x" + std::to_string(h) + " is too large");
    return nullptr;
  }
  // The last argument forces four channels whatever the file holds; comp still reports the file's
  // own count, so it must not be used to size the copy.
  unsigned char* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
  if (!px) {
    Console::Error("Texture " + name + ": cannot decode (" + std::string(stbi_failure_reason()) + ")");
    return nullptr;
  }
  // The pixels are copied into our own vector because stb's buffer has to go back through
  // stbi_image_free.
  std::vector<uint8_t> rgba(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  stbi_image_free(px);
  return std::make_shared<Texture>(std::move(name), w, h, std::move(rgba));
}

std::shared_ptr<Texture> Texture::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Console::Error("Texture: cannot open " + path);
    return nullptr;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Decode(path, bytes);
}

Color Texture::GetPixel(int x, int y) const {
  // Outside the image the result is transparent black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // Rows are stored one after another: in a texture 4 wide, pixel (1, 2) is number 9 and starts at
  // byte 36.
  const uint8_t* p = &rgba_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void Texture::SetPixels(std::vector<uint8_t> rgba) {
  // The byte count must match exactly; a mismatch leaves both the pixels and version_ untouched.
  if (rgba.size() != rgba_.size()) {
    Console::Error("Texture " + name_ + ": SetPixels with " + std::to_string(rgba.size()) + " bytes, expected " +
                   std::to_string(rgba_.size()));
    return;
  }
  rgba_ = std::move(rgba);
  ++version_;
}

}  // namespace tc
