// Costs of the per-frame work of the render, audio and UI services (no window needed).
#include <benchmark/benchmark.h>

#include "platform/audio/audio.h"
#include "platform/audio/audio_mixer.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace tc {
namespace {

// The visibility pass over N boxes spread over a 600 m square, seen by one chase camera.
void BM_VisibilityPass(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  RenderSystem& rs = RenderSystem::Install(e);
  GameObject* cam = e.CreateObject("cam");
  cam->transform()->SetPosition({0, 3, -10});
  cam->AddComponent<Camera>()->SetFarClipPlane(500);
  auto mesh = Mesh::Box({4, 10, 4});
  auto mat = Material::Create("m", {1, 1, 1});
  Random rnd(3);
  for (int i = 0; i < state.range(0); ++i) {
    GameObject* o = e.CreateObject("b");
    o->SetLayer(i % 4 == 0 ? 12 : 0);
    o->transform()->SetPosition({rnd.Range(-300.0f, 300.0f), 5, rnd.Range(-300.0f, 300.0f)});
    o->AddComponent<MeshRenderer>(mesh, mat);
  }
  std::array<float, 32> d{};
  d[12] = 80;  // small props drawn to 80 m
  cam->GetComponent<Camera>()->SetLayerCullDistances(d);
  for (auto _ : state) {
    rs.UpdateVisibility();
    benchmark::DoNotOptimize(rs.VisibleCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VisibilityPass)->Arg(500)->Arg(2000)->Arg(8000);

// One frame of a burning wreck's smoke and fire.
void BM_ParticleFrame(benchmark::State& state) {
  Engine e;
  GameObject* o = e.CreateObject("wreck");
  auto* smoke = o->AddComponent<ParticleSystem>(ParticleKind::Smoke);
  auto* fire = e.CreateObject("fire", o->transform())->AddComponent<ParticleSystem>(ParticleKind::Fire);
  smoke->SetEmissionRate(40);
  fire->SetEmissionRate(60);
  for (int i = 0; i < 200; ++i) {
    smoke->Simulate(0.02f);
    fire->Simulate(0.02f);
  }
  for (auto _ : state) {
    smoke->Simulate(1.0f / 60);
    fire->Simulate(1.0f / 60);
    benchmark::DoNotOptimize(smoke->ParticleCount() + fire->ParticleCount());
  }
}
BENCHMARK(BM_ParticleFrame);

// The sound device's work for one buffer of 1024 frames with N voices playing.
void BM_MixVoices(benchmark::State& state) {
  const GameSounds& g = GameSounds::Get();
  std::vector<MixVoice> voices(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < voices.size(); ++i) {
    voices[i].clip = i % 2 ? g.engine : g.burning;
    voices[i].loop = true;
    voices[i].gain = 0.1f;
    voices[i].pitch = 0.8f + 0.01f * static_cast<float>(i);
    voices[i].pan = static_cast<float>(i % 5) * 0.4f - 0.8f;
  }
  std::vector<float> out(2 * 1024);
  for (auto _ : state) {
    AudioMixer::Mix(voices, out.data(), 1024, AudioClip::kSampleRate);
    benchmark::DoNotOptimize(out[0]);
  }
}
BENCHMARK(BM_MixVoices)->Arg(8)->Arg(32);

// The audio service's frame with 20 traffic cars' 3-D sources and the player's truck.
void BM_AudioFrame(benchmark::State& state) {
  Console::SetEcho(false);
  Engine e;
  AudioSystem::Install(e);
  e.CreateObject("listener")->AddComponent<AudioListener>();
  for (int i = 0; i < 21; ++i) {
    GameObject* o = e.CreateObject("car");
    o->transform()->SetPosition({static_cast<float>(i) * 7, 0, 30});
    auto* s = o->AddComponent<AudioSource>(GameSounds::Get().engine);
    s->SetSpatialBlend(1);
    s->SetLoop(true);
    s->Play();
  }
  for (auto _ : state) e.Frame(1.0f / 60);
}
BENCHMARK(BM_AudioFrame);

// Building the widget draw list of a busy HUD (a hundred widgets).
void BM_UIDrawList(benchmark::State& state) {
  Engine e;
  UISystem& ui = UISystem::Install(e);
  GameObject* canvas = e.CreateObject("canvas");
  canvas->AddComponent<Canvas>();
  for (int i = 0; i < 25; ++i) {
    GameObject* panel = e.CreateObject("panel", canvas->transform());
    UIRect::Place(panel, {static_cast<float>(i % 5) / 5, static_cast<float>(i / 5) / 5}, {10, 10}, {200, 100});
    panel->AddComponent<Panel>(Color{0, 0, 0, 0.4f});
    e.CreateObject("text", panel->transform())->AddComponent<Text>("120 km/h");
    e.CreateObject("gauge", panel->transform())->AddComponent<Image>(Color{0, 1, 0, 1})->SetFillAmount(0.5f);
    GameObject* b = e.CreateObject("button", panel->transform());
    UIRect::Place(b, {1, 1}, {-5, -5}, {60, 30});
    b->AddComponent<Image>();
    b->AddComponent<Button>();
  }
  std::vector<UIDrawItem> items;
  for (auto _ : state) {
    ui.BuildDrawList(items);
    benchmark::DoNotOptimize(items.size());
  }
}
BENCHMARK(BM_UIDrawList);

}  // namespace
}  // namespace tc

BENCHMARK_MAIN();
