/*
 * Checks and converts JSON values for the content loaders. The value readers test the kind of a
 * value first, then its range, and stop at the first fault by throwing through Fail; callers
 * extend the path with Join and Index as they go deeper, so the error points at the exact value.
 * ReadFile, ParseText and JsonFiles come before any value exists and report by returning false
 * instead. ParseText also hangs a tracker on the parser, because a finished JSON object no longer
 * shows that a key was given twice.
 */
#include "traffic/content_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace tc::content {

// ContentError does not derive from std::exception, so a handler for that type will not catch it.
void Fail(const std::string& path, const std::string& reason) { throw ContentError{path, reason}; }
// The empty path stands for the root, so a top-level key reads "name" and not ".name".
std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string Index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// A stream prints up to six significant digits without trailing zeros, so a limit reads "0.5"
// where std::to_string would give "0.500000".
std::string Num(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// Expects a value already known to be an object, since `it.key()` is valid for object iterators
// only.
void OnlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> allowed) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : allowed) known = known || it.key() == k;
    if (!known) Fail(Join(path, it.key()), "unknown field");
  }
}

const json& Object(const json& v, const std::string& path) {
  if (!v.is_object()) Fail(path, "expected an object");
  return v;
}

const json& Array(const json& v, const std::string& path) {
  if (!v.is_array()) Fail(path, "expected an array");
  return v;
}

// Null means the key is absent. A key present with the JSON value null still gives a pointer, so
// the optional readers refuse it instead of using their default.
const json* Find(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const json& Need(const json& obj, const std::string& path, const char* key) {
  const json* v = Find(obj, key);
  if (!v) Fail(Join(path, key), "missing");
  return *v;
}

float Float(const json& v, const std::string& path) {
  if (!v.is_number()) Fail(path, "expected a number");
  double d = v.get<double>();
  // The range is checked in double, before narrowing to float. NaN needs the isfinite test, as
  // comparing it with 1e9 is false.
  if (!std::isfinite(d) || std::fabs(d) > 1e9) Fail(path, "number out of range");
  return static_cast<float>(d);
}

// Both bounds are inclusive and are compared after narrowing: 1.00000001 reads as 1 and passes an
// upper limit of 1.
float FloatIn(const json& v, const std::string& path, float lo, float hi) {
  float f = Float(v, path);
  if (f < lo || f > hi) Fail(path, "expected a number from " + Num(lo) + " to " + Num(hi));
  return f;
}

int64_t Integer(const json& v, const std::string& path) {
  // A number written as 3.0 is refused too, because the parser stores it as floating point.
  if (!v.is_number_integer()) Fail(path, "expected an integer");
  // Every whole number of these files is a count, an index or a version: one beyond 32 bits is
  // a mistake, never one to wrap into range (2^64 - 1 read as -1 would be "no intersection").
  if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX)
                             : (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX))
    Fail(path, "integer beyond 32 bits");
  return v.get<int64_t>();
}

// The cast cannot lose anything, even with `lo` and `hi` wider than 32 bits, because Integer has
// already refused larger values.
int32_t Int32(const json& v, const std::string& path, int64_t lo, int64_t hi) {
  int64_t i = Integer(v, path);
  if (i < lo || i > hi) Fail(path, "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int32_t>(i);
}

bool Bool(const json& v, const std::string& path) {
  if (!v.is_boolean()) Fail(path, "expected true or false");
  return v.get<bool>();
}

std::string String(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, "expected a string");
  return v.get<std::string>();
}

Vector3 Vec3(const json& v, const std::string& path) {
  if (!v.is_array() || v.size() != 3) Fail(path, "expected an array of 3 numbers");
  return {Float(v[0], Index(path, 0)), Float(v[1], Index(path, 1)), Float(v[2], Index(path, 2))};
}

Color Rgb(const json& v, const std::string& path) {
  if (!v.is_array() || v.size() != 3) Fail(path, "expected a colour [r, g, b]");
  return {FloatIn(v[0], Index(path, 0), 0, 1), FloatIn(v[1], Index(path, 1), 0, 1), FloatIn(v[2], Index(path, 2), 0, 1)};
}

std::string Layer(const json& v, const std::string& path, const LayerTable& layers) {
  std::string name = String(v, path);
  // The empty name is refused before the table is asked, so its answer for one does not matter.
  if (name.empty() || layers.NameToLayer(name) < 0) Fail(path, "no layer named \"" + name + "\"");
  return name;
}

LayerMask Mask(const json& v, const std::string& path, const LayerTable& layers) {
  Array(v, path);
  LayerMask mask = 0;
  // Layer throws on an unknown name, so MaskOf never receives a negative number. Repeated names
  // set the same bit again, and an empty list gives 0.
  for (size_t i = 0; i < v.size(); ++i) mask |= MaskOf(layers.NameToLayer(Layer(v[i], Index(path, i), layers)));
  return mask;
}

float OptFloat(const json& obj, const std::string& path, const char* key, float def) {
  const json* v = Find(obj, key);
  return v ? Float(*v, Join(path, key)) : def;
}

std::string OptString(const json& obj, const std::string& path, const char* key) {
  const json* v = Find(obj, key);
  return v ? String(*v, Join(path, key)) : std::string();
}

bool OptBool(const json& obj, const std::string& path, const char* key, bool def) {
  const json* v = Find(obj, key);
  return v ? Bool(*v, Join(path, key)) : def;
}

void Header(const json& root, const char* format, int version) {
  // The format is checked first, so a file of another kind is reported as such and not as a wrong
  // version. The version must match exactly; older ones are refused as well.
  if (String(Need(root, "", "format"), "format") != format)
    Fail("format", std::string("expected \"") + format + "\"");
  int64_t v = Integer(Need(root, "", "version"), "version");
  if (v != version)
    Fail("version", "format version " + std::to_string(v) + " is not supported (this game reads " +
                        std::to_string(version) + ")");
}

namespace {

// Follows the parser through the text to know the JSON path of every key and the keys each open
// object has had so far.
class KeyTracker {
 public:
  struct Duplicate {
    std::string path;
  };

  // Called by the parser for each event. Returning true keeps every value, so tracking does not
  // alter the result.
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_.push_back({false, 0, {}, {}}); break;
      case json::parse_event_t::array_start: open_.push_back({true, 0, {}, {}}); break;
      case json::parse_event_t::key: {
        Frame& top = open_.back();
        top.key = parsed.get<std::string>();
        // The key is stored in the frame before this test because Path reads it from there. Each
        // open object has its own set, so the same key in two objects is no duplicate.
        if (!top.keys.insert(top.key).second) throw Duplicate{Path()};
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The frame is popped first so that Advance counts the closed container in the array
        // around it: when roads[0] closes, the index becomes 1 for the next road.
        open_.pop_back();
        Advance();
        break;
      case json::parse_event_t::value: Advance(); break;
    }
    return true;
  }

 private:
  struct Frame {
    bool array;
    size_t index;
    std::string key;
    std::set<std::string> keys;
  };
  void Advance() {
    if (!open_.empty() && open_.back().array) ++open_.back().index;
  }
  std::string Path() const {
    std::string p;
    // Builds from the outermost frame inwards: key "roads", index 2, key "name" give "roads",
    // "roads[2]", "roads[2].name".
    for (const Frame& f : open_) p = f.array ? Index(p, f.index) : Join(p, f.key);
    return p;
  }
  std::vector<Frame> open_;
};

}  // namespace

bool ParseText(const std::string& text, json& out, std::string& error) {
  KeyTracker tracker;
  try {
    // std::ref hands over this tracker instead of a copy; the final `true` makes the parser throw,
    // which the handlers below rely on.
    out = json::parse(text, std::ref(tracker), true);
    return true;
  } catch (const KeyTracker::Duplicate& d) {
    error = d.path + ": duplicated key";
  } catch (const json::parse_error& e) {
    // The place from the byte the parser stopped at; the reason from the parser's own words.
    const size_t stop = std::min(e.byte > 0 ? e.byte - 1 : 0, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < stop; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string why = e.what();
    // The library puts its own error tag and position before the first ": ", so the text after it
    // is the bare reason.
    if (const size_t at = why.find(": "); at != std::string::npos) why = why.substr(at + 2);
    error = "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why;
  } catch (const json::exception& e) {
    // Reached by library errors other than parse errors, such as a number too large for a double,
    // so no position is given. It must follow the parse_error handler, whose type derives from
    // this one.
    error = std::string("not valid JSON: ") + e.what();
  }
  // After a failure the caller holds a null value, not whatever `out` held before.
  out = json();
  return false;
}

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the file";
    return false;
  }
  std::ostringstream s;
  // For an empty file this sets the fail bit on `s`, but `s.str()` still gives an empty text and
  // the read counts as a success.
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool JsonFiles(const std::string& dir, std::vector<std::string>& files, bool missingIsEmpty) {
  files.clear();
  std::error_code ec;
  if (missingIsEmpty && !std::filesystem::exists(dir, ec)) return true;
  // If the folder cannot be opened, `ec` is set and the loop has nothing to visit, so the last
  // line returns false. Subfolders are not entered, and the extension match is case-sensitive.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path().string());
  // Directory iteration has no specified order; sorting the paths makes it repeatable.
  std::sort(files.begin(), files.end());
  return !ec;
}

}  // namespace tc::content
