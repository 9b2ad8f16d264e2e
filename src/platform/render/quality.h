#pragma once
// The four graphics quality levels. Higher levels draw farther, with more particles, more lamps
// and smoother edges.
namespace tc {

struct QualitySettings {
  int level = 4;
  const char* name = "";
  float drawDistanceScale = 1;  // scales the per-layer and far-plane draw distances
  float particleScale = 1;      // scales emission rates and bursts
  int maxPointLights = 8;       // lamps lighting one frame
  bool fog = true;              // distance fog that hides the far plane
  int msaaSamples = 2;          // anti-aliasing samples of the 3-D view (0: none)
  float pixelScale = 1;         // 3-D view drawn at this fraction of the window size
  int shadowMapSize = 1024;     // texels along a side of the sun's shadow map (0: no shadows)
  float shadowDistance = 30;    // metres around the view that receive shadows
  bool lampsPerCorner = false;  // lamps light the corners of a face, not every pixel (no shadows)
};

constexpr int kMinQualityLevel = 1;
constexpr int kMaxQualityLevel = 4;

// The preset of a level; levels outside 1..4 give the nearest preset.
const QualitySettings& QualityPreset(int level);

}  // namespace tc
