// The handler's template values: the shipped file loads, overrides start from the defaults, and
// every value the controller would divide by zero (or that is not a number) is refused with the
// file, the JSON path and the reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/ai_car_equipment.h"
#include "ai/ai_car_handler.h"
#include "ai/ai_car_settings.h"
#include "traffic/city_loader.h"
#include "traffic/traffic_content.h"

namespace tc {
namespace {

// Only a label here: LoadText is given the JSON text itself, and the error checks below expect
// this path at the front of each message.
const char* kFile = "content/traffic/ai_handler.json";

// Wraps two JSON fragments in a header that loads, so a test spells out only the part it is about.
// The fragments are pasted in unescaped, which lets a case pass a wrongly typed value as easily as
// a good one.
std::string Doc(const std::string& defaults, const std::string& templates = "{}") {
  return R"({"format": "truckcity-ai-handler", "version": 1, "defaults": )" + defaults +
         R"(, "templates": )" + templates + "}";
}

TEST(HandlerSettings, ShippedFileLoadsWithEveryTemplateUsable) {
  AICarHandlerCatalog catalog;
  std::string error;
  // Asserted rather than expected, because the checks below mean nothing on a catalog that did not
  // load.
  ASSERT_TRUE(AICarSettingsLoader::LoadFile(AICarSettingsLoader::ContentFile(), catalog, error)) << error;
  // Without this, a file with no templates would pass, as the loop below would run zero times.
  EXPECT_FALSE(catalog.Templates.empty());
  for (const auto& [name, s] : catalog.Templates)
    EXPECT_TRUE(AICarSettingsLoader::Validate(s, name, error)) << error;
}

TEST(HandlerSettings, OverridesStartFromTheDefaultsAndApplyToAHandler) {
  AICarHandlerCatalog catalog;
  std::string error;
  // Van and Bus each override different fields, so a value leaking from one template into the
  // other, or a default being lost, shows up in the checks that follow.
  ASSERT_TRUE(AICarSettingsLoader::LoadText(
      Doc(R"({"MaxSpeed": 60, "AngleInc": 10, "DistanceToReachWaypoint": 9, "CenterOfMass": [0, -0.5, 0.25]})",
          R"({"Van": {"MaxSteer": 15}, "Bus": {"MaxSpeed": 40, "Wheels": {"Radius": 0.5}}})"),
      kFile, catalog, error))
      << error;
  const AICarHandlerSettings& van = catalog.For("Van");
  EXPECT_EQ(van.MaxSteer, 15.0f);
  EXPECT_EQ(van.MaxSpeed, 60.0f);  // from the defaults
  EXPECT_EQ(catalog.For("Bus").MaxSpeed, 40.0f);
  EXPECT_EQ(catalog.For("Bus").Wheels.Radius, 0.5f);
  // The Bus names only Radius inside Wheels, and so do the defaults name nothing there. The nested
  // object must therefore be merged field by field: replacing it whole could lose the built-in
  // suspension distance.
  EXPECT_EQ(catalog.For("Bus").Wheels.SuspensionDistance, AICarWheelSettings{}.SuspensionDistance);
  EXPECT_EQ(catalog.For("Unknown").MaxSpeed, 60.0f);  // a template the file does not name

  AICarHandler handler;
  van.ApplyTo(handler);
  EXPECT_EQ(handler.Config.MaxSteer, 15.0f);
  EXPECT_EQ(handler.Config.MaxSpeed, 60.0f);
  EXPECT_EQ(handler.AngleInc, 10.0f);
  EXPECT_EQ(handler.Config.CenterOfMass, (Vector3{0, -0.5f, 0.25f}));
  // The ray count comes from VisionAngle / AngleInc. This document sets the step to 10 but leaves
  // VisionAngle alone, so the 8 also rests on the built-in VisionAngle and changes with it.
  EXPECT_EQ(handler.RaycastCount(), 8);
  EXPECT_EQ(handler.PathData.DistanceToReachWaypoint, 9.0f);
  // Traffic cars are copies of their template: the tuning goes with them, the plan does not.
  handler.PathData.GeneratedPath = {Vector3{1, 0, 1}};
  // The source needs a plan of its own, otherwise the two checks that the copy has none would pass
  // without proving anything.
  handler.PathData.HasPathGenerated = true;
  const AICarHandler copy(handler);
  EXPECT_EQ(copy.PathData.DistanceToReachWaypoint, 9.0f);
  EXPECT_EQ(copy.Config.MaxSteer, 15.0f);
  EXPECT_TRUE(copy.PathData.GeneratedPath.empty());
  EXPECT_FALSE(copy.PathData.HasPathGenerated);
}

TEST(HandlerSettings, ValuesThatWouldBreakTheControllerAreRefusedWithTheirPlace) {
  struct Case {
    const char* defaults;
    const char* templates;
    const char* message;
  };
  // Each row holds one bad value, so the message can only come from that field. AngleInc appears
  // twice for two separate rules: 0 fails the sign check, while 0.5 is positive but asks for too
  // many rays. The last two rows have empty defaults and fail in the templates, which shows that a
  // fault found late also leaves the catalog as it was.
  const Case cases[] = {
      {R"({"MaxSpeed": 0})", "{}", "defaults.MaxSpeed: must be above 0"},
      {R"({"MaxSteer": 0})", "{}", "defaults.MaxSteer: must be above 0"},
      {R"({"AngleInc": 0})", "{}", "defaults.AngleInc: must be above 0"},
      {R"({"VisionAngle": -80})", "{}", "defaults.VisionAngle: must be above 0"},
      {R"({"Slip": 0})", "{}", "defaults.Slip: must be above 0"},
      {R"({"SpeedPercentLimitSteer": 1})", "{}", "defaults.SpeedPercentLimitSteer: must be below 1"},
      {R"({"MaxSteerLimit": 1.5})", "{}", "defaults.MaxSteerLimit: must be 1 or less"},
      {R"({"DistanceToReachWaypoint": 0})", "{}", "defaults.DistanceToReachWaypoint: must be above 0"},
      {R"({"ForceAmount": -1})", "{}", "defaults.ForceAmount: must be 0 or more"},
      {R"({"Wheels": {"SuspensionDistance": 0}})", "{}", "defaults.Wheels.SuspensionDistance: must be above 0"},
      {R"({"Wheels": {"Radius": "big"}})", "{}", "defaults.Wheels.Radius: must be a number"},
      {R"({"Wheels": {"Tyres": 4}})", "{}", "defaults.Wheels.Tyres: unknown field"},
      {R"({"AngleInc": 0.5})", "{}", "defaults.AngleInc: VisionAngle / AngleInc gives more than 64"},
      {R"({"MaxSpeed": "fast"})", "{}", "defaults.MaxSpeed: must be a number"},
      {R"({"MaxSped": 80})", "{}", "defaults.MaxSped: unknown field"},
      {R"({"CenterOfMass": [0, 1]})", "{}", "defaults.CenterOfMass: must be a list of three numbers"},
      {R"({"CenterOfMass": [0, "low", 0]})", "{}", "defaults.CenterOfMass[1]: must be a number"},
      {"{}", R"({"Van": {"MaxSpeed": 0}})", "templates.Van.MaxSpeed: must be above 0"},
      {"{}", R"({"Van": 3})", "templates.Van: must be an object"},
  };
  for (const Case& c : cases) {
    AICarHandlerCatalog catalog;
    // No row sets 12, so finding it again after the load shows that nothing was written over it.
    catalog.Defaults.MaxSpeed = 12.0f;  // untouched on failure
    std::string error;
    EXPECT_FALSE(AICarSettingsLoader::LoadText(Doc(c.defaults, c.templates), kFile, catalog, error)) << c.message;
    // rfind with start position 0 can match only at the very beginning, so this tests for a
    // prefix: the file must come first, then the JSON path.
    EXPECT_EQ(error.rfind(std::string(kFile) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    EXPECT_EQ(catalog.Defaults.MaxSpeed, 12.0f);
  }
}

TEST(HandlerSettings, NonFiniteNumbersAndBrokenFilesAreRefused) {
  // JSON has no infinity, but a huge number overflows a float to one.
  std::string error;
  AICarHandlerCatalog catalog;
  // 1e300 fits a double, so the parser accepts it; it is beyond the largest float, about 3.4e38,
  // so it has to be caught when the field is read.
  EXPECT_FALSE(AICarSettingsLoader::LoadText(Doc(R"({"MaxSpeed": 1e300})"), kFile, catalog, error));
  EXPECT_NE(error.find("defaults.MaxSpeed: must be a finite number"), std::string::npos) << error;

  // Ordered from the outside in: text that does not parse, a root of the wrong type, then the
  // header fields, an unknown key and a wrongly typed section.
  const std::pair<std::string, std::string> files[] = {
      {"{", "not valid JSON"},
      {"[]", "must be an object"},
      {R"({"format": "other", "version": 1})", "format: must be \"truckcity-ai-handler\""},
      {R"({"format": "truckcity-ai-handler", "version": 2})", "version: must be 1"},
      {R"({"format": "truckcity-ai-handler", "version": 1, "extra": 1})", "extra: unknown field"},
      {R"({"format": "truckcity-ai-handler", "version": 1, "templates": []})", "templates: must be an object"},
  };
  for (const auto& [text, message] : files) {
    // The catalog and the error string are shared by all the loads in this test, so each failure
    // has to write its own message for the find below to succeed.
    EXPECT_FALSE(AICarSettingsLoader::LoadText(text, kFile, catalog, error)) << text;
    EXPECT_NE(error.find(message), std::string::npos) << text << " -> " << error;
  }
  EXPECT_FALSE(AICarSettingsLoader::LoadFile("/nonexistent/ai_handler.json", catalog, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

TEST(HandlerSettings, AnObjectInsideAVehicleTemplateIsReadAtItsOwnPath) {
  // The json is const, so indexing it never inserts: the key looked up below has to be present in
  // this text.
  const nlohmann::json tmpl = nlohmann::json::parse(R"({"AICarHandler": {"MaxSteer": 0}})");
  AICarHandlerSettings s;
  std::string error;
  EXPECT_FALSE(AICarSettingsLoader::LoadObject(tmpl["AICarHandler"], "content/traffic/vehicles.json",
                                               "templates[2].AICarHandler", s, error));
  // Compared whole, unlike the other checks, so this also pins the separators and the reason in
  // brackets; rewording the loader's message means changing it here.
  EXPECT_EQ(error,
            "content/traffic/vehicles.json: templates[2].AICarHandler.MaxSteer: must be above 0 (the steering divides "
            "by it)");
  // The refused 0 must not reach the caller's settings, which still hold the built-in value.
  EXPECT_EQ(s.MaxSteer, AICarHandlerSettings{}.MaxSteer);
}

TEST(HandlerSettings, EveryShippedVehicleTemplateHasUsableTuning) {
  AICarHandlerCatalog catalog;
  std::string error;
  ASSERT_TRUE(AICarSettingsLoader::LoadFile(AICarSettingsLoader::ContentFile(), catalog, error)) << error;
  const std::string file = CityLoader::ContentPath("traffic/vehicles.json");
  std::vector<TrafficVehicleTemplateData> vehicles;
  ASSERT_TRUE(TrafficContentLoader::LoadVehiclesFile(file, vehicles, error)) << error;
  ASSERT_FALSE(vehicles.empty());
  for (const TrafficVehicleTemplateData& v : vehicles) {
    // Fresh for each vehicle, so values from the previous one cannot hide a field that was not
    // filled in.
    AICarHandlerSettings s;
    EXPECT_TRUE(HandlerSettingsForTemplate(v, catalog, file, s, error)) << v.name << ": " << error;
    // The catalog's defaults are the base of each template's own values.
    if (!v.AICarHandler.contains("MaxSteer")) {
      // Checked only where the vehicle gives no MaxSteer of its own, since its own value may
      // rightly differ from the catalog's.
      EXPECT_EQ(s.MaxSteer, catalog.Defaults.MaxSteer) << v.name;
    }
  }
  // A bad value inside a template is reported at its place in the vehicles file.
  TrafficVehicleTemplateData bad = vehicles.front();
  bad.AICarHandler = nlohmann::json::parse(R"({"Slip": 0})");
  // Set by hand to match the place the expected message names, whatever the copied template
  // carried before.
  bad.aiPath = "vehicles[0].AICarHandler";
  AICarHandlerSettings s;
  EXPECT_FALSE(HandlerSettingsForTemplate(bad, catalog, "content/traffic/vehicles.json", s, error));
  EXPECT_NE(error.find("content/traffic/vehicles.json: vehicles[0].AICarHandler.Slip: must be above 0"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace tc
