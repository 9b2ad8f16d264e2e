// A truck file.
#include "fuzz_support.h"
#include "platform/vehicle/truck_settings.h"

// Parses each input as a truck file and checks only how a refusal is worded; the values of an
// accepted truck are not examined.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tc::TruckSettings truck;
  std::string error;
  if (!tc::ParseTruckSettings(tc::fuzz::Text(data, size), "truck.json", truck, error))
    tc::fuzz::CheckRefusal(error, "truck.json");
  return 0;
}
