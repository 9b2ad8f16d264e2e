// The command line's --pref KEY=VALUE.
#include <cmath>

#include "app/command_line.h"
#include "fuzz_support.h"

// Hands each input to ParsePrefSeed as one option text, then checks the reason of a refusal or the
// key and float value of an accepted seed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  using namespace tc::app;
  const std::string text = fuzz::Text(data, size);
  PrefSeed seed;
  std::string why;
  if (!ParsePrefSeed(text, seed, why)) {
    if (why.empty()) fuzz::Fail("--pref refused without a reason");
    return 0;
  }
  if (seed.key.empty()) fuzz::Fail("--pref accepted an empty key");
  // For "ab=1" and the key "ab", text[2] must be '='. The size test stands first, so a text that
  // ends with its key fails there.
  if (text.compare(0, seed.key.size(), seed.key) != 0 || text.size() <= seed.key.size() || text[seed.key.size()] != '=')
    fuzz::Fail("--pref key is not the text before the first '='", text);
  if (seed.kind == PrefSeed::Kind::Float && !std::isfinite(seed.floatValue)) fuzz::Fail("--pref accepted a float that is not finite", text);
  return 0;
}
