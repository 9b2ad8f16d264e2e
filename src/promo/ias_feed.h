#pragma once
// The cross-promotion feed: {"slots": [{"slotid": "...", "adurl": "...", "imgurl": "..."}, ...]}.
// A feed is read whole or refused whole; the limits keep a hostile feed from costing much.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

struct IAS_FeedEntry {
  std::string slotid, adurl, imgurl;
  int screen = 0;    // the second-to-last character of "slotid", 1..9
  char label = 0;    // the last character of "slotid"
};

constexpr size_t kFeedMaxEntries = 256;
constexpr size_t kFeedMaxSlotId = 64;
constexpr size_t kFeedMaxAddress = 2048;

// False with the JSON path and the reason when the text is not a feed.
bool ParseFeed(std::string_view text, std::vector<IAS_FeedEntry>& out, std::string& error);
// The main set's order rule on entries already reversed: screens 1, 2, 3, ... each together.
bool CheckScreenOrder(const std::vector<IAS_FeedEntry>& entries, std::string& error);

// An image address split at "?": the part that names the image and the signed 32-bit timestamp
// between the first and the second "?" (0 when missing or not a number).
struct ImageAddress {
  std::string base;
  int32_t timestamp = 0;
};
ImageAddress SplitImageAddress(std::string_view url);

// The cache file of an image: named after a hash of its address and its timestamp, never after
// text from the feed.
std::string CacheFileName(std::string_view base, int32_t timestamp);
// True for names CacheFileName makes (the cleaning touches nothing else).
bool IsCacheFileName(std::string_view name);

// The part of an address between its first and second "=" (to the end without a second one);
// empty when it has no "=".
std::string BackscreenKey(std::string_view adurl);

// The installed-package answer of the plugin: trimmed, its last character (the separator)
// dropped, split at ",", pieces trimmed, empty pieces dropped.
std::vector<std::string> ParsePackageList(std::string_view answer);

}  // namespace tc
