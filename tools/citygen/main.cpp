// truckcity-citygen: writes a city file (lane network and geometry) from a seed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "traffic/city_generator.h"
#include "traffic/city_writer.h"
#include "traffic/network_check.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: truckcity-citygen --seed S --out FILE --layout grid|ring [options]\n"
               "       truckcity-citygen --game-city N --out FILE   (the game's city N, 0 or 1)\n"
               "grid:  --blocks N (2-50) --block-length M (40-500) --lanes L (1-4) [--dead-ends D]\n"
               "ring:  --avenues K (3-12) --ring-radius R --inner-radius R --hill H [--no-bridge]\n"
               "both:  --name TEXT, --no-caches (leave CachedLength/CachedDir to the loader)\n");
}

// Accepts the text only if strtoll used all of it and found at least one digit: "12" passes, "12x"
// and "" do not. out is written even when the answer is false, so look at the result first.
bool ParseInt(const char* s, long long& out) {
  char* end = nullptr;
  out = std::strtoll(s, &end, 10);
  return end && *end == 0 && end != s;
}
bool ParseFloat(const char* s, float& out) {
  char* end = nullptr;
  out = std::strtof(s, &end);
  return end && *end == 0 && end != s;
}

}  // namespace

int main(int argc, char** argv) {
  tc::GridCityParams grid;
  tc::RingCityParams ring;
  std::string layout, out, name;
  // -1 means not given; seeds and game cities count from 0, so no valid value clashes with it.
  long long seed = -1, gameCity = -1;
  bool caches = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Reads the option's value by moving i on, so the loop's own ++i then lands on the next
    // option. The following argument is taken whatever it looks like, and a missing one ends the
    // program with code 2.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "truckcity-citygen: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // Exits on bad text instead of returning, so the branches below can use v without a check of
    // their own.
    auto integer = [&](long long& v) {
      const char* s = value();
      if (!ParseInt(s, v)) {
        std::fprintf(stderr, "truckcity-citygen: %s: '%s' is not a whole number\n", a.c_str(), s);
        std::exit(2);
      }
    };
    auto number = [&](float& v) {
      const char* s = value();
      if (!ParseFloat(s, v)) {
        std::fprintf(stderr, "truckcity-citygen: %s: '%s' is not a number\n", a.c_str(), s);
        std::exit(2);
      }
    };
    long long n = 0;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (a == "--seed") {
      integer(seed);
      // A negative seed has to stop here, since further down it would look like no seed at all.
      if (seed < 0) {
        std::fprintf(stderr, "truckcity-citygen: --seed must be 0 or more\n");
        return 2;
      }
    } else if (a == "--out") {
      out = value();
    } else if (a == "--layout") {
      layout = value();
    } else if (a == "--game-city") {
      integer(gameCity);
    } else if (a == "--name") {
      name = value();
    } else if (a == "--no-caches") {
      caches = false;
    } else if (a == "--blocks") {
      integer(n);
      // The clamp comes before the cast because a long long cut down to int can land on a valid
      // number: 4294967298 would become 2. Here it becomes 1000, still outside the 2 to 50 of the
      // usage text, and CheckGridParams is left to judge it.
      grid.blocks = static_cast<int>(std::max(-1LL, std::min(n, 1000LL)));
    } else if (a == "--block-length") {
      number(grid.blockLength);
    } else if (a == "--lanes") {
      integer(n);
      grid.lanes = static_cast<int>(std::max(-1LL, std::min(n, 1000LL)));
    } else if (a == "--dead-ends") {
      integer(n);
      grid.deadEnds = static_cast<int>(std::max(-1LL, std::min(n, 1000LL)));
    } else if (a == "--avenues") {
      integer(n);
      ring.avenues = static_cast<int>(std::max(-1LL, std::min(n, 1000LL)));
    } else if (a == "--ring-radius") {
      number(ring.ringRadius);
    } else if (a == "--inner-radius") {
      number(ring.innerRadius);
    } else if (a == "--hill") {
      number(ring.hillHeight);
    } else if (a == "--no-bridge") {
      ring.bridge = false;
    } else {
      std::fprintf(stderr, "truckcity-citygen: unknown option '%s'\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "truckcity-citygen: --out FILE is needed\n");
    Usage();
    return 2;
  }

  // A progress line once the work has taken more than a second.
  auto started = std::chrono::steady_clock::now();
  int lastShown = -10;
  std::string lastStage;
  auto progress = [&](float done, const char* stage) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int percent = static_cast<int>(done * 100);
    // Silent for the first second, then one line for each new tenth or new stage: after 41%, a
    // call with 47% in the same stage prints nothing, while 50% prints.
    if (seconds < 1.0 || (percent / 10 == lastShown / 10 && lastStage == stage)) return;
    lastShown = percent;
    lastStage = stage;
    std::fprintf(stderr, "truckcity-citygen: %3d%% %s (%.1f s)\n", percent, stage, seconds);
  };

  tc::CityData city;
  if (gameCity >= 0) {
    // A game city brings its own layout and seed, so giving either beside it is refused rather
    // than ignored.
    if (gameCity >= tc::kGameCityCount || !layout.empty() || seed >= 0) {
      std::fprintf(stderr, "truckcity-citygen: --game-city takes 0 or 1 and no layout or seed of its own\n");
      return 2;
    }
    city = tc::GenerateGameCity(static_cast<int>(gameCity), progress);
  } else {
    if (seed < 0) {
      std::fprintf(stderr, "truckcity-citygen: --seed S is needed\n");
      return 2;
    }
    if (layout == "grid") {
      if (!name.empty()) grid.name = name;
      // An empty answer means the parameters can be used; otherwise it is the reason to print.
      // Asking before generation means that bad parameters cost no work and write no file.
      std::string why = tc::CheckGridParams(grid);
      if (!why.empty()) {
        std::fprintf(stderr, "truckcity-citygen: %s\n", why.c_str());
        return 2;
      }
      city = tc::GenerateGridCity(grid, static_cast<uint64_t>(seed), progress);
    } else if (layout == "ring") {
      if (!name.empty()) ring.name = name;
      std::string why = tc::CheckRingParams(ring);
      if (!why.empty()) {
        std::fprintf(stderr, "truckcity-citygen: %s\n", why.c_str());
        return 2;
      }
      city = tc::GenerateRingCity(ring, static_cast<uint64_t>(seed), progress);
    } else {
      std::fprintf(stderr, "truckcity-citygen: --layout must be grid or ring\n");
      return 2;
    }
  }
  // From here on the share stays at 100%, so these calls print only because the stage text
  // changes, and only once the first second is over.
  progress(1.0f, "writing");
  std::string error;
  // A failed write gives code 1, mistakes in the arguments give 2, so a script can tell them
  // apart.
  if (!tc::CityWriter::WriteFile(city, out, error, caches)) {
    std::fprintf(stderr, "truckcity-citygen: %s\n", error.c_str());
    return 1;
  }
  progress(1.0f, "checking");
  tc::NetworkCheckOptions options;
  options.allowDeadEnds = grid.deadEnds > 0;
  // Looks at the network in memory after the file is written. A fault only adds a note to the
  // summary line: the file stays and the exit code is still 0.
  tc::NetworkReport report = tc::CheckNetwork(city.traffic, options);
  progress(1.0f, "done");
  std::printf("%s: %s, %d roads, %d lanes, %d intersections, %zu boxes, %zu props%s\n", out.c_str(),
              city.name.c_str(), report.roads, report.lanes, report.intersections, city.boxes.size(), city.props.size(),
              report.Valid() ? "" : " (the network has faults: see truckcity-sim check)");
  return 0;
}
