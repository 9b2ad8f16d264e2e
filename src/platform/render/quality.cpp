#include "platform/render/quality.h"

namespace tc {

const QualitySettings& QualityPreset(int level) {
  // Level 1 suits small phones and machines of two processors: half the draw distance, a quarter
  // of the particles, no fog, no shadows, and the three nearest lamps lit at the corners only, so
  // that every surface is lit once per corner.
  // Its 3-D view is drawn at full resolution: with shading that cheap, scaling a smaller view up
  // to the window costs a software rasteriser more than the pixels it saves. Shadows sharpen and
  // reach farther with each level above it.
  static const QualitySettings presets[4] = {
      {1, "Low", 0.5f, 0.25f, 3, false, 0, 1.0f, 0, 0, true},
      {2, "Medium", 0.7f, 0.5f, 2, true, 0, 1.0f, 512, 20},
      {3, "High", 0.85f, 0.75f, 4, true, 0, 1.0f, 768, 26},
      {4, "Ultra", 1.0f, 1.0f, 8, true, 2, 1.0f, 1024, 30},
  };
  if (level < kMinQualityLevel) level = kMinQualityLevel;
  if (level > kMaxQualityLevel) level = kMaxQualityLevel;
  return presets[level - 1];
}

}  // namespace tc
