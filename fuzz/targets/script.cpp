// The headless run's script; the actions of an accepted script come out in order of time.
#include "app/script.h"
#include "fuzz_support.h"

// Parses each input as a script file and, when it is accepted, compares neighbouring actions for
// order and then checks the time and length of each.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  app::Script script;
  std::string error;
  if (!app::ParseScriptText(fuzz::Text(data, size), "script.json", script, error)) {
    fuzz::CheckRefusal(error, "script.json");
    return 0;
  }
  for (size_t i = 1; i < script.actions.size(); ++i) {
    const app::ScriptAction& a = script.actions[i - 1];
    const app::ScriptAction& b = script.actions[i];
    // Equal times fall back to the entry number: entry 1 before entry 0, both at 2, fails. The
    // negated <= also refuses NaN.
    if (!(a.at <= b.at) || (a.at == b.at && a.entry > b.entry)) fuzz::Fail("script actions out of order");
  }
  for (const app::ScriptAction& a : script.actions)
    if (!(a.at >= 0) || !(a.seconds >= 0)) fuzz::Fail("script action at a time before the start or of negative length");
  return 0;
}
