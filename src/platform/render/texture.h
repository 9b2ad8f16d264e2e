#pragma once
// Images in memory (RGBA8, rows top to bottom), shared by materials, raw images and text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace tc {

class Texture {
 public:
  // Decoded images larger than this on either side are refused (a hostile or broken download
  // must not make us allocate gigabytes).
  static constexpr int kMaxSide = 8192;

  Texture(std::string name, int width, int height, std::vector<uint8_t> rgba);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Null (with a console line) when the size is not positive or the pixels are too few.
  static std::shared_ptr<Texture> FromRGBA(std::string name, int width, int height, std::vector<uint8_t> rgba);
  static std::shared_ptr<Texture> Solid(std::string name, Color color, int width = 1, int height = 1);
  // PNG or JPEG bytes; null with a console line when they are not an image we accept.
  static std::shared_ptr<Texture> Decode(std::string name, const uint8_t* data, size_t size);
  static std::shared_ptr<Texture> Decode(std::string name, const std::vector<uint8_t>& bytes) {
    return Decode(std::move(name), bytes.data(), bytes.size());
  }
  static std::shared_ptr<Texture> Load(const std::string& path);

  const std::string& Name() const { return name_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<uint8_t>& Pixels() const { return rgba_; }
  Color GetPixel(int x, int y) const;
  // Replaces the pixels (same size); the GL side uploads them again.
  void SetPixels(std::vector<uint8_t> rgba);
  uint64_t Version() const { return version_; }

  // GPU copy, managed by the GL renderer.
  mutable uint32_t glHandle = 0;
  mutable uint64_t glVersion = 0;
  mutable uint64_t glContext = 0;  // which GL context the handle belongs to
  // Set by the GL renderer so that a texture freed on the main thread frees its GPU copy.
  static std::function<void(const Texture&)> releaseHandle;

 private:
  std::string name_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgba_;
  uint64_t version_ = 1;
};

}  // namespace tc
