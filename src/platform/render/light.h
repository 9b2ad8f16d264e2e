#pragma once
// Lights: one directional sun that shades the scene, and point or spot lamps (hazard lights,
// street lamps) that light what is near them. The component's enabled flag switches a light.
#include "platform/core/game_object.h"

namespace tc {

class RenderSystem;

enum class LightType { Directional, Point, Spot };

class Light : public ComponentT<Light> {
 public:
  Light() = default;
  explicit Light(LightType type, tc::Color color = {1, 1, 1, 1}, float intensity = 1.0f)
      : type_(type), color_(color), intensity_(intensity) {}
  Light(const Light& o);

  LightType Type() const { return type_; }
  void SetType(LightType t) { type_ = t; }
  tc::Color GetColor() const { return color_; }
  void SetColor(tc::Color c) { color_ = c; }
  float Intensity() const { return intensity_; }
  void SetIntensity(float i) { intensity_ = i < 0 ? 0 : i; }
  float Range() const { return range_; }  // point and spot lights, metres
  void SetRange(float r) { range_ = r < 0 ? 0 : r; }
  float SpotAngle() const { return spotAngle_; }  // degrees, full cone
  void SetSpotAngle(float a) { spotAngle_ = a; }
  // Lit and switched on: the component is enabled on an active object.
  bool IsOn() const { return IsActiveAndEnabled(); }

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  void HashState(StateHasher& h) const override;

 private:
  friend class RenderSystem;
  LightType type_ = LightType::Point;
  tc::Color color_{1, 1, 1, 1};
  float intensity_ = 1.0f;
  float range_ = 10.0f;
  float spotAngle_ = 30.0f;
  RenderSystem* registeredWith_ = nullptr;
  size_t registryIndex_ = 0;
};

}  // namespace tc
