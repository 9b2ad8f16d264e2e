// A UI layout file.
#include "fuzz_support.h"
#include "platform/ui/ui_layout.h"

// Parses each input as a layout file; a refusal goes to CheckRefusal, while an accepted layout is
// simply dropped without further checks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tc::UILayout layout;
  std::string error;
  if (!tc::UILayout::LoadText(tc::fuzz::Text(data, size), "layout.json", layout, error))
    tc::fuzz::CheckRefusal(error, "layout.json");
  return 0;
}
