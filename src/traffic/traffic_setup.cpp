/*
 * Builds what the traffic and the city look like from plain data. Vehicle templates are put
 * together as a kinematic body with child objects for shape, wheels and hazard lamps, whose
 * transforms are gathered in a VehicleRefData. Settings are copied into a TrafficLaneManager along
 * with effect templates, sounds and a burnt material built from the same data. City data becomes
 * renderers under one root, with ground, lane marks, kerbs and buildings merged through
 * MeshBuilder. Material lists must follow the slot numbers used when each mesh was built. The
 * manager is created inactive, filled, passed to the caller's configure function and only then
 * activated.
 */
#include "traffic/traffic_setup.h"

#include <algorithm>
#include <iterator>

#include "ai/ai_car_handler.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_builder.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"

namespace tc {
namespace {

// A negative index from the lookup means the name is unknown, so the caller's fallback is used;
// index 0 counts as found.
int LayerOr(Engine& engine, const std::string& name, int fallback) {
  int l = engine.layers().NameToLayer(name);
  return l >= 0 ? l : fallback;
}

// The position is set after parenting, so it is read in the parent's frame. The layer is copied
// once, here, so the parent must have its own layer before children are added.
GameObject* TemplateChild(Engine& engine, GameObject* parent, const char* name, const Vector3& local) {
  GameObject* c = engine.CreateTemplate(name);
  c->transform()->SetParent(parent->transform(), false);
  c->transform()->SetLocalPosition(local);
  c->SetLayer(parent->Layer());
  return c;
}

std::shared_ptr<Material> CarMaterial(const char* name, Color c, bool unlit) {
  auto m = Material::Create(name, c);
  m->unlit = unlit;
  return m;
}

// The body of a traffic car around the body box's centre: the lower body with bumpers, lamps
// and a grille, and the cabin with its windows (a van or a bus has its windows in the body).
// Slots: paint, glass, trim, head lamps, tail lamps.
std::shared_ptr<Mesh> CarShellMesh(const TrafficVehicleTemplateData& v) {
  // The order here is the order of the materials given to the shell's renderer in
  // MakeTrafficVehicleTemplate; a new slot needs a change there and in the count passed to
  // MeshBuilder.
  enum { kPaint, kGlass, kTrim, kHead, kTail };
  MeshBuilder b(5);
  const Vector3 s = v.bodySize;
  const float hx = s.x * 0.5f, hy = s.y * 0.5f, hz = s.z * 0.5f;
  b.Box(kPaint, {}, s);
  // Sizes are full extents around a centre. The bumper is 0.12 deep and centred 0.05 beyond the
  // body's end, so it reaches from 0.01 inside the body to 0.11 outside, leaving no gap.
  b.Box(kTrim, {0, -hy + 0.12f, hz + 0.05f}, {s.x * 1.02f, 0.2f, 0.12f});
  b.Box(kTrim, {0, -hy + 0.12f, -hz - 0.05f}, {s.x * 1.02f, 0.2f, 0.12f});
  // Thin parts are centred just outside the surface: this one runs from 0.005 inside to 0.025
  // outside, so its face does not share a plane with the paint.
  b.Box(kTrim, {0, 0, hz + 0.01f}, {s.x * 0.4f, s.y * 0.3f, 0.03f});
  for (float side : {-1.0f, 1.0f}) {
    b.Box(kHead, {side * hx * 0.7f, hy * 0.35f, hz + 0.015f}, {s.x * 0.2f, 0.14f, 0.04f});
    b.Box(kTail, {side * hx * 0.75f, hy * 0.4f, -hz - 0.015f}, {s.x * 0.18f, 0.14f, 0.04f});
    b.Box(kTrim, {side * (hx + 0.01f), -hy + 0.2f, 0}, {0.02f, 0.08f, s.z * 0.8f});
  }
  if (v.hasCabin) {
    // The cabin centre is given in the car's frame, but this mesh hangs on a child placed at
    // bodyCenter, so that offset has to be taken off.
    const Vector3 c = v.cabinCenter - v.bodyCenter, cs = v.cabinSize;
    b.Box(kPaint, c, cs);
    const float cy = c.y + cs.y * 0.05f, wh = cs.y * 0.7f;
    b.Box(kGlass, {c.x, cy, c.z + cs.z * 0.5f + 0.01f}, {cs.x * 0.88f, wh, 0.03f});
    b.Box(kGlass, {c.x, cy, c.z - cs.z * 0.5f - 0.01f}, {cs.x * 0.82f, wh, 0.03f});
    for (float side : {-1.0f, 1.0f}) {
      const float x = c.x + side * (cs.x * 0.5f + 0.01f);
      // Along the cabin the front pane covers 0.02 to 0.42 of its length ahead of the middle and
      // the rear pane 0.05 to 0.41 behind it, which leaves a painted pillar of 0.07 between them.
      b.Box(kGlass, {x, cy, c.z + cs.z * 0.22f}, {0.03f, wh, cs.z * 0.4f});
      b.Box(kGlass, {x, cy, c.z - cs.z * 0.23f}, {0.03f, wh, cs.z * 0.36f});
    }
  } else {
    // Windows in the body's upper third: a windscreen and a row along each side.
    const float wy = hy * 0.45f, wh = s.y * 0.28f;
    b.Box(kGlass, {0, wy, hz + 0.01f}, {s.x * 0.86f, wh, 0.03f});
    // Pane centres lie 0.14, 0.36, 0.58 and 0.80 of the length back from the front, each pane 0.18
    // long. On a body 10 long that is panes of 1.8 with 0.4 of paint between them.
    for (float side : {-1.0f, 1.0f})
      for (int i = 0; i < 4; ++i)
        b.Box(kGlass, {side * (hx + 0.01f), wy, hz - s.z * (0.14f + 0.22f * static_cast<float>(i))}, {0.03f, wh, s.z * 0.18f});
  }
  return b.Build(v.name + " shell");
}

// A tyre with a hub cap on the outer side; the axle along x.
std::shared_ptr<Mesh> CarWheelMesh(float radius) {
  // Slot 0 is the tyre and slot 1 the hub, matching the order of wheelMaterials in the vehicle
  // template.
  MeshBuilder b(2);
  const float w = radius * 0.7f;
  b.Cylinder(0, {}, radius, w, 14);
  // The hub is 0.03 longer than the tyre and so stands out 0.015 at both ends, which lets the same
  // mesh serve either side of the car.
  b.Cylinder(1, {}, radius * 0.6f, w + 0.03f, 12);
  // Spokes, so that a turning wheel shows it turns.
  for (int i = 0; i < 4; ++i) {
    // Each bar crosses the centre, so four bars 45 degrees apart give eight arms. They reach half
    // the radius, inside the hub's 0.6, and stand 0.01 proud of it in the tyre's colour.
    Quaternion q = Quaternion::AngleAxis(45.0f * static_cast<float>(i), Vector3::Right());
    b.Box(0, {}, {w + 0.05f, radius * 1.0f, radius * 0.12f}, q);
  }
  return b.Build("Car wheel");
}

}  // namespace

// Builds the simple variant, where a single box serves as both collider and visible body. With
// visuals off the same objects are still made, only without renderers, so the references in
// VehicleRefData are filled either way.
GameObject* MakeTrafficVehicleTemplate(Engine& engine, const TrafficVehicleLook& look) {
  const int trafficLayer = LayerOr(engine, "Traffic", 0);
  GameObject* car = engine.CreateTemplate(look.name);
  car->SetLayer(trafficLayer);
  auto* body = car->AddComponent<Rigidbody>();
  body->SetMass(look.mass);
  // A kinematic body is not moved by forces or contacts; its position has to be set by code.
  body->SetKinematic(true);
  body->SetUseGravity(false);

  // The box's centre is lifted by half its height plus 0.2, so its underside is 0.2 above the
  // car's origin: a height of 1.4 puts the centre at 0.9.
  const Vector3 s = look.bodySize;
  // The first child carries the shape (VehicleRefData's ColliderObj).
  GameObject* shape = TemplateChild(engine, car, "Collider", {0, s.y * 0.5f + 0.2f, 0});
  shape->AddComponent<BoxCollider>()->SetSize(s);
  if (look.visuals) shape->AddComponent<MeshRenderer>(Mesh::Box(s), Material::Create(look.name, look.color));

  auto* refs = car->AddComponent<VehicleRefData>();
  const float wheelRadius = 0.35f;
  auto wheelMesh = Mesh::Cylinder(wheelRadius, 0.25f, 12);
  auto tyre = Material::Create("Tyre", {0.08f, 0.08f, 0.08f, 1});
  // Wheels are stored in the order -x front, -x rear, +x front, +x rear, with the front at +z. All
  // four share one mesh and one material.
  for (float side : {-1.0f, 1.0f})
    for (float end : {1.0f, -1.0f}) {
      // The wheel's centre is one radius up, so the tyre's lowest point is level with the car's
      // origin.
      GameObject* wheel =
          TemplateChild(engine, car, "Wheel", {side * (s.x * 0.5f - 0.1f), wheelRadius, end * (s.z * 0.5f - 0.8f)});
      if (look.visuals) wheel->AddComponent<MeshRenderer>(wheelMesh, tyre);
      refs->Wheels.push_back(wheel->transform());
    }
  const Vector3 lamps{0, s.y * 0.6f + 0.2f, -s.z * 0.5f - 0.02f};
  GameObject* off = TemplateChild(engine, car, "HazardLightsOff", lamps);
  // The lit lamps are hidden by position, 10000 units down, and not by deactivating them, so the
  // two states differ in where their objects are.
  GameObject* on = TemplateChild(engine, car, "HazardLightsOn", Vector3{0, -10000, 0});
  if (look.visuals) {
    auto lampMesh = Mesh::Box({s.x * 0.9f, 0.15f, 0.05f});
    off->AddComponent<MeshRenderer>(lampMesh, Material::Create("LampsOff", {0.35f, 0.2f, 0.05f, 1}));
    on->AddComponent<MeshRenderer>(lampMesh, Material::Create("LampsOn", {1.0f, 0.6f, 0.0f, 1}));
  }
  refs->HazardLightsOff = off->transform();
  refs->HazardLightsOn = on->transform();

  auto* horn = car->AddComponent<AudioSource>(AudioClip::SynthHorn("horn"));
  // A blend of 1 makes the sound fully positional, so it is heard from where the car is.
  horn->SetSpatialBlend(1.0f);
  // Added last, when the body, the references and the horn are already on the car.
  car->AddComponent<AICarHandler>();
  return car;
}

// Builds the detailed variant from content data, with the same arrangement of children as the
// simple one but with the shell, wheels, lamps and horn described by the data.
GameObject* MakeTrafficVehicleTemplate(Engine& engine, const TrafficVehicleTemplateData& v, size_t colour,
                                       bool visuals) {
  const int trafficLayer = LayerOr(engine, "Traffic", 0);
  GameObject* car = engine.CreateTemplate(v.name);
  car->SetLayer(trafficLayer);
  auto* body = car->AddComponent<Rigidbody>();
  body->SetMass(v.mass);
  body->SetKinematic(true);
  body->SetUseGravity(false);
  // The colour number wraps round the list, so any value is valid: 7 with five colours picks entry
  // 2. The empty list is handled first because the remainder by zero is undefined.
  const Color paint = v.colours.empty() ? Color{0.8f, 0.2f, 0.15f, 1} : v.colours[colour % v.colours.size()];

  // The first child carries the shape (VehicleRefData's ColliderObj) and the body's renderer.
  GameObject* shape = TemplateChild(engine, car, "Body", v.bodyCenter);
  shape->AddComponent<BoxCollider>()->SetSize(v.bodySize);
  if (visuals) {
    // One renderer for the whole shell (a burnt wreck swaps every slot of it at once).
    auto* shell = shape->AddComponent<MeshRenderer>(CarShellMesh(v));
    // Listed in slot order: paint, glass, trim, head lamps, tail lamps. The lamps are unlit
    // materials, so they keep their full colour in shade.
    shell->SetMaterials({Material::Create(v.name + " paint", paint), CarMaterial("Car glass", {0.14f, 0.2f, 0.27f}, false),
                         CarMaterial("Car trim", {0.09f, 0.09f, 0.1f}, false), CarMaterial("Head lamp", {1, 0.95f, 0.8f}, true),
                         CarMaterial("Tail lamp", {0.75f, 0.06f, 0.05f}, true)});
  }

  auto* refs = car->AddComponent<VehicleRefData>();
  std::vector<std::shared_ptr<Material>> wheelMaterials = {CarMaterial("Tyre", {0.08f, 0.08f, 0.08f}, false),
                                                            CarMaterial("Hub cap", {0.7f, 0.72f, 0.75f}, false)};
  for (const TrafficWheelData& w : v.wheels) {
    GameObject* wheel = TemplateChild(engine, car, w.name.c_str(), w.position);
    // The mesh is made per wheel because each wheel has its own radius; the two materials are
    // shared by the whole car.
    if (visuals) wheel->AddComponent<MeshRenderer>(CarWheelMesh(w.radius))->SetMaterials(wheelMaterials);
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
    // Each lamp is made twice at the same local position, once under each holder, so moving the
    // two holders is enough to switch every lamp together.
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

// Chooses the generator by the synth text; any value other than "horn" or "tone" gives a hit
// sound. Frequency and length matter only for a tone, hardness only for a hit, and an unnamed
// sound takes its kind as its name.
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

// Copies the settings one by one and then builds the objects the manager refers to. Each call
// makes new templates and a new HitSource object in the engine.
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
  // These replace the layer masks that AddTrafficManager works out from layer names, when this
  // runs from its configure function.
  m.RoadLayer = s.RoadLayer;
  m.PlayerLayer = s.PlayerLayer;
  m.AILayer = s.AILayer;
  m.ObstacleLayer = s.ObstacleLayer;

  const int effectsLayer = LayerOr(engine, "Effects", 0);
  auto effect = [&](const TrafficEffectData& d, ParticleKind fallback, bool playOnAwake) -> GameObject* {
    // The kind stays at the fallback when the text matches none of the four names, so each effect
    // still gets a sensible type.
    ParticleKind kind = fallback;
    if (d.kind == "Smoke") kind = ParticleKind::Smoke;
    else if (d.kind == "Fire") kind = ParticleKind::Fire;
    else if (d.kind == "Explosion") kind = ParticleKind::Explosion;
    else if (d.kind == "Sparks") kind = ParticleKind::Sparks;
    GameObject* t = engine.CreateTemplate(d.name.empty() ? "Effect" : d.name);
    t->SetLayer(effectsLayer);
    auto* p = t->AddComponent<ParticleSystem>(kind);
    // A negative rate or burst means "not set" and leaves the particle kind's own value; zero is a
    // real setting and is applied. Colour has no such spare value, hence its flag.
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
  // Unlike the effects, this is a live object and not a template: one positional source, created
  // without a clip, that the manager holds for hit sounds.
  GameObject* source = engine.CreateObject("HitSource");
  auto* audio = source->AddComponent<AudioSource>();
  audio->SetVolume(s.HitSourceVolume);
  audio->SetSpatialBlend(1.0f);
  m.HitSource = audio;
  Color burnt = s.BurntMaterialColor;
  // The burnt material is kept opaque whatever alpha the data carries.
  burnt.a = 1;
  m.BurntMaterial = Material::Create(s.BurntMaterialName, burnt);
}

namespace {

// A small texture from a per-pixel function giving grey levels 0..255 per channel.
template <class F>
std::shared_ptr<Texture> MakeTexture(const char* name, int n, F f) {
  // Four bytes per pixel, row by row: in a texture 32 wide, pixel (2, 1) starts at byte (32 + 2) *
  // 4 = 136.
  std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      Color c = f(x, y);
      uint8_t* p = &px[static_cast<size_t>((y * n + x) * 4)];
      // The function returns channels from 0 to 1, scaled here and cut down to a whole byte, so
      // 0.5 becomes 127. Values outside that range would not fit a byte. Alpha is fixed at 255.
      p[0] = static_cast<uint8_t>(c.r * 255), p[1] = static_cast<uint8_t>(c.g * 255), p[2] = static_cast<uint8_t>(c.b * 255), p[3] = 255;
    }
  return Texture::FromRGBA(name, n, n, std::move(px));
}

// One storey of one bay of a facade: wall round a window with a sill and a frame.
std::shared_ptr<Texture> FacadeTexture() {
  // Being static, the texture is made on the first call and shared by every later one.
  static std::shared_ptr<Texture> t = MakeTexture("facade", 32, [](int x, int y) {
    const bool window = x >= 6 && x < 26 && y >= 8 && y < 26;
    // The frame is the window's outermost ring of pixels plus a bar at x = 16. It lies within the
    // window, so it must be tested before the glass.
    const bool frame = window && (x == 6 || x == 25 || y == 8 || y == 25 || x == 16);
    if (frame) return Color{0.55f, 0.55f, 0.56f};
    if (window) return y < 15 ? Color{0.42f, 0.5f, 0.6f} : Color{0.3f, 0.36f, 0.45f};  // sky caught in the glass
    if (y >= 26 && y < 28) return Color{0.82f, 0.82f, 0.8f};                          // the sill
    // The remainder runs from 0 to 4, giving greys from 0.9 to 0.98: a faint pattern that leaves
    // the wall's hue to the material's colour.
    float grain = 0.9f + 0.02f * static_cast<float>((x * 7 + y * 13) % 5);
    return Color{grain, grain, grain};
  });
  return t;
}

std::shared_ptr<Texture> AsphaltTexture() {
  static std::shared_ptr<Texture> t = MakeTexture("asphalt", 32, [](int x, int y) {
    // Four grey steps from 0.85 to 1.0, mixed by the pixel's position so that the result is the
    // same in every run.
    float v = 0.85f + 0.05f * static_cast<float>((x * 11 + y * 7 + (x * y) % 3) % 4);
    return Color{v, v, v};
  });
  return t;
}

std::shared_ptr<Texture> PavingTexture() {
  static std::shared_ptr<Texture> t = MakeTexture("paving", 32, [](int x, int y) {
    // Seams at 0 and 16 divide the tile into two by two slabs. Sidewalks use 2 m a tile, so a slab
    // is 1 m wide.
    bool seam = x % 16 == 0 || y % 16 == 0;
    float v = seam ? 0.7f : 0.92f + 0.02f * static_cast<float>((x * 5 + y * 3) % 3);
    return Color{v, v, v};
  });
  return t;
}

// A mesh from content whose texture tiles in world units across the ground (`metres` a tile).
std::shared_ptr<Mesh> GroundMesh(const CityMesh& m, float metres) {
  auto mesh = Mesh::FromTriangles(m.vertices, m.indices);
  // Coordinates come from position and not from the mesh's own extent, so neighbouring meshes with
  // the same tile size continue each other's pattern. With 4 m a tile, x = 10 gives u = 2.5.
  for (size_t i = 0; i < mesh->vertices.size(); ++i) mesh->uvs[i] = {mesh->vertices[i].x / metres, mesh->vertices[i].z / metres};
  mesh->MarkChanged();
  return mesh;
}

// A building's walls, their texture repeating once per bay (3 m) and storey (3.2 m), and a
// roof with a parapet and a plant room; slots: walls, roof.
void AddBuilding(MeshBuilder& b, int wallSlot, int roofSlot, const CityBox& box) {
  const Quaternion q = Quaternion::Euler(0, box.heading, 0);
  const Vector3 s = box.size, h = s * 0.5f;
  // Shared by all buildings and only read; the arrays are copied below because each building needs
  // its own texture coordinates.
  static const std::shared_ptr<Mesh> unit = Mesh::Box(Vector3::One());
  // The unit box's faces: +x, -x, +y, -y, +z, -z, four corners each.
  Mesh walls;
  walls.vertices = unit->vertices;
  walls.normals = unit->normals;
  walls.uvs = unit->uvs;
  walls.indices = unit->indices;
  for (size_t f = 0; f < 6; ++f) {
    // The x faces are as wide as the box is deep, the others as wide as its x size. A front 12
    // wide and 9.6 high gets 12 / 3 = 4 bays and 9.6 / 3.2 = 3 storeys.
    const float across = (f < 2) ? s.z : s.x, up = (f == 2 || f == 3) ? s.z : s.y;
    for (size_t k = 0; k < 4; ++k) {
      Vector2& uv = walls.uvs[f * 4 + k];
      uv = {uv.x * across / 3.0f, uv.y * up / 3.2f};
    }
  }
  // Walls only (the roof gets its own colour): drop faces 2 and 3 (+y, -y).
  std::vector<uint32_t> sides;
  // With four corners to a face, a vertex index divided by 4 is its face number, so looking at a
  // triangle's first index is enough to place it.
  for (size_t i = 0; i + 2 < walls.indices.size(); i += 3)
    if (walls.indices[i] / 4 != 2 && walls.indices[i] / 4 != 3)
      sides.insert(sides.end(), {walls.indices[i], walls.indices[i + 1], walls.indices[i + 2]});
  walls.indices = sides;
  b.Add(wallSlot, walls, box.center, q, s);
  // The slab is 0.1 thick and centred 0.05 below the top, so its upper face is level with the top
  // of the walls. Offsets are turned by q to follow the building's heading.
  b.Box(roofSlot, box.center + q * Vector3{0, h.y - 0.05f, 0}, {s.x, 0.1f, s.z}, q);
  if (s.y < 5) return;  // a wall, not a house
  for (float side : {-1.0f, 1.0f}) {
    // The parapet stands on the roof's edge: 0.8 high and centred 0.4 above it, and set in by half
    // its 0.3 thickness so that its outer face is flush with the wall.
    b.Box(wallSlot, box.center + q * Vector3{side * (h.x - 0.15f), h.y + 0.4f, 0}, {0.3f, 0.8f, s.z}, q);
    b.Box(wallSlot, box.center + q * Vector3{0, h.y + 0.4f, side * (h.z - 0.15f)}, {s.x, 0.8f, 0.3f}, q);
  }
  b.Box(roofSlot, box.center + q * Vector3{s.x * 0.15f, h.y + 1.1f, -s.z * 0.1f}, {s.x * 0.3f, 2.2f, s.z * 0.25f}, q);
}

// Dashed lines between the lanes of each street: yellow between opposite directions, white
// between lanes going the same way.
void AddLaneMarks(MeshBuilder& b, int white, int yellow, const MapTrafficData& traffic) {
  for (const TrafficRoadData& road : traffic.RoadData) {
    // Roads that belong to an intersection get no marks.
    if (road.IntersectionID >= 0) continue;
    for (size_t i = 0; i < road.Lanes.size(); ++i)
      for (size_t j = i + 1; j < road.Lanes.size(); ++j) {
        const LaneBezierHandler& a = road.Lanes[i].Bezier;
        const LaneBezierHandler& c = road.Lanes[j].Bezier;
        const Vector3 a0 = a.GetPoint(0), a1 = a.GetPoint(3), c0 = c.GetPoint(0), c1 = c.GetPoint(3);
        // Two lanes run against each other when one starts nearer to the other's end than to its
        // start.
        const bool opposite = Vector3::SqrDistance(a0, c1) < Vector3::SqrDistance(a0, c0);
        // The middle of a curve is the same point whichever way it runs, so the gap can be
        // measured without regard to direction.
        const float gap = Vector3::Distance(a.GetPosition(0.5f), c.GetPosition(0.5f));
        // Lanes 3.5 apart pass; the next but one, at 7, does not, so no line is drawn down the
        // middle of a lane.
        if (gap > 4.5f || gap < 1.5f) continue;  // not neighbours
        const float length = Vector3::Distance(a0, a1);
        // One dash for each full 6 units of straight distance between the ends. A lane shorter
        // than that gives zero, and the loop with its divisions by dashes never runs.
        const int dashes = static_cast<int>(length / 6.0f);
        for (int d = 0; d < dashes; ++d) {
          float t0 = (static_cast<float>(d) + 0.25f) / static_cast<float>(dashes);
          // On a straight lane of 48 there are 8 periods of 6: a white dash covers 0.35 of a
          // period, 2.1 long, and a yellow one 0.6, 3.6 long.
          float t1 = (static_cast<float>(d) + (opposite ? 0.85f : 0.6f)) / static_cast<float>(dashes);
          // The line runs midway between the lanes; an opposite lane is followed backwards so that
          // both points lie side by side.
          auto at = [&](float t) { return (a.GetPosition(t) + c.GetPosition(opposite ? 1 - t : t)) * 0.5f; };
          Vector3 p0 = at(t0), p1 = at(t1);
          // Both ends take the greater height, which keeps the dash level and stops its lower end
          // from sinking into a sloping road.
          p0.y = p1.y = std::max(p0.y, p1.y);
          Vector3 dir = p1 - p0;
          float len = dir.Magnitude();
          // Skips dashes too short to give a direction, and keeps the division by len below away
          // from zero.
          if (len < 0.1f) continue;
          Quaternion rot = Quaternion::LookRotation(dir * (1 / len));
          b.Box(opposite ? yellow : white, (p0 + p1) * 0.5f + Vector3{0, 0.025f, 0}, {0.16f, 0.02f, len}, rot);
        }
      }
  }
}

}  // namespace

// Adds renderers only, no colliders, and returns the root that all of them hang under. The layer
// "Road" is tested before the name "Sidewalks"; whatever is neither becomes grass.
GameObject* AddCityVisuals(Engine& engine, const CityData& city) {
  GameObject* root = engine.CreateObject("Looks " + city.name);
  auto child = [&](const std::string& name, std::shared_ptr<Mesh> mesh, std::vector<std::shared_ptr<Material>> mats) {
    GameObject* o = engine.CreateObject(name, root->transform());
    o->AddComponent<MeshRenderer>(std::move(mesh))->SetMaterials(std::move(mats));
    return o;
  };
  auto asphalt = Material::Create("Asphalt", {0.27f, 0.27f, 0.29f}, AsphaltTexture());
  auto grass = Material::Create("Grass", {0.36f, 0.52f, 0.3f});
  auto paving = Material::Create("Paving", {0.68f, 0.67f, 0.64f}, PavingTexture());
  for (const CityMesh& m : city.meshes) {
    if (m.layer == "Road")
      child(m.name, GroundMesh(m, 4), {asphalt});
    else if (m.name == "Sidewalks")
      child(m.name, GroundMesh(m, 2), {paving});
    else
      child(m.name, GroundMesh(m, 8), {grass});
  }
  MeshBuilder marks(2);
  // Slots 0 and 1 here must match the order of the white and yellow materials below.
  AddLaneMarks(marks, 0, 1, city.traffic);
  if (marks.TriangleCount() > 0) {
    auto white = Material::Create("Lane mark", {0.92f, 0.92f, 0.9f});
    auto yellow = Material::Create("Centre line", {0.95f, 0.78f, 0.15f});
    child("Lane marks", marks.Build("Lane marks"), {white, yellow});
  }
  // Kerbs in one mesh, the buildings block by block (one mesh each, a slot per facade colour).
  const Color facades[] = {{0.86f, 0.8f, 0.7f}, {0.7f, 0.72f, 0.78f}, {0.8f, 0.58f, 0.46f}, {0.92f, 0.9f, 0.84f}, {0.6f, 0.66f, 0.7f}};
  constexpr int kFacades = static_cast<int>(std::size(facades));
  std::vector<std::shared_ptr<Material>> blockMats;
  // All facades share one grey texture and differ by material colour. The roof follows them, so
  // its slot is kFacades.
  for (int i = 0; i < kFacades; ++i) blockMats.push_back(Material::Create("Facade " + std::to_string(i), facades[i], FacadeTexture()));
  blockMats.push_back(Material::Create("Roof", {0.33f, 0.32f, 0.33f}));
  MeshBuilder kerbs(1);
  std::vector<std::pair<std::string, MeshBuilder>> blocks;
  for (size_t i = 0; i < city.boxes.size(); ++i) {
    const CityBox& b = city.boxes[i];
    // A search for the last match limited to position 0 is a test for a prefix.
    if (b.name.rfind("Kerb", 0) == 0 || b.layer == "Ground") {
      kerbs.Box(0, b.center, b.size, Quaternion::Euler(0, b.heading, 0));
      continue;
    }
    // The block is the part of the name before the first dot: "A2.House1" goes to "A2". A name
    // without a dot is used whole and forms its own block.
    std::string block = b.name.substr(0, b.name.find('.'));
    auto it = std::find_if(blocks.begin(), blocks.end(), [&](auto& p) { return p.first == block; });
    if (it == blocks.end()) {
      blocks.emplace_back(block, MeshBuilder(kFacades + 1));
      // Adding to the vector can move its elements, so the iterator is taken again.
      it = blocks.end() - 1;
    }
    // The same building keeps its colour from run to run: chosen by its place in the list.
    AddBuilding(it->second, static_cast<int>((i * 7 + 3) % kFacades), kFacades, b);
  }
  if (kerbs.TriangleCount() > 0) child("Kerbs", kerbs.Build("Kerbs"), {Material::Create("Kerb", {0.78f, 0.78f, 0.76f})});
  // The material list is copied for each block, so all blocks share the same material objects.
  for (auto& [name, builder] : blocks) child(name, builder.Build(name), blockMats);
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
  // Taken from the moved-in list, so the count agrees with TrafficData; code that changes the list
  // in configure must update it as well.
  manager->MapCount = static_cast<int32_t>(manager->TrafficData.size());
  for (GameObject* t : templates) manager->CarTemplates.emplace_back(t);
  // Default masks, found by layer name with a fixed index if the name is unknown. They are set
  // before configure runs so that it can override them.
  manager->RoadLayer = MaskOf(LayerOr(engine, "Road", 8));
  manager->PlayerLayer = MaskOf(LayerOr(engine, "Player", 9));
  manager->AILayer = MaskOf(LayerOr(engine, "Traffic", 10));
  manager->ObstacleLayer = engine.layers().GetMask({"Obstacle", "Building", "Props"});
  // The function may be empty, in which case the defaults stand.
  if (configure) configure(*manager);
  obj->SetActive(true);
  return manager;
}

}  // namespace tc
