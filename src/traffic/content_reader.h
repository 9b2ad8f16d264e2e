#pragma once
// Small readers for the traffic's content files (cities, traffic settings, vehicle templates).
// Each reader takes the JSON path of the value it reads and throws ContentError naming that path
// and the reason; the file loaders catch it and prefix the file name, so a bad file is refused as
// a whole with "file: path: reason". Nothing is thrown out of a loader.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/layers.h"
#include "platform/core/math.h"

namespace tc::content {

using nlohmann::json;

struct ContentError {
  std::string path;
  std::string reason;
};

[[noreturn]] void Fail(const std::string& path, const std::string& reason);
std::string Join(const std::string& path, const std::string& key);
std::string Index(const std::string& path, size_t i);
std::string Num(double v);

// Every object lists the fields it may hold; anything else is a typo and is refused.
void OnlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> allowed);
const json& Object(const json& v, const std::string& path);
const json& Array(const json& v, const std::string& path);
const json* Find(const json& obj, const char* key);
const json& Need(const json& obj, const std::string& path, const char* key);

float Float(const json& v, const std::string& path);  // finite, at most 1e9 in size
float FloatIn(const json& v, const std::string& path, float lo, float hi);
int64_t Integer(const json& v, const std::string& path);
int32_t Int32(const json& v, const std::string& path, int64_t lo, int64_t hi);
bool Bool(const json& v, const std::string& path);
std::string String(const json& v, const std::string& path);
Vector3 Vec3(const json& v, const std::string& path);
Color Rgb(const json& v, const std::string& path);  // [r, g, b] each 0..1
// A layer name that exists in the table.
std::string Layer(const json& v, const std::string& path, const LayerTable& layers);
// A list of layer names, as a mask.
LayerMask Mask(const json& v, const std::string& path, const LayerTable& layers);

float OptFloat(const json& obj, const std::string& path, const char* key, float def);
std::string OptString(const json& obj, const std::string& path, const char* key);
bool OptBool(const json& obj, const std::string& path, const char* key, bool def = false);

// The file's "format" and "version" fields.
void Header(const json& root, const char* format, int version);

// Parses a content file's text strictly: false with the place and the reason when it is not JSON
// ("not valid JSON at line 3, column 14: ..."), or when an object holds a key twice (the JSON
// path of the second one, "roads[2].name: duplicated key"), which a lenient reader would let the
// last one win silently.
bool ParseText(const std::string& text, json& out, std::string& error);

// Reads a whole file into `text`; false with "path: cannot open the file".
bool ReadFile(const std::string& path, std::string& text, std::string& error);

// The *.json files of a folder, sorted by name (the order content is read in). False when the
// folder cannot be read; a missing folder is read as empty only when `missingIsEmpty`.
bool JsonFiles(const std::string& dir, std::vector<std::string>& files, bool missingIsEmpty = false);

}  // namespace tc::content
