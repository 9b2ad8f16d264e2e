#pragma once
// Facts about the device the game runs on, read once from the system: its memory, its processor
// count and from both its graphics tier. Code that scales its work to the device (the traffic's
// detail distances and ground-probe budget) asks here. Tests set the tier they need and put it
// back with ClearGraphicsTierOverride.
#include <cstdint>

namespace tc {

enum class DeviceGraphicsTier : int32_t { Lowest = 0, Middle = 1, Highest = 2 };

class DeviceFacts {
 public:
  // The tier: the one set by SetGraphicsTier, else TRUCKCITY_GRAPHICS_TIER ("lowest", "middle",
  // "highest" or 0 to 2) from the environment, else from the device (TierFor of its memory and
  // processors).
  static DeviceGraphicsTier GraphicsTier();
  static void SetGraphicsTier(DeviceGraphicsTier tier);
  static void ClearGraphicsTierOverride();

  // Physical memory in megabytes, and the processors this process may run on; 0 when the
  // system does not say.
  static uint64_t MemoryMegabytes();
  static int ProcessorCount();
  // Below 2 GB or 2 processors the lowest tier, below 4 GB or 4 processors the middle one, else
  // the highest; a fact the system does not give counts as enough.
  static DeviceGraphicsTier TierFor(uint64_t memoryMegabytes, int processors);
};

}  // namespace tc
