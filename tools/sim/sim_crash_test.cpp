// truckcity-sim crash-test CITY --hits N --mode MODE --seed S [--json] [--watch SECONDS]
// Rams N random traffic vehicles of a city with a heavy body at random speeds and reports how
// the hit mode coped (see ai/crash_test.h). CITY is a city file, or 0 / 1 for the game's cities.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/ai_car_settings.h"
#include "ai/crash_test.h"
#include "commands.h"
#include "platform/core/log.h"
#include "traffic/city_loader.h"
#include "traffic/traffic_content.h"

namespace tc::sim {
namespace {

// Turns the command line into CrashTestOptions, loads what the run depends on and hands it to
// RunCrashTest, then prints the report as text or JSON. The arguments are checked first, then the
// city, the handler catalogue and the traffic settings are loaded in turn, and the first failure
// ends the command. Exit code 2, from Fail, means a bad command line; 1 means a file that did not
// load or a run that could not be done. A printed report gives 0 whatever its figures say.
int Fail(const std::string& message) {
  std::fprintf(stderr, "truckcity-sim crash-test: %s\n", message.c_str());
  return 2;
}

}  // namespace

int CrashTest(const Args& args) {
  std::string path;
  CrashTestOptions options;
  bool haveHits = false, haveMode = false, haveSeed = false, json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // Takes the next argument by moving i on, so call it once per option. strtoull would wrap "-1"
    // round to the largest value, which the range of --seed lets through, hence the test for a
    // minus sign. "12x" is refused because end stops at the x.
    auto whole = [&](unsigned long long lo, unsigned long long hi, unsigned long long& out) {
      if (!hasValue) return false;
      char* end = nullptr;
      const std::string& text = args[++i];
      out = std::strtoull(text.c_str(), &end, 10);
      return !text.empty() && text[0] != '-' && end && !*end && out >= lo && out <= hi;
    };
    unsigned long long v = 0;
    if (a == "--hits") {
      if (!whole(1, 100000, v)) return Fail("--hits takes a count from 1 to 100000");
      options.hits = static_cast<int>(v);
      haveHits = true;
    } else if (a == "--mode") {
      if (!hasValue || !ParseHitMode(args[++i], options.mode))
        return Fail("--mode takes NothingIgnoreCollisions, StopBecomePhysical or SmartAIDynamicallyRejoin (or 0, 1, 2)");
      haveMode = true;
    } else if (a == "--seed") {
      if (!whole(0, ~0ull, v)) return Fail("--seed takes a whole number");
      options.seed = v;
      haveSeed = true;
    } else if (a == "--watch") {
      if (!whole(1, 3600, v)) return Fail("--watch takes whole seconds from 1 to 3600");
      options.watchSeconds = static_cast<float>(v);
    } else if (a == "--trace") {
      options.trace = true;
    } else if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] == '-') {
      return Fail("unknown option '" + a + "'");
    } else if (path.empty()) {
      path = a;
    } else {
      return Fail("one city file only");
    }
  }
  // The flags record that an option was given, which its value cannot show: 0 is a valid seed.
  if (path.empty() || !haveHits || !haveMode || !haveSeed)
    return Fail("usage: crash-test CITY --hits N --mode MODE --seed S [--json] [--watch SECONDS]");
  if (path == "0" || path == "1") path = CityLoader::ContentPath("cities/city" + path + ".json");

  Console::SetEcho(false);
  CityData city;
  std::string error;
  if (!CityLoader::LoadFile(path, city, error)) {
    std::fprintf(stderr, "truckcity-sim crash-test: %s\n", error.c_str());
    return 1;
  }
  AICarHandlerCatalog handlers;
  if (!AICarSettingsLoader::LoadFile(AICarSettingsLoader::ContentFile(), handlers, error)) {
    std::fprintf(stderr, "truckcity-sim crash-test: %s\n", error.c_str());
    return 1;
  }
  options.handler = handlers.For("TrafficCar");
  // The obstacle rays see what they see in the game's scene.
  TrafficSettingsData settings;
  if (!TrafficContentLoader::LoadSettingsFile(CityLoader::ContentPath("traffic/settings.json"), settings, error)) {
    std::fprintf(stderr, "truckcity-sim crash-test: %s\n", error.c_str());
    return 1;
  }
  // Only this layer is taken from the traffic settings; the rest of them is not used here.
  options.obstacleLayer = settings.ObstacleLayer;

  CrashTestReport report;
  if (!RunCrashTest(city, options, report, error)) {
    std::fprintf(stderr, "truckcity-sim crash-test: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  // The temporary strings live until printf returns, so both c_str() pointers stay valid.
  std::printf("%s", json ? (report.Json() + "\n").c_str() : report.Text().c_str());
  return 0;
}
}  // namespace tc::sim
