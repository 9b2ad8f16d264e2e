// The traffic vehicles' handler file; every setting it accepts must pass the rules on values set
// in code as well.
#include "ai/ai_car_settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  AICarHandlerCatalog catalog;
  std::string error;
  if (!AICarSettingsLoader::LoadText(fuzz::Text(data, size), "ai_handler.json", catalog, error)) {
    fuzz::CheckRefusal(error, "ai_handler.json");
    return 0;
  }
  if (!AICarSettingsLoader::Validate(catalog.Defaults, "defaults", error)) fuzz::Fail("accepted defaults break the rules", error);
  for (const auto& [name, s] : catalog.Templates)
    if (!AICarSettingsLoader::Validate(s, name, error)) fuzz::Fail("accepted template breaks the rules", error);
  return 0;
}
