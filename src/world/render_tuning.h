#pragma once
// Scene components that tune what is drawn: per-layer draw distances for a camera, the quality
// level chosen from the device's memory and processors on the first launch (and kept for the
// next ones), and marker objects whose mesh and light vanish when the game starts.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/game_object.h"
#include "platform/render/camera.h"

namespace tc {

struct LayerRenderLimitData {
  std::string LayerName;
  float RenderDistance = 200;  // metres
};

class LimitRenderDistance : public ComponentT<LimitRenderDistance> {
 public:
  Camera* SelfCamera = nullptr;
  std::vector<LayerRenderLimitData> RenderLimitData;
  void Awake() override;
  void RemapReferences(const CloneMap& map) override { SelfCamera = map.MapAs(SelfCamera); }
};

// The store's key of the level last chosen (by the first launch or in the settings).
inline constexpr const char* kQualityLevelKey = "QualityLevel";
// The store's key set to 1 once the first launch has chosen.
inline constexpr const char* kQualityChosenKey = "Start";

class QualityAdjustment : public ComponentT<QualityAdjustment> {
 public:
  // Thresholds in megabytes of system memory, rising: up to the first, level 1, and so on.
  int lowQualityValue = 2048;
  int mediumQualityValue = 4096;
  int highQualityValue = 8192;
  // Thresholds in processors, rising, read the same way. The picture is drawn on the processors
  // when there is no graphics chip to speak of, so a machine with few of them cannot carry the
  // higher levels however much memory it has. Under the software rasteriser a frame of the busy
  // town costs about 2.5 times as much processor time at levels 2 to 4 (shadows, fog, lamps) as
  // at level 1, which two processors draw at over 30 frames a second: levels 2 and 3 want more
  // than twice the processors for the same rate, and level 4's 60 frames twice as many again.
  int lowQualityProcessors = 3;
  int mediumQualityProcessors = 5;
  int highQualityProcessors = 7;

  // The device's memory in megabytes (SDL's count unless a test sets its own).
  static std::function<int()> SystemMemory;
  static void SetSystemMemoryForTests(int megabytes);
  // The processors the game may run on (the device's count unless a test sets its own).
  static std::function<int()> ProcessorCount;
  static void SetProcessorCountForTests(int processors);
  // A level fixed from outside for this run (a window run's TRUCKCITY_QUALITY): applied, not stored.
  static std::optional<int> ForcedLevel;
  // The level for a memory size and processor count under the thresholds: the lower of the two
  // levels. A count of 0 (the system does not say) leaves the choice to the memory.
  int LevelFor(int megabytes, int processors) const;

  void Start() override;
  // "SetQualityLevel" (int 1..4): the player's choice, applied and stored.
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void SetQualityLevel(int level);
};

// Shows a row of quality buttons (a layout of its own) while the pause panel is open.
class QualityChoicePanel : public ComponentT<QualityChoicePanel> {
 public:
  ObjectRef panel;       // the row of buttons
  ObjectRef showWhile;   // shown while this is active (the pause panel)
  void Update() override;
};

class HideMesh : public ComponentT<HideMesh> {
 public:
  void Start() override;
};

}  // namespace tc
