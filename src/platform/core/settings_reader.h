#pragma once
// Reading the small settings files of content/ (the ads, the ad network, the game's layouts and
// colours): the file as JSON, and an object walked field by field with the checks such files
// share. A fault names its place and reason: a field of the file itself is "<file>: <key>", a
// field deeper down "<its object's place>.<key>" ("content/ads.json: network.banner.fill"), so
// the messages read like those of the bigger loaders. The first fault refuses the whole file.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace tc::settings {

using nlohmann::json;

// The whole file; false with "<path>: cannot be read".
bool ReadTextFile(const std::string& path, std::string& text, std::string& error);
// The file's JSON; false with "<path>: cannot be read" or "<path>: not valid JSON".
bool ReadJsonFile(const std::string& path, json& out, std::string& error);
// The same for a file that must hold an object: "<path>: not a JSON object" when it does not.
bool ReadJsonObject(const std::string& path, json& out, std::string& error);

// A number a float holds: one beyond its range would become infinite.
bool IsFloat(const json& v);
// [r, g, b] or [r, g, b, a], each 0..1 (alpha 1 when left out).
bool ReadColor(const json& v, Color& out);
// A bound as a message shows it: 0.5, 600 (not 600.000000).
std::string Num(double v);

// One object's fields in file order, and the checks on the field being read. Each check that
// fails writes the message to the error given at construction and returns false.
class Fields {
 public:
  // `place` names the object; `fileRoot` when it is the file's own object.
  Fields(const json& object, std::string place, bool fileRoot, std::string& error)
      : object_(object), place_(std::move(place)), fileRoot_(fileRoot), error_(error) {}

  // read(key, value) for every field until one returns false; false too (with "<place>:
  // expected an object") when the value is no object.
  template <class Read>
  bool Each(Read&& read) {
    if (!object_.is_object()) {
      error_ = place_ + ": expected an object";
      return false;
    }
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      key_ = it.key();
      value_ = &it.value();
      if (!read(static_cast<const std::string&>(key_), static_cast<const json&>(*value_))) return false;
    }
    return true;
  }

  // The field being read: its place (the place of an object held in it) and a fault there.
  std::string Place() const { return place_ + (fileRoot_ ? ": " : ".") + key_; }
  bool Fail(const std::string& why) const;
  // A fault in its i-th item: "<place>[i]: why".
  bool FailItem(size_t i, const std::string& why) const;

  bool Flag(bool& out) const;                            // "expected true or false"
  bool Number(double lo, double hi, double& out) const;  // "expected a number", "must be from lo to hi"
  bool Text(std::string& out, const char* why) const;    // a text that is not empty
  // A list of texts: `count` of them (0: one or more), each a text that is not empty unless
  // `emptyOk`; `listWhy` when the list is wrong, `itemWhy` at an item.
  bool Texts(std::vector<std::string>& out, size_t count, bool emptyOk, const char* listWhy, const char* itemWhy) const;
  // A list of colours (maybe empty).
  bool Colors(std::vector<Color>& out) const;

 private:
  const json& object_;
  std::string place_;
  bool fileRoot_;
  std::string& error_;
  std::string key_;
  const json* value_ = nullptr;
};

}  // namespace tc::settings
