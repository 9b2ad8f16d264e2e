// The cross-promotion feed, as it comes from the web. An accepted feed keeps its limits, and the
// text rules the game then applies to its entries hold: the screen and label come from the slot
// name, every image address makes a cache file name the cache cleaning recognises, and the
// back-screen key is a piece of the address.
#include "fuzz_support.h"
#include "promo/ias_feed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tc;
  const std::string text = fuzz::Text(data, size);
  std::vector<IAS_FeedEntry> entries;
  std::string error;
  if (!ParseFeed(text, entries, error)) {
    if (error.empty()) fuzz::Fail("feed refused without a message");
    if (!entries.empty()) fuzz::Fail("a refused feed left entries behind");
    return 0;
  }
  if (entries.size() > kFeedMaxEntries) fuzz::Fail("feed accepted with too many entries");
  for (const IAS_FeedEntry& e : entries) {
    if (e.slotid.size() < 2 || e.slotid.size() > kFeedMaxSlotId || e.adurl.size() > kFeedMaxAddress ||
        e.imgurl.size() > kFeedMaxAddress)
      fuzz::Fail("feed entry beyond its limits", e.slotid);
    if (e.screen < 1 || e.screen > 9 || e.screen != e.slotid[e.slotid.size() - 2] - '0' || e.label != e.slotid.back())
      fuzz::Fail("feed entry's screen or label does not come from its slot name", e.slotid);
    const ImageAddress a = SplitImageAddress(e.imgurl);
    if (e.imgurl.compare(0, a.base.size(), a.base) != 0) fuzz::Fail("image base is not the start of its address", e.imgurl);
    const std::string cacheName = CacheFileName(a.base, a.timestamp);
    if (!IsCacheFileName(cacheName)) fuzz::Fail("the cache does not recognise its own file name", cacheName);
    if (cacheName.find('/') != std::string::npos) fuzz::Fail("a cache file name holds a folder", cacheName);
    const std::string key = BackscreenKey(e.adurl);
    if (e.adurl.find(key) == std::string::npos) fuzz::Fail("back-screen key is not part of its address", e.adurl);
  }
  std::vector<IAS_FeedEntry> reversed(entries.rbegin(), entries.rend());
  error.clear();
  if (!CheckScreenOrder(reversed, error) && error.empty()) fuzz::Fail("screen order refused without a message");
  return 0;
}
