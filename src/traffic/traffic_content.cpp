/*
 * Turns the JSON text of two documents, the traffic settings and the vehicle templates, into plain
 * structs, and refuses a document as a whole at the first bad value. The file loaders read the
 * text and pass it to the text loaders, which run ReadSettings or ReadVehicles inside Load. The
 * readers carry the path of the value at hand through each call, so that a ContentError can name
 * the exact place; Load catches it and builds the message. The caller's output changes only after
 * a complete, successful read.
 */
#include "traffic/traffic_content.h"

#include "traffic/content_reader.h"

namespace tc {
namespace {

using namespace content;

// Matches the exact spelling, case included. The list of choices grows as names fail to match, so
// it is complete when Fail is reached: "everyframe" for UpdateMovementOn is answered with
// EveryFrame, EveryPhysicsStep. No return follows Fail, so this depends on Fail leaving by
// exception.
template <class E>
E Enum(const json& v, const std::string& path, std::initializer_list<std::pair<const char*, E>> names) {
  std::string s = String(v, path);
  std::string all;
  for (auto& [n, e] : names) {
    if (s == n) return e;
    all += (all.empty() ? "" : ", ") + std::string(n);
  }
  Fail(path, "\"" + s + "\" is not one of " + all);
}

// Shared by the hit sounds of the settings and the horn of each vehicle; p is the place of the
// object in its document and starts the path in every message. Optional numbers that are absent
// keep the defaults of TrafficSoundData.
TrafficSoundData Sound(const json& v, const std::string& p) {
  Object(v, p);
  OnlyKeys(v, p, {"name", "synth", "hardness", "frequency", "seconds", "volume"});
  TrafficSoundData s;
  s.name = String(Need(v, p, "name"), Join(p, "name"));
  s.synth = String(Need(v, p, "synth"), Join(p, "synth"));
  // The kind stays a string, so a new one has to be added both to this test and to the message.
  if (s.synth != "hit" && s.synth != "horn" && s.synth != "tone")
    Fail(Join(p, "synth"), "\"" + s.synth + "\" is not one of hit, horn, tone");
  if (const json* h = Find(v, "hardness")) s.hardness = FloatIn(*h, Join(p, "hardness"), 0, 1);
  if (const json* f = Find(v, "frequency")) s.frequency = FloatIn(*f, Join(p, "frequency"), 20, 20000);
  if (const json* t = Find(v, "seconds")) s.seconds = FloatIn(*t, Join(p, "seconds"), 0.01f, 10);
  if (const json* vol = Find(v, "volume")) s.volume = FloatIn(*vol, Join(p, "volume"), 0, 1);
  return s;
}

TrafficEffectData Effect(const json& v, const std::string& p) {
  Object(v, p);
  OnlyKeys(v, p, {"name", "kind", "emissionRate", "burst", "color"});
  TrafficEffectData e;
  e.name = String(Need(v, p, "name"), Join(p, "name"));
  e.kind = String(Need(v, p, "kind"), Join(p, "kind"));
  if (e.kind != "Smoke" && e.kind != "Fire" && e.kind != "Explosion" && e.kind != "Sparks")
    Fail(Join(p, "kind"), "\"" + e.kind + "\" is not one of Smoke, Fire, Explosion, Sparks");
  if (const json* r = Find(v, "emissionRate")) e.emissionRate = FloatIn(*r, Join(p, "emissionRate"), 0, 10000);
  if (const json* b = Find(v, "burst")) e.burst = Int32(*b, Join(p, "burst"), 0, 10000);
  // hasColor tells a colour given in the document from the default one, even if both have the same
  // value.
  if (const json* c = Find(v, "color")) {
    e.hasColor = true;
    e.color = Rgb(*c, Join(p, "color"));
  }
  return e;
}

void ReadSettings(const json& root, const LayerTable& layers, TrafficSettingsData& s) {
  Object(root, "");
  // A new setting needs its key in this list as well as a line below that reads it.
  OnlyKeys(root, "",
           {"format", "version", "TrafficActionWhenHit", "TrafficActionWhenFar", "UpdateMovementOn",
            "UpdateCalculationsOn", "DistanceBetweenVehicles", "AveragePlayerMass", "StopForOffRoadCars",
            "KeepJunctionsClear",
            "ShortRoadOptimization", "OnlyRaycastWhenActivated", "NeverRaycast", "EditorDebugMode", "RoadLayer",
            "PlayerLayer", "AILayer", "ObstacleLayer", "maps", "vehicles", "HitParticle", "SmokeParticlesTemplate",
            "FireParticlesTemplate", "ExplosionParticlesTemplate", "HitSourceVolume", "BigHitSound", "SmallHitSound",
            "BurntMaterial"});
  // A vehicles document has only the keys format, version and vehicles, and the list above allows
  // all three, so it is the format name here that tells the two kinds apart.
  Header(root, "truckcity-traffic-settings", TrafficSettingsData::kFormatVersion);
  s.TrafficActionWhenHit = Enum<ActionWhenHit>(Need(root, "", "TrafficActionWhenHit"), "TrafficActionWhenHit",
                                               {{"NothingIgnoreCollisions", ActionWhenHit::NothingIgnoreCollisions},
                                                {"StopBecomePhysical", ActionWhenHit::StopBecomePhysical},
                                                {"SmartAIDynamicallyRejoin", ActionWhenHit::SmartAIDynamicallyRejoin}});
  s.TrafficActionWhenFar = Enum<ActionWhenFar>(Need(root, "", "TrafficActionWhenFar"), "TrafficActionWhenFar",
                                               {{"MoveInactiveUnderground", ActionWhenFar::MoveInactiveUnderground},
                                                {"DisableObject", ActionWhenFar::DisableObject}});
  // Both keys take the same two values, so each is paired with the field it fills. The first pair
  // must spell out its type, as the list's element type is deduced from it.
  for (auto [key, field] : {std::pair<const char*, UpdateModes*>{"UpdateMovementOn", &s.UpdateMovementOn},
                            {"UpdateCalculationsOn", &s.UpdateCalculationsOn}})
    *field = Enum<UpdateModes>(Need(root, "", key), key,
                               {{"EveryFrame", UpdateModes::EveryFrame}, {"EveryPhysicsStep", UpdateModes::EveryPhysicsStep}});
  // Lane following divides by neither, but a stopping distance of 0 or less lets vehicles
  // drive into each other, and a mass factor of 0 or less makes bodies without mass.
  s.DistanceBetweenVehicles = FloatIn(Need(root, "", "DistanceBetweenVehicles"), "DistanceBetweenVehicles", 0.5f, 100);
  s.AveragePlayerMass = FloatIn(Need(root, "", "AveragePlayerMass"), "AveragePlayerMass", 1, 100000);
  // Stopping for off-road cars is on unless the document turns it off; the switches below pass no
  // default of their own.
  s.StopForOffRoadCars = OptBool(root, "", "StopForOffRoadCars", true);
  s.KeepJunctionsClear = OptBool(root, "", "KeepJunctionsClear");
  s.ShortRoadOptimization = OptBool(root, "", "ShortRoadOptimization");
  s.OnlyRaycastWhenActivated = OptBool(root, "", "OnlyRaycastWhenActivated");
  s.NeverRaycast = OptBool(root, "", "NeverRaycast");
  s.EditorDebugMode = OptBool(root, "", "EditorDebugMode");
  s.RoadLayer = Mask(Need(root, "", "RoadLayer"), "RoadLayer", layers);
  s.PlayerLayer = Mask(Need(root, "", "PlayerLayer"), "PlayerLayer", layers);
  s.AILayer = Mask(Need(root, "", "AILayer"), "AILayer", layers);
  s.ObstacleLayer = Mask(Need(root, "", "ObstacleLayer"), "ObstacleLayer", layers);
  // Only the road mask is refused when empty; the other three may select no layer. The test
  // applies even when NeverRaycast is set.
  if (s.RoadLayer == 0) Fail("RoadLayer", "ground probes need at least one layer");
  const json& maps = Array(Need(root, "", "maps"), "maps");
  if (maps.empty()) Fail("maps", "the traffic needs at least one city");
  // The cities keep the order of the document. Neither these entries nor the vehicles entry below
  // are opened here; they are stored as text.
  for (size_t i = 0; i < maps.size(); ++i) s.maps.push_back(String(maps[i], Index("maps", i)));
  s.vehicles = String(Need(root, "", "vehicles"), "vehicles");
  s.HitParticle = Effect(Need(root, "", "HitParticle"), "HitParticle");
  s.SmokeParticlesTemplate = Effect(Need(root, "", "SmokeParticlesTemplate"), "SmokeParticlesTemplate");
  s.FireParticlesTemplate = Effect(Need(root, "", "FireParticlesTemplate"), "FireParticlesTemplate");
  s.ExplosionParticlesTemplate = Effect(Need(root, "", "ExplosionParticlesTemplate"), "ExplosionParticlesTemplate");
  if (const json* v = Find(root, "HitSourceVolume")) s.HitSourceVolume = FloatIn(*v, "HitSourceVolume", 0, 1);
  s.BigHitSound = Sound(Need(root, "", "BigHitSound"), "BigHitSound");
  s.SmallHitSound = Sound(Need(root, "", "SmallHitSound"), "SmallHitSound");
  const json& burnt = Object(Need(root, "", "BurntMaterial"), "BurntMaterial");
  OnlyKeys(burnt, "BurntMaterial", {"name", "color"});
  s.BurntMaterialName = String(Need(burnt, "BurntMaterial", "name"), "BurntMaterial.name");
  s.BurntMaterialColor = Rgb(Need(burnt, "BurntMaterial", "color"), "BurntMaterial.color");
}

// For sizes only: (2, 0, 4) is refused because of its flat side. Centres are read with plain Vec3,
// since an offset may well be zero or negative.
Vector3 PositiveSize(const json& v, const std::string& p) {
  Vector3 s = Vec3(v, p);
  if (s.x <= 0 || s.y <= 0 || s.z <= 0) Fail(p, "every side must be above 0");
  return s;
}

// Appends to out in document order. Load passes in an empty list, so out holds just the templates
// read earlier from the same document.
void ReadVehicles(const json& root, std::vector<TrafficVehicleTemplateData>& out) {
  Object(root, "");
  OnlyKeys(root, "", {"format", "version", "vehicles"});
  Header(root, "truckcity-traffic-vehicles", TrafficContentLoader::kVehiclesFormatVersion);
  const json& list = Array(Need(root, "", "vehicles"), "vehicles");
  if (list.empty()) Fail("vehicles", "the traffic needs at least one vehicle template");
  for (size_t i = 0; i < list.size(); ++i) {
    std::string p = Index("vehicles", i);
    const json& v = Object(list[i], p);
    OnlyKeys(v, p,
             {"name", "body", "cabin", "mass", "colours", "wheels", "horn", "hornVolume", "hazardLamps",
              "hazardOffColor", "hazardOnColor", "FleeWhenHitChance", "AICarHandler"});
    // A fresh template for each entry, so optional values left out here fall back to the defaults
    // and not to those of the vehicle before.
    TrafficVehicleTemplateData t;
    t.name = String(Need(v, p, "name"), Join(p, "name"));
    if (t.name.empty()) Fail(Join(p, "name"), "must not be empty");
    // Names must be unique within the document. Comparing with the templates already in out
    // reports the later of two equal names.
    for (const auto& other : out)
      if (other.name == t.name) Fail(Join(p, "name"), "a template named \"" + t.name + "\" comes earlier");
    const json& body = Object(Need(v, p, "body"), Join(p, "body"));
    OnlyKeys(body, Join(p, "body"), {"size", "center"});
    t.bodySize = PositiveSize(Need(body, Join(p, "body"), "size"), Join(p, "body.size"));
    t.bodyCenter = Vec3(Need(body, Join(p, "body"), "center"), Join(p, "body.center"));
    // The cabin may be left out, but once present it needs both size and center.
    if (const json* cabin = Find(v, "cabin")) {
      std::string cp = Join(p, "cabin");
      Object(*cabin, cp);
      OnlyKeys(*cabin, cp, {"size", "center"});
      t.hasCabin = true;
      t.cabinSize = PositiveSize(Need(*cabin, cp, "size"), Join(cp, "size"));
      t.cabinCenter = Vec3(Need(*cabin, cp, "center"), Join(cp, "center"));
    }
    t.mass = FloatIn(Need(v, p, "mass"), Join(p, "mass"), 50, 100000);
    const json& colours = Array(Need(v, p, "colours"), Join(p, "colours"));
    if (colours.empty()) Fail(Join(p, "colours"), "at least one colour");
    for (size_t k = 0; k < colours.size(); ++k) t.colours.push_back(Rgb(colours[k], Index(Join(p, "colours"), k)));
    const json& wheels = Array(Need(v, p, "wheels"), Join(p, "wheels"));
    if (wheels.size() < 3) Fail(Join(p, "wheels"), "a vehicle stands on at least 3 wheels");
    for (size_t k = 0; k < wheels.size(); ++k) {
      std::string wp = Index(Join(p, "wheels"), k);
      const json& w = Object(wheels[k], wp);
      OnlyKeys(w, wp, {"name", "position", "radius", "front"});
      TrafficWheelData wd;
      wd.name = String(Need(w, wp, "name"), Join(wp, "name"));
      wd.position = Vec3(Need(w, wp, "position"), Join(wp, "position"));
      wd.radius = FloatIn(Need(w, wp, "radius"), Join(wp, "radius"), 0.05f, 3);
      wd.front = OptBool(w, wp, "front");
      t.wheels.push_back(wd);
    }
    t.horn = Sound(Need(v, p, "horn"), Join(p, "horn"));
    if (const json* hv = Find(v, "hornVolume")) t.hornVolume = FloatIn(*hv, Join(p, "hornVolume"), 0, 1);
    // The key is required, but unlike colours the list may be empty, for a vehicle without lamps.
    const json& lamps = Array(Need(v, p, "hazardLamps"), Join(p, "hazardLamps"));
    for (size_t k = 0; k < lamps.size(); ++k) t.hazardLamps.push_back(Vec3(lamps[k], Index(Join(p, "hazardLamps"), k)));
    if (const json* c = Find(v, "hazardOffColor")) t.hazardOffColor = Rgb(*c, Join(p, "hazardOffColor"));
    if (const json* c = Find(v, "hazardOnColor")) t.hazardOnColor = Rgb(*c, Join(p, "hazardOnColor"));
    if (const json* f = Find(v, "FleeWhenHitChance")) t.FleeWhenHitChance = FloatIn(*f, Join(p, "FleeWhenHitChance"), 0, 1);
    // The block is only checked to be an object; its keys and values are not looked at here.
    // aiPath keeps its place in the document next to it, so that a message about its contents can
    // still name the full path.
    if (const json* ai = Find(v, "AICarHandler")) {
      t.AICarHandler = Object(*ai, Join(p, "AICarHandler"));
      t.aiPath = Join(p, "AICarHandler");
    }
    out.push_back(std::move(t));
  }
}

// Common frame of both loaders: parse, read into a local value, then hand over. Returns false with
// error set on a syntax error or a ContentError, and out then keeps its former contents. Other
// exceptions pass through to the caller.
template <class Out, class Read>
bool Load(const std::string& text, const std::string& fileName, Out& out, std::string& error, Read read) {
  json root;
  if (!ParseText(text, root, error)) {
    error = fileName + ": " + error;
    return false;
  }
  Out parsed{};
  try {
    read(root, parsed);
  } catch (const ContentError& e) {
    // Gives, for example, "s.json: RoadLayer: ground probes need at least one layer". Errors about
    // the root object carry an empty path, shown as (top level).
    error = fileName + ": " + (e.path.empty() ? std::string("(top level)") : e.path) + ": " + e.reason;
    return false;
  }
  // Reached only when the whole document was read, so a failed reload never leaves out half
  // filled. The error is cleared because it may hold text from an earlier attempt.
  out = std::move(parsed);
  error.clear();
  return true;
}

}  // namespace

// fileName serves only as the prefix of messages. Without a layer table, a default-constructed one
// is used; the lambda refers to it, which works because Load calls the lambda before returning.
bool TrafficContentLoader::LoadSettingsText(const std::string& text, const std::string& fileName,
                                            TrafficSettingsData& out, std::string& error, const LayerTable* layers) {
  LayerTable builtIn;
  const LayerTable& table = layers ? *layers : builtIn;
  return Load(text, fileName, out, error, [&](const json& root, TrafficSettingsData& s) { ReadSettings(root, table, s); });
}

// If reading the file fails, the && stops before parsing, so out is untouched and error is what
// ReadFile left. The path doubles as the name in messages.
bool TrafficContentLoader::LoadSettingsFile(const std::string& path, TrafficSettingsData& out, std::string& error,
                                            const LayerTable* layers) {
  std::string text;
  return content::ReadFile(path, text, error) && LoadSettingsText(text, path, out, error, layers);
}

// On success the new templates replace the contents of out; they are not added to it.
bool TrafficContentLoader::LoadVehiclesText(const std::string& text, const std::string& fileName,
                                            std::vector<TrafficVehicleTemplateData>& out, std::string& error) {
  return Load(text, fileName, out, error, [](const json& root, std::vector<TrafficVehicleTemplateData>& v) { ReadVehicles(root, v); });
}

// Works like LoadSettingsFile: no parsing after a failed read, and the same guarantee that out is
// left alone on failure.
bool TrafficContentLoader::LoadVehiclesFile(const std::string& path, std::vector<TrafficVehicleTemplateData>& out,
                                            std::string& error) {
  std::string text;
  return content::ReadFile(path, text, error) && LoadVehiclesText(text, path, out, error);
}

}  // namespace tc
