/*
 * Picks the graphics tier from the first source that answers: a tier set in code, then an
 * environment variable, then the machine's memory and processor count. The first two are looked up
 * afresh on a call, so a change to them shows at once, while the measured tier is worked out once
 * and kept for the life of the process. Both measurements give 0 for unknown, and the tier rule
 * depends on that.
 */
#include "platform/core/device_facts.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace tc {
namespace {

std::optional<DeviceGraphicsTier>& Override() {
  static std::optional<DeviceGraphicsTier> tier;
  return tier;
}

std::optional<DeviceGraphicsTier> FromEnvironment() {
  const char* v = std::getenv("TRUCKCITY_GRAPHICS_TIER");
  if (!v) return std::nullopt;
  const std::string s(v);
  if (s == "lowest" || s == "0") return DeviceGraphicsTier::Lowest;
  if (s == "middle" || s == "1") return DeviceGraphicsTier::Middle;
  if (s == "highest" || s == "2") return DeviceGraphicsTier::Highest;
  return std::nullopt;
}

}  // namespace

DeviceGraphicsTier DeviceFacts::GraphicsTier() {
  if (Override()) return *Override();
  if (const auto env = FromEnvironment()) return *env;
  static const DeviceGraphicsTier device = TierFor(MemoryMegabytes(), ProcessorCount());
  return device;
}

void DeviceFacts::SetGraphicsTier(DeviceGraphicsTier tier) { Override() = tier; }
void DeviceFacts::ClearGraphicsTierOverride() { Override().reset(); }

uint64_t DeviceFacts::MemoryMegabytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) / (1024u * 1024u);
}

int DeviceFacts::ProcessorCount() {
  // The processors this process may run on: a machine's share given to the game (a container's
  // or a `taskset`'s) counts, not every processor in it.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

DeviceGraphicsTier DeviceFacts::TierFor(uint64_t memoryMegabytes, int processors) {
  // Zero means unknown and does not count as below: 0 MB with 2 processors passes both tests for
  // Lowest, then 2 < 4 makes it Middle. Negative processor counts are turned into 0 first.
  auto below = [](uint64_t have, uint64_t need) { return have != 0 && have < need; };
  if (below(memoryMegabytes, 2048) || below(static_cast<uint64_t>(processors > 0 ? processors : 0), 2))
    return DeviceGraphicsTier::Lowest;
  if (below(memoryMegabytes, 4096) || below(static_cast<uint64_t>(processors > 0 ? processors : 0), 4))
    return DeviceGraphicsTier::Middle;
  return DeviceGraphicsTier::Highest;
}

}  // namespace tc
