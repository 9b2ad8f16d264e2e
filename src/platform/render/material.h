#pragma once
// Surface looks, shared between renderers through std::shared_ptr so that swapping a whole
// array (a burnt wreck) or one slot is cheap and restoring the saved array brings back the originals.
#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/render/texture.h"

namespace tc {

class Material {
 public:
  Material() = default;
  explicit Material(std::string name_, Color color_ = {}, std::shared_ptr<Texture> texture_ = nullptr)
      : name(std::move(name_)), color(color_), texture(std::move(texture_)) {}
  static std::shared_ptr<Material> Create(std::string name, Color color, std::shared_ptr<Texture> texture = nullptr) {
    return std::make_shared<Material>(std::move(name), color, std::move(texture));
  }

  std::string name;
  Color color;                       // multiplies the texture; alpha < 1 draws blended
  std::shared_ptr<Texture> texture;  // optional
  bool unlit = false;                // lamps, sky, markers: no shading by the sun
};

}  // namespace tc
