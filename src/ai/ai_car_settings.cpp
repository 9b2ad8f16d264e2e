/*
 * Turns JSON text into checked driving settings for traffic vehicles and copies such settings into
 * a handler. Data runs from LoadFile to LoadText, then through LoadObject once for the defaults
 * and once per template, and every LoadObject ends in Validate. Two tables tie each scalar JSON
 * name to a struct member and its rule, so reading and checking share one list; the centre of mass
 * is handled apart. Loading works on local copies and assigns the result last, and the first error
 * ends it.
 */
#include "ai/ai_car_settings.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ai/ai_car_handler.h"
#include "traffic/city_loader.h"

namespace tc {

namespace {

using nlohmann::json;

// What a value must be, and why, in the words of the error message.
enum class Rule { Finite, NonNegative, Positive, BelowOne, AtMostOne };

// One row serves both directions: LoadObject compares the JSON key with the name and writes
// through the member pointer, Validate reads through the same pointer. A new scalar setting needs
// a row here and its own line in ApplyTo, which does not use the table.
struct FloatField {
  const char* name;
  float AICarHandlerSettings::*member;
  Rule rule;
  const char* why;  // what would go wrong otherwise
};

// Row order decides which broken rule Validate reports first when several values are wrong.
const FloatField kFields[] = {
    {"ForwardStiffness", &AICarHandlerSettings::ForwardStiffness, Rule::NonNegative, "tyre grip cannot be negative"},
    {"SidewaysStiffness", &AICarHandlerSettings::SidewaysStiffness, Rule::NonNegative, "tyre grip cannot be negative"},
    {"BodyDrag", &AICarHandlerSettings::BodyDrag, Rule::NonNegative, "a negative drag speeds the body up"},
    {"MaxSteer", &AICarHandlerSettings::MaxSteer, Rule::Positive, "the steering divides by it"},
    {"MaxSpeed", &AICarHandlerSettings::MaxSpeed, Rule::Positive, "the throttle and the speed fraction divide by it"},
    {"SpeedPercentLimitSteer", &AICarHandlerSettings::SpeedPercentLimitSteer, Rule::BelowOne,
     "the steering limit divides by 1 minus it"},
    {"MaxSteerLimit", &AICarHandlerSettings::MaxSteerLimit, Rule::AtMostOne,
     "it is the lower bound of a factor whose upper bound is 1"},
    {"Slip", &AICarHandlerSettings::Slip, Rule::Positive, "the tyre stiffness is divided by it"},
    {"Drag", &AICarHandlerSettings::Drag, Rule::NonNegative, "a negative drag speeds the body up"},
    {"ForceAmount", &AICarHandlerSettings::ForceAmount, Rule::NonNegative, "it is a torque and a brake torque"},
    {"VisionAngle", &AICarHandlerSettings::VisionAngle, Rule::Positive, "the obstacle rays divide by it"},
    {"AngleInc", &AICarHandlerSettings::AngleInc, Rule::Positive, "the number of obstacle rays divides by it"},
    {"DistanceToReachWaypoint", &AICarHandlerSettings::DistanceToReachWaypoint, Rule::Positive,
     "no corner would ever count as reached"},
};

// A separate type because a member pointer is bound to its class: these point into
// AICarWheelSettings and are applied to the nested Wheels member.
struct WheelField {
  const char* name;
  float AICarWheelSettings::*member;
  Rule rule;
  const char* why;
};

// Names are relative to the "Wheels" object, so an error path reads like "defaults.Wheels.Radius".
const WheelField kWheelFields[] = {
    {"Radius", &AICarWheelSettings::Radius, Rule::Positive, "a wheel needs a size"},
    {"SuspensionDistance", &AICarWheelSettings::SuspensionDistance, Rule::Positive,
     "the anti-roll divides the suspension travel by it"},
    {"SuspensionSpring", &AICarWheelSettings::SuspensionSpring, Rule::Positive, "the body would sink to the ground"},
    {"SuspensionDamper", &AICarWheelSettings::SuspensionDamper, Rule::NonNegative, "a negative damper adds energy"},
    {"Mass", &AICarWheelSettings::Mass, Rule::Positive, "a wheel needs a mass"},
};

// "defaults" and "MaxSteer" give "defaults.MaxSteer"; an empty path gives just "MaxSteer", without
// a leading dot.
std::string Join(const std::string& path, const std::string& member) {
  return path.empty() ? member : path + "." + member;
}

std::string Place(const std::string& file, const std::string& path) {
  return path.empty() ? file : file + ": " + path;
}

// Empty when the value keeps the rule, else the reason.
std::string Check(float v, Rule rule, const char* why) {
  // Must come before the comparisons: positive infinity would pass "above 0", and NaN would fail
  // with a misleading reason.
  if (!std::isfinite(v)) return "must be a finite number";
  switch (rule) {
    case Rule::Finite: return {};
    case Rule::NonNegative: return v >= 0.0f ? std::string() : std::string("must be 0 or more (") + why + ")";
    case Rule::Positive: return v > 0.0f ? std::string() : std::string("must be above 0 (") + why + ")";
    case Rule::BelowOne: return v < 1.0f ? std::string() : std::string("must be below 1 (") + why + ")";
    case Rule::AtMostOne: return v <= 1.0f ? std::string() : std::string("must be 1 or less (") + why + ")";
  }
  // Reached only by a value outside the enumerators, which then counts as keeping its rule.
  return {};
}

// On failure `out` keeps its value and `reason` is set; on success `reason` is left alone, so
// callers can test it instead of the result.
bool ReadFloat(const json& j, float& out, std::string& reason) {
  if (!j.is_number()) {
    reason = "must be a number";
    return false;
  }
  // Read wide first: a number beyond the float range must not be squeezed into one.
  const double v = j.get<double>();
  // 1e39 is a fine double but lies above the float maximum of about 3.4e38, so it is refused here.
  // A tiny value such as 1e-50 passes, becomes 0 as a float, and is then caught by a Positive
  // rule.
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
    reason = "must be a finite number";
    return false;
  }
  out = static_cast<float>(v);
  return true;
}

}  // namespace

// No check runs here, so settings built in code should pass Validate first.
void AICarHandlerSettings::ApplyTo(AICarHandler& handler) const {
  AICarVehicleConfig& c = handler.Config;
  c.CenterOfMass = CenterOfMass;
  c.ForwardStiffness = ForwardStiffness;
  c.SidewaysStiffness = SidewaysStiffness;
  c.BodyDrag = BodyDrag;
  c.MaxSteer = MaxSteer;
  c.MaxSpeed = MaxSpeed;
  c.SpeedPercentLimitSteer = SpeedPercentLimitSteer;
  c.MaxSteerLimit = MaxSteerLimit;
  c.Slip = Slip;
  c.Drag = Drag;
  c.ForceAmount = ForceAmount;
  handler.VisionAngle = VisionAngle;
  handler.AngleInc = AngleInc;
  handler.PathData.DistanceToReachWaypoint = DistanceToReachWaypoint;
}

// Template entries already contain the defaults, so nothing is merged at lookup. The reference
// points into this catalog and lives no longer than it or the entry.
const AICarHandlerSettings& AICarHandlerCatalog::For(const std::string& templateName) const {
  auto it = Templates.find(templateName);
  return it == Templates.end() ? Defaults : it->second;
}

bool AICarSettingsLoader::Validate(const AICarHandlerSettings& s, const std::string& where, std::string& error) {
  // Runs before the ray count below, which relies on AngleInc being above 0 when it divides.
  for (const FloatField& f : kFields) {
    std::string reason = Check(s.*f.member, f.rule, f.why);
    if (!reason.empty()) {
      error = Join(where, f.name) + ": " + reason;
      return false;
    }
  }
  // Any finite offset is accepted, negative ones included; the default height is -0.7.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(s.CenterOfMass[i])) {
      error = Join(where, "CenterOfMass") + "[" + std::to_string(i) + "]: must be a finite number";
      return false;
    }
  for (const WheelField& f : kWheelFields) {
    std::string reason = Check(s.Wheels.*f.member, f.rule, f.why);
    if (!reason.empty()) {
      error = Join(Join(where, "Wheels"), f.name) + ": " + reason;
      return false;
    }
  }
  // The fan is sized once from these two; a tiny step would make a huge list of rays.
  if (std::ceil(s.VisionAngle / s.AngleInc) > static_cast<float>(kMaxRays)) {
    // The default 80 by 20 gives 4 rays, and 80 by 1.25 gives exactly 64 and passes; 80 by 1 gives
    // 80 and ends here.
    error = Join(where, "AngleInc") + ": VisionAngle / AngleInc gives more than " + std::to_string(kMaxRays) +
            " obstacle rays";
    return false;
  }
  return true;
}

bool AICarSettingsLoader::LoadObject(const json& object, const std::string& fileName, const std::string& jsonPath,
                                     AICarHandlerSettings& out, std::string& error) {
  if (!object.is_object()) {
    error = Place(fileName, jsonPath) + ": must be an object";
    return false;
  }
  // Starting from `out` is what lets left-out members keep their values, and writing only to this
  // copy keeps a half-read object from reaching the caller.
  AICarHandlerSettings s = out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    std::string path = Join(jsonPath, key);
    std::string reason;
    bool known = false;
    for (const FloatField& f : kFields)
      if (key == f.name) {
        known = true;
        // The result can be ignored because a failure leaves its text in `reason`, tested once
        // after all the cases.
        ReadFloat(*it, s.*f.member, reason);
      }
    if (key == "CenterOfMass") {
      known = true;
      if (!it->is_array() || it->size() != 3) reason = "must be a list of three numbers";
      // A wrong shape has already set `reason`, so the elements are not touched then. A bad second
      // number extends the path to "CenterOfMass[1]".
      for (int i = 0; i < 3 && reason.empty(); ++i)
        if (!ReadFloat((*it)[static_cast<size_t>(i)], s.CenterOfMass[i], reason))
          path += "[" + std::to_string(i) + "]";
    } else if (key == "Wheels") {
      known = true;
      if (!it->is_object()) reason = "must be an object";
      // The loop conditions keep w.key() from being called on a value that is not an object.
      for (auto w = it->begin(); reason.empty() && it->is_object() && w != it->end(); ++w) {
        bool wheelKnown = false;
        for (const WheelField& f : kWheelFields)
          if (w.key() == f.name) {
            wheelKnown = true;
            ReadFloat(*w, s.Wheels.*f.member, reason);
          }
        if (!wheelKnown) reason = "unknown field";
        if (!reason.empty()) path = Join(path, w.key());
      }
    }
    // Unknown names are errors, so a misspelt setting cannot silently leave the old value in
    // force.
    if (!known) reason = "unknown field";
    if (!reason.empty()) {
      error = fileName + ": " + path + ": " + reason;
      return false;
    }
  }
  // Checked only after all members are in, since the ray count depends on two of them, and either
  // may come from the values `out` already had.
  std::string rule;
  if (!Validate(s, jsonPath, rule)) {
    error = fileName + ": " + rule;
    return false;
  }
  out = s;
  return true;
}

bool AICarSettingsLoader::LoadText(const std::string& text, const std::string& fileName, AICarHandlerCatalog& out,
                                   std::string& error) {
  // The false turns exceptions off; a syntax error yields a discarded value instead.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = fileName + ": not valid JSON";
    return false;
  }
  if (!doc.is_object()) {
    error = fileName + ": must be an object";
    return false;
  }
  // contains() goes first because operator[] on a non-const object would insert a missing key.
  if (!doc.contains("format") || doc["format"] != "truckcity-ai-handler") {
    error = fileName + ": format: must be \"truckcity-ai-handler\"";
    return false;
  }
  // The integer test refuses 1.0 and "1" before get is called.
  if (!doc.contains("version") || !doc["version"].is_number_integer() || doc["version"].get<int>() != kFormatVersion) {
    error = fileName + ": version: must be " + std::to_string(kFormatVersion);
    return false;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "format" && it.key() != "version" && it.key() != "defaults" && it.key() != "templates") {
      error = fileName + ": " + it.key() + ": unknown field";
      return false;
    }
  // Defaults are read before the templates whatever their order in the text, because each template
  // copies them. Without a "defaults" block the struct's initial values serve.
  AICarHandlerCatalog catalog;
  if (doc.contains("defaults") && !LoadObject(doc["defaults"], fileName, "defaults", catalog.Defaults, error))
    return false;
  if (doc.contains("templates")) {
    const json& templates = doc["templates"];
    if (!templates.is_object()) {
      error = fileName + ": templates: must be an object";
      return false;
    }
    for (auto it = templates.begin(); it != templates.end(); ++it) {
      // If the defaults set MaxSpeed to 60 and a template sets only MaxSteer to 25, its entry
      // holds 60 and 25, not the built-in 80.
      AICarHandlerSettings s = catalog.Defaults;
      if (!LoadObject(*it, fileName, "templates." + it.key(), s, error)) return false;
      catalog.Templates.emplace(it.key(), s);
    }
  }
  // Replaces the caller's whole catalog, old templates included, and only once every template has
  // loaded.
  out = std::move(catalog);
  return true;
}

// The path doubles as the file name in messages. An empty file opens fine and is then refused as
// invalid JSON.
bool AICarSettingsLoader::LoadFile(const std::string& path, AICarHandlerCatalog& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return LoadText(text.str(), path, out, error);
}

std::string AICarSettingsLoader::ContentFile() { return CityLoader::ContentPath("traffic/ai_handler.json"); }

}  // namespace tc
