// The traffic's settings and vehicle templates: every input goes through both loaders (the corpus
// holds both kinds of file). An accepted vehicle file's handler tuning is then read over the
// handler defaults, as the game does when it equips a template.
#include "ai/ai_car_equipment.h"
#include "ai/ai_car_settings.h"
#include "fuzz_support.h"
#include "traffic/traffic_content.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  const std::string text = fuzz::Text(data, size);
  std::string error;
  TrafficSettingsData settings;
  if (!TrafficContentLoader::LoadSettingsText(text, "settings.json", settings, error))
    fuzz::CheckRefusal(error, "settings.json");

  error.clear();
  std::vector<TrafficVehicleTemplateData> vehicles;
  if (!TrafficContentLoader::LoadVehiclesText(text, "vehicles.json", vehicles, error)) {
    fuzz::CheckRefusal(error, "vehicles.json");
    return 0;
  }
  const AICarHandlerCatalog catalog;
  for (const TrafficVehicleTemplateData& vehicle : vehicles) {
    AICarHandlerSettings s;
    error.clear();
    if (!HandlerSettingsForTemplate(vehicle, catalog, "vehicles.json", s, error))
      fuzz::CheckRefusal(error, "vehicles.json");
  }
  return 0;
}
