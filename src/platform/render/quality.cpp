#include "platform/render/quality.h"

namespace tc {

const QualitySettings& QualityPreset(int level) {
  // Level 1 suits small phones: half the draw distance, a quarter of the particles, no lamps,
  // no fog, no shadows, the 3-D view at 75 % resolution. Shadows sharpen and reach farther
  // with each level above it.
  static const QualitySettings presets[4] = {
      {1, "Low", 0.5f, 0.25f, 0, false, 0, 0.75f, 0, 0},
      {2, "Medium", 0.7f, 0.5f, 2, true, 0, 1.0f, 512, 20},
      {3, "High", 0.85f, 0.75f, 4, true, 0, 1.0f, 768, 26},
      {4, "Ultra", 1.0f, 1.0f, 8, true, 2, 1.0f, 1024, 30},
  };
  if (level < kMinQualityLevel) level = kMinQualityLevel;
  if (level > kMaxQualityLevel) level = kMaxQualityLevel;
  return presets[level - 1];
}

}  // namespace tc
