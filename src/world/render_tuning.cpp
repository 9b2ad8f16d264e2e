/*
 * Pushes scene settings into the renderer, mostly once at start-up. A camera receives its whole
 * table of layer distances in one call. The quality level comes from a forced value, else from the
 * stored choice, else from measuring the device; a measured level and a later choice by the player
 * write the same two keys, which the next start reads. The button row is polled every frame, while
 * markers strip themselves and then remove their own component.
 */
#include "world/render_tuning.h"

#include <SDL.h>

#include <algorithm>
#include <array>

#include "platform/core/device_facts.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/render/render.h"

namespace tc {

// --- draw distances -------------------------------------------------------------------------

void LimitRenderDistance::Awake() {
  SelfCamera = gameObject()->GetComponent<Camera>();
  if (!SelfCamera) {
    Console::Error("LimitRenderDistance was not attached to a camera! (" + gameObject()->Name() + ")");
    return;
  }
  // Starts zeroed, so a layer without an entry passes 0. If two entries name the same layer, the
  // later one wins.
  std::array<float, 32> distances{};
  for (const LayerRenderLimitData& d : RenderLimitData) {
    const int layer = engine().layers().NameToLayer(d.LayerName);
    if (layer < 0 || layer >= 32) {
      Console::Warning("LimitRenderDistance on " + gameObject()->Name() + ": no layer \"" + d.LayerName +
                       "\"; that limit is skipped");
      continue;
    }
    distances[static_cast<size_t>(layer)] = d.RenderDistance;
  }
  SelfCamera->SetLayerCullDistances(distances);
}

// --- quality --------------------------------------------------------------------------------

std::function<int()> QualityAdjustment::SystemMemory = [] { return SDL_GetSystemRAM(); };
std::optional<int> QualityAdjustment::ForcedLevel;

std::function<int()> QualityAdjustment::ProcessorCount = [] { return DeviceFacts::ProcessorCount(); };

void QualityAdjustment::SetSystemMemoryForTests(int megabytes) {
  SystemMemory = [megabytes] { return megabytes; };
}

void QualityAdjustment::SetProcessorCountForTests(int processors) {
  ProcessorCount = [processors] { return processors; };
}

// Thresholds are inclusive. With the defaults, 8192 MB gives level 3 and 4 processors give level
// 2, so the result is 2.
int QualityAdjustment::LevelFor(int m, int processors) const {
  auto under = [](int value, int low, int medium, int high) {
    if (value <= low) return 1;
    if (value <= medium) return 2;
    if (value <= high) return 3;
    return 4;
  };
  const int byMemory = under(m, lowQualityValue, mediumQualityValue, highQualityValue);
  // Without this return an unknown count would rate as level 1 and drag the minimum down with it.
  if (processors <= 0) return byMemory;
  return std::min(byMemory, under(processors, lowQualityProcessors, mediumQualityProcessors, highQualityProcessors));
}

void QualityAdjustment::Start() {
  RenderSystem& rs = RenderSystem::Install(engine());
  // Returns before the store is touched, so a forced run leaves a pending first-launch choice
  // pending.
  if (ForcedLevel) {
    rs.SetQualityLevel(*ForcedLevel);
    return;
  }
  if (PlayerPrefs::GetInt(kQualityChosenKey, 0) == 1) {
    // Later launches: the level chosen before (the first launch's or the player's).
    const int stored = PlayerPrefs::GetInt(kQualityLevelKey, 0);
    // A stored level out of range is ignored without measuring again; the renderer keeps the level
    // it had.
    if (stored >= kMinQualityLevel && stored <= kMaxQualityLevel) rs.SetQualityLevel(stored);
    return;
  }
  const int level = LevelFor(SystemMemory ? SystemMemory() : 0, ProcessorCount ? ProcessorCount() : 0);
  rs.SetQualityLevel(level);
  PlayerPrefs::SetInt(kQualityLevelKey, level);
  PlayerPrefs::SetInt(kQualityChosenKey, 1);
}

void QualityAdjustment::SetQualityLevel(int level) {
  if (level < kMinQualityLevel || level > kMaxQualityLevel) {
    Console::Warning("QualityAdjustment: no quality level " + std::to_string(level));
    return;
  }
  RenderSystem::Install(engine()).SetQualityLevel(level);
  PlayerPrefs::SetInt(kQualityLevelKey, level);
  PlayerPrefs::SetInt(kQualityChosenKey, 1);
}

bool QualityAdjustment::CallOperation(std::string_view name, const OpArg& arg) {
  if (name != "SetQualityLevel") return false;
  // A call without an argument asks for the highest level. The result says the name was known,
  // even when the level is refused.
  SetQualityLevel(arg.Empty() ? kMaxQualityLevel : arg.Int());
  return true;
}

void QualityChoicePanel::Update() {
  GameObject* p = panel.Get();
  if (!p) return;
  GameObject* w = showWhile.Get();
  // A missing watched object counts as hidden, so the row closes with it.
  const bool show = w && w->ActiveInHierarchy();
  if (p->ActiveSelf() != show) p->SetActive(show);
}

// --- markers --------------------------------------------------------------------------------

void HideMesh::Start() {
  if (auto* l = gameObject()->GetComponent<Light>()) l->SetEnabled(false);
  if (auto* r = gameObject()->GetComponent<MeshRenderer>()) {
    r->SetEnabled(false);
    engine().DestroyComponent(r);
  }
  engine().DestroyComponent(this);
}

}  // namespace tc
