#include "traffic/traffic_setup.h"

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"

namespace tc {
namespace {

int LayerOr(Engine& engine, const std::string& name, int fallback) {
  int l = engine.layers().NameToLayer(name);
  return l >= 0 ? l : fallback;
}

GameObject* TemplateChild(Engine& engine, GameObject* parent, const char* name, const Vector3& local) {
  GameObject* c = engine.CreateTemplate(name);
  c->transform()->SetParent(parent->transform(), false);
  c->transform()->SetLocalPosition(local);
  c->SetLayer(parent->Layer());
  return c;
}

}  // namespace

GameObject* MakeTrafficVehicleTemplate(Engine& engine, const TrafficVehicleLook& look) {
  const int trafficLayer = LayerOr(engine, "Traffic", 0);
  GameObject* car = engine.CreateTemplate(look.name);
  car->SetLayer(trafficLayer);
  auto* body = car->AddComponent<Rigidbody>();
  body->SetMass(look.mass);
  body->SetKinematic(true);
  body->SetUseGravity(false);

  const Vector3 s = look.bodySize;
  // The first child carries the shape (VehicleRefData's ColliderObj).
  GameObject* shape = TemplateChild(engine, car, "Collider", {0, s.y * 0.5f + 0.2f, 0});
  shape->AddComponent<BoxCollider>()->SetSize(s);
  if (look.visuals) shape->AddComponent<MeshRenderer>(Mesh::Box(s), Material::Create(look.name, look.color));

  auto* refs = car->AddComponent<VehicleRefData>();
  const float wheelRadius = 0.35f;
  auto wheelMesh = Mesh::Cylinder(wheelRadius, 0.25f, 12);
  auto tyre = Material::Create("Tyre", {0.08f, 0.08f, 0.08f, 1});
  for (float side : {-1.0f, 1.0f})
    for (float end : {1.0f, -1.0f}) {
      GameObject* wheel =
          TemplateChild(engine, car, "Wheel", {side * (s.x * 0.5f - 0.1f), wheelRadius, end * (s.z * 0.5f - 0.8f)});
      if (look.visuals) wheel->AddComponent<MeshRenderer>(wheelMesh, tyre);
      refs->Wheels.push_back(wheel->transform());
    }
  const Vector3 lamps{0, s.y * 0.6f + 0.2f, -s.z * 0.5f - 0.02f};
  GameObject* off = TemplateChild(engine, car, "HazardLightsOff", lamps);
  GameObject* on = TemplateChild(engine, car, "HazardLightsOn", Vector3{0, -10000, 0});
  if (look.visuals) {
    auto lampMesh = Mesh::Box({s.x * 0.9f, 0.15f, 0.05f});
    off->AddComponent<MeshRenderer>(lampMesh, Material::Create("LampsOff", {0.35f, 0.2f, 0.05f, 1}));
    on->AddComponent<MeshRenderer>(lampMesh, Material::Create("LampsOn", {1.0f, 0.6f, 0.0f, 1}));
  }
  refs->HazardLightsOff = off->transform();
  refs->HazardLightsOn = on->transform();

  auto* horn = car->AddComponent<AudioSource>(AudioClip::SynthHorn("horn"));
  horn->SetSpatialBlend(1.0f);
  car->AddComponent<AICarHandler>();
  return car;
}

GameObject* MakeTrafficVehicleTemplate(Engine& engine, const TrafficVehicleTemplateData& v, size_t colour,
                                       bool visuals) {
  const int trafficLayer = LayerOr(engine, "Traffic", 0);
  GameObject* car = engine.CreateTemplate(v.name);
  car->SetLayer(trafficLayer);
  auto* body = car->AddComponent<Rigidbody>();
  body->SetMass(v.mass);
  body->SetKinematic(true);
  body->SetUseGravity(false);
  const Color paint = v.colours.empty() ? Color{0.8f, 0.2f, 0.15f, 1} : v.colours[colour % v.colours.size()];

  // The first child carries the shape (VehicleRefData's ColliderObj) and the body's renderer.
  GameObject* shape = TemplateChild(engine, car, "Body", v.bodyCenter);
  shape->AddComponent<BoxCollider>()->SetSize(v.bodySize);
  auto bodyMaterial = Material::Create(v.name + " paint", paint);
  if (visuals) shape->AddComponent<MeshRenderer>(Mesh::Box(v.bodySize), bodyMaterial);
  if (v.hasCabin && visuals) {
    GameObject* cabin = TemplateChild(engine, car, "Cabin", v.cabinCenter);
    cabin->AddComponent<MeshRenderer>(Mesh::Box(v.cabinSize), bodyMaterial);
  }

  auto* refs = car->AddComponent<VehicleRefData>();
  auto tyre = Material::Create("Tyre", {0.08f, 0.08f, 0.08f, 1});
  for (const TrafficWheelData& w : v.wheels) {
    GameObject* wheel = TemplateChild(engine, car, w.name.c_str(), w.position);
    if (visuals) wheel->AddComponent<MeshRenderer>(Mesh::Cylinder(w.radius, w.radius * 0.7f, 12), tyre);
    refs->Wheels.push_back(wheel->transform());
  }
  // The lamps hang under one object per state; the lit one starts out of sight.
  GameObject* off = TemplateChild(engine, car, "HazardLightsOff", {});
  GameObject* on = TemplateChild(engine, car, "HazardLightsOn", Vector3{0, -10000, 0});
  if (visuals) {
    auto lamp = Mesh::Box({0.22f, 0.12f, 0.05f});
    auto unlit = Material::Create("LampOff", v.hazardOffColor);
    auto lit = Material::Create("LampOn", v.hazardOnColor);
    lit->unlit = true;
    for (const Vector3& p : v.hazardLamps) {
      TemplateChild(engine, off, "Lamp", p)->AddComponent<MeshRenderer>(lamp, unlit);
      TemplateChild(engine, on, "Lamp", p)->AddComponent<MeshRenderer>(lamp, lit);
    }
  }
  refs->HazardLightsOff = off->transform();
  refs->HazardLightsOn = on->transform();

  auto* horn = car->AddComponent<AudioSource>(MakeTrafficClip(v.horn));
  horn->SetVolume(v.hornVolume);
  horn->SetSpatialBlend(1.0f);
  car->AddComponent<AICarHandler>();
  return car;
}

std::shared_ptr<AudioClip> MakeTrafficClip(const TrafficSoundData& sound) {
  std::shared_ptr<AudioClip> clip;
  if (sound.synth == "horn")
    clip = AudioClip::SynthHorn(sound.name.empty() ? "horn" : sound.name);
  else if (sound.synth == "tone")
    clip = AudioClip::SynthTone(sound.name.empty() ? "tone" : sound.name, sound.frequency, sound.seconds);
  else
    clip = AudioClip::SynthHit(sound.name.empty() ? "hit" : sound.name, sound.hardness);
  return clip;
}

void ApplyTrafficSettings(Engine& engine, TrafficLaneManager& m, const TrafficSettingsData& s) {
  m.TrafficActionWhenHit = s.TrafficActionWhenHit;
  m.TrafficActionWhenFar = s.TrafficActionWhenFar;
  m.UpdateMovementOn = s.UpdateMovementOn;
  m.UpdateCalculationsOn = s.UpdateCalculationsOn;
  m.DistanceBetweenVehicles = s.DistanceBetweenVehicles;
  m.AveragePlayerMass = s.AveragePlayerMass;
  m.StopForOffRoadCars = s.StopForOffRoadCars;
  m.KeepJunctionsClear = s.KeepJunctionsClear;
  m.ShortRoadOptimization = s.ShortRoadOptimization;
  m.OnlyRaycastWhenActivated = s.OnlyRaycastWhenActivated;
  m.NeverRaycast = s.NeverRaycast;
  m.EditorDebugMode = s.EditorDebugMode;
  m.RoadLayer = s.RoadLayer;
  m.PlayerLayer = s.PlayerLayer;
  m.AILayer = s.AILayer;
  m.ObstacleLayer = s.ObstacleLayer;

  const int effectsLayer = LayerOr(engine, "Effects", 0);
  auto effect = [&](const TrafficEffectData& d, ParticleKind fallback, bool playOnAwake) -> GameObject* {
    ParticleKind kind = fallback;
    if (d.kind == "Smoke") kind = ParticleKind::Smoke;
    else if (d.kind == "Fire") kind = ParticleKind::Fire;
    else if (d.kind == "Explosion") kind = ParticleKind::Explosion;
    else if (d.kind == "Sparks") kind = ParticleKind::Sparks;
    GameObject* t = engine.CreateTemplate(d.name.empty() ? "Effect" : d.name);
    t->SetLayer(effectsLayer);
    auto* p = t->AddComponent<ParticleSystem>(kind);
    if (d.emissionRate >= 0) p->SetEmissionRate(d.emissionRate);
    if (d.burst >= 0) p->SetBurstCount(d.burst);
    if (d.hasColor) p->SetStartColor(d.color);
    p->SetPlayOnAwake(playOnAwake);
    return t;
  };
  // Sparks wait in the pool until a hit plays them; damage effects start when they are made.
  m.HitParticle = effect(s.HitParticle, ParticleKind::Sparks, false);
  m.SmokeParticlesTemplate = effect(s.SmokeParticlesTemplate, ParticleKind::Smoke, true);
  m.FireParticlesTemplate = effect(s.FireParticlesTemplate, ParticleKind::Fire, true);
  m.ExplosionParticlesTemplate = effect(s.ExplosionParticlesTemplate, ParticleKind::Explosion, true);
  m.BigHitSound = MakeTrafficClip(s.BigHitSound);
  m.SmallHitSound = MakeTrafficClip(s.SmallHitSound);
  GameObject* source = engine.CreateObject("HitSource");
  auto* audio = source->AddComponent<AudioSource>();
  audio->SetVolume(s.HitSourceVolume);
  audio->SetSpatialBlend(1.0f);
  m.HitSource = audio;
  Color burnt = s.BurntMaterialColor;
  burnt.a = 1;
  m.BurntMaterial = Material::Create(s.BurntMaterialName, burnt);
}

GameObject* AddCityVisuals(Engine& engine, const CityData& city) {
  GameObject* root = engine.CreateObject("Looks " + city.name);
  for (const CityMesh& m : city.meshes) {
    GameObject* o = engine.CreateObject(m.name, root->transform());
    Color c = m.layer == "Road" ? Color{0.25f, 0.25f, 0.27f, 1} : Color{0.35f, 0.5f, 0.3f, 1};
    o->AddComponent<MeshRenderer>(Mesh::FromTriangles(m.vertices, m.indices), Material::Create(m.name, c));
  }
  for (const CityBox& b : city.boxes) {
    GameObject* o = engine.CreateObject(b.name, root->transform());
    o->transform()->SetPosition(b.center);
    o->transform()->SetRotation(Quaternion::Euler(0, b.heading, 0));
    o->AddComponent<MeshRenderer>(Mesh::Box(b.size), Material::Create(b.name, {0.7f, 0.68f, 0.62f, 1}));
  }
  return root;
}

TrafficLaneManager* AddTrafficManager(Engine& engine, std::vector<MapTrafficData> maps,
                                      const std::vector<GameObject*>& templates,
                                      const std::function<void(TrafficLaneManager&)>& configure) {
  GameObject* obj = engine.CreateObject("TrafficLaneManager");
  // Inactive while the settings go in, so that set-up sees them.
  obj->SetActive(false);
  auto* manager = obj->AddComponent<TrafficLaneManager>();
  manager->TrafficData = std::move(maps);
  manager->MapCount = static_cast<int32_t>(manager->TrafficData.size());
  for (GameObject* t : templates) manager->CarTemplates.emplace_back(t);
  manager->RoadLayer = MaskOf(LayerOr(engine, "Road", 8));
  manager->PlayerLayer = MaskOf(LayerOr(engine, "Player", 9));
  manager->AILayer = MaskOf(LayerOr(engine, "Traffic", 10));
  manager->ObstacleLayer = engine.layers().GetMask({"Obstacle", "Building", "Props"});
  if (configure) configure(*manager);
  obj->SetActive(true);
  return manager;
}

}  // namespace tc
