// Reading the cross-promotion feed, and the small text rules around it.
#include "promo/ias_feed.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tc {

namespace {
// The casts matter: std::isspace is undefined for negative char values, which bytes above 127 can
// be.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

// On failure result is empty and error names the place; on success error is left as it was.
bool ParseFeed(std::string_view text, std::vector<IAS_FeedEntry>& result, std::string& error) {
  // Read into a list of its own: a feed refused half-way leaves nothing of it behind.
  result.clear();
  std::vector<IAS_FeedEntry> out;
  // The last two arguments mean no callback and no exceptions: bad text comes back as a discarded
  // value.
  const nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    error = "not JSON";
    return false;
  }
  if (!j.is_object() || !j.contains("slots") || !j["slots"].is_array()) {
    error = "slots: missing or not a list";
    return false;
  }
  const auto& slots = j["slots"];
  if (slots.size() > kFeedMaxEntries) {
    error = "slots: more than " + std::to_string(kFeedMaxEntries) + " entries";
    return false;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const std::string where = "slots[" + std::to_string(i) + "]";
    const auto& e = slots[i];
    if (!e.is_object()) {
      error = where + ": not an object";
      return false;
    }
    IAS_FeedEntry entry;
    // Each tuple points at a field of this round's entry, so one loop checks and fills all three.
    // A text of exactly the limit passes; sizes are counted in bytes.
    for (auto [key, field, limit] : {std::tuple{"slotid", &entry.slotid, kFeedMaxSlotId},
                                     std::tuple{"adurl", &entry.adurl, kFeedMaxAddress},
                                     std::tuple{"imgurl", &entry.imgurl, kFeedMaxAddress}}) {
      if (!e.contains(key) || !e[key].is_string()) {
        error = where + "." + key + ": missing or not a string";
        return false;
      }
      *field = e[key].get<std::string>();
      if (field->size() > limit) {
        error = where + "." + key + ": longer than " + std::to_string(limit) + " characters";
        return false;
      }
    }
    // Must come before the next step, where size() - 2 would wrap round for a shorter text.
    if (entry.slotid.size() < 2) {
      error = where + ".slotid: shorter than two characters";
      return false;
    }
    // For a slotid of "ab3c" the digit is '3', giving screen 3 and label 'c'.
    const char digit = entry.slotid[entry.slotid.size() - 2];
    if (digit < '1' || digit > '9') {
      error = where + ".slotid: the screen digit is not 1 to 9";
      return false;
    }
    entry.screen = digit - '0';
    entry.label = entry.slotid.back();
    out.push_back(std::move(entry));
  }
  result = std::move(out);
  return true;
}

// Starting from 0 forces the first entry onto screen 1. Screens 1, 1, 2, 3 pass; 1, 3 fails on the
// gap and 1, 2, 1 on the return. An empty list passes. FetchMainBanners relies on this to use
// screen - 1 as an index.
bool CheckScreenOrder(const std::vector<IAS_FeedEntry>& entries, std::string& error) {
  int current = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int s = entries[i].screen;
    if (s == current) continue;
    if (s != current + 1) {
      error = "entry " + std::to_string(i) + " (from the end): screen " + std::to_string(s) + " after screen " +
              std::to_string(current);
      return false;
    }
    current = s;
  }
  return true;
}

// "a.png?12?x" gives base "a.png" and timestamp 12; "a.png?12x" gives timestamp 0, since the
// number stops before the end.
ImageAddress SplitImageAddress(std::string_view url) {
  ImageAddress a;
  const size_t q = url.find('?');
  a.base = std::string(url.substr(0, q));
  if (q == std::string_view::npos) return a;
  std::string_view rest = url.substr(q + 1);
  rest = rest.substr(0, rest.find('?'));
  int32_t v = 0;
  const char* first = rest.data();
  const char* last = rest.data() + rest.size();
  // std::from_chars takes a minus sign but no plus, so a plus is stepped over first.
  if (!rest.empty() && *first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, v);
  // A number must be the whole text; anything else (or one out of range) counts as 0.
  a.timestamp = (ec == std::errc() && p == last && first != last) ? v : 0;
  return a;
}

// The timestamp is part of the name, so an image with a new timestamp gets a new file and the
// older one is left to the cleaning. IsCacheFileName must accept whatever is built here.
std::string CacheFileName(std::string_view base, int32_t timestamp) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : base) {
    h ^= c;
    h *= 1099511628211ull;
  }
  std::string ext = ".img";
  // The dot is looked for only after the last slash, so "a.b/pic" has no extension and gets
  // ".img".
  const std::string_view segment = base.substr(base.find_last_of('/') == std::string_view::npos ? 0 : base.find_last_of('/') + 1);
  const size_t dot = segment.find_last_of('.');
  if (dot != std::string_view::npos) {
    std::string e(segment.substr(dot));
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only these three endings are taken over, in lower case; "PIC.JPG" gives ".jpg" and "pic.gif"
    // keeps ".img".
    if (e == ".png" || e == ".jpg" || e == ".jpeg") ext = e;
  }
  // Sixteen hex digits and the closing null.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return "ias_" + std::string(hex) + "_" + std::to_string(timestamp) + ext;
}

bool IsCacheFileName(std::string_view n) {
  // The shortest name is "ias_", 16 hex digits, "_" with one digit, and a four-character ending:
  // 26 in all. This also keeps the fixed positions up to n[20] in range.
  if (n.size() < 4 + 16 + 2 + 4 || n.substr(0, 4) != "ias_") return false;
  for (size_t i = 4; i < 20; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(n[i])) || std::isupper(static_cast<unsigned char>(n[i]))) return false;
  if (n[20] != '_') return false;
  size_t i = 21;
  if (i < n.size() && n[i] == '-') ++i;
  const size_t digits = i;
  while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) ++i;
  // A signed 32-bit number has at most ten digits, not counting the minus sign.
  if (i == digits || i - digits > 10) return false;
  const std::string_view ext = n.substr(i);
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".img";
}

// "p?id=abc" gives "abc", while "p?id=abc&x=1" gives "abc&x", as the key runs right up to the
// second "=".
std::string BackscreenKey(std::string_view adurl) {
  const size_t a = adurl.find('=');
  if (a == std::string_view::npos) return {};
  const size_t b = adurl.find('=', a + 1);
  return std::string(adurl.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
}

std::vector<std::string> ParsePackageList(std::string_view answer) {
  std::vector<std::string> out;
  std::string_view s = Trim(answer);
  // An empty answer has no separator to drop.
  if (s.empty()) return out;
  // The last character goes whatever it is, so the answer has to end in a separator: "a,b," gives
  // a and b.
  s.remove_suffix(1);
  while (!s.empty()) {
    const size_t c = s.find(',');
    const std::string_view piece = Trim(s.substr(0, c));
    // A blank name would be a substring of every address: it must never reach the filter.
    if (!piece.empty()) out.emplace_back(piece);
    // Without this stop c + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    if (c == std::string_view::npos) break;
    s.remove_prefix(c + 1);
  }
  return out;
}

}  // namespace tc
