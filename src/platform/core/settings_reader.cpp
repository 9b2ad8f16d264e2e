// Reading small settings files: the file, and the field checks they share.
#include "platform/core/settings_reader.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace tc::settings {

bool ReadTextFile(const std::string& path, std::string& text, std::string& error) {
  // Binary mode keeps the bytes as the file has them, without line-end translation on Windows.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

namespace {
// The file's JSON, discarded when it is not valid; false when the file cannot be read.
bool ReadParsed(const std::string& path, json& out, std::string& error) {
  std::string text;
  if (!ReadTextFile(path, text, error)) return false;
  // The last argument turns exceptions off: bad text, an empty file included, gives a discarded
  // value that the callers test for.
  out = json::parse(text, nullptr, false);
  return true;
}
}  // namespace

bool ReadJsonFile(const std::string& path, json& out, std::string& error) {
  // Parsed into a local value so that out keeps its old contents on failure.
  json j;
  if (!ReadParsed(path, j, error)) return false;
  if (j.is_discarded()) {
    error = path + ": not valid JSON";
    return false;
  }
  out = std::move(j);
  return true;
}

bool ReadJsonObject(const std::string& path, json& out, std::string& error) {
  json j;
  if (!ReadParsed(path, j, error)) return false;
  if (j.is_discarded() || !j.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  out = std::move(j);
  return true;
}

bool IsFloat(const json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // The comparison is made in double: 1e39 is finite there but above the largest float, about
  // 3.4e38, so it is refused.
  return std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max();
}

bool ReadColor(const json& v, Color& out) {
  if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return false;
  // Opaque white to start with, so a colour of three numbers keeps alpha 1.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < v.size(); ++i) {
    if (!IsFloat(v[i])) return false;
    c[i] = v[i].get<float>();
    if (!(c[i] >= 0 && c[i] <= 1)) return false;
  }
  out = {c[0], c[1], c[2], c[3]};
  return true;
}

std::string Num(double v) {
  std::ostringstream s;
  // Default stream formatting keeps six significant digits and drops trailing zeros.
  s << v;
  return s.str();
}

bool Fields::Fail(const std::string& why) const {
  // error_ is a reference to the caller's string, which is why a const method can write it.
  // Returning false lets a check report and leave in one statement.
  error_ = Place() + ": " + why;
  return false;
}

bool Fields::FailItem(size_t i, const std::string& why) const {
  // Items count from zero, so the third one shows as [2].
  error_ = Place() + "[" + std::to_string(i) + "]: " + why;
  return false;
}

bool Fields::Flag(bool& out) const {
  if (!value_->is_boolean()) return Fail("expected true or false");
  out = value_->get<bool>();
  return true;
}

bool Fields::Number(double lo, double hi, double& out) const {
  if (!value_->is_number()) return Fail("expected a number");
  const double d = value_->get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) return Fail("must be from " + Num(lo) + " to " + Num(hi));
  out = d;
  return true;
}

bool Fields::Text(std::string& out, const char* why) const {
  if (!value_->is_string() || value_->get<std::string>().empty()) return Fail(why);
  out = value_->get<std::string>();
  return true;
}

bool Fields::Texts(std::vector<std::string>& out, size_t count, bool emptyOk, const char* listWhy,
                   const char* itemWhy) const {
  const json& v = *value_;
  // An empty list is refused even when count is 0; with count 3, lists of two or four texts fail
  // as well.
  if (!v.is_array() || v.empty() || (count > 0 && v.size() != count)) return Fail(listWhy);
  std::vector<std::string> texts;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_string() || (!emptyOk && v[i].get<std::string>().empty())) return FailItem(i, itemWhy);
    texts.push_back(v[i].get<std::string>());
  }
  out = std::move(texts);
  return true;
}

bool Fields::Colors(std::vector<Color>& out) const {
  const json& v = *value_;
  if (!v.is_array()) return Fail("expected a list of colours");
  // Unlike Texts, an empty list passes here. The items are collected aside, so a bad one leaves
  // out unchanged.
  std::vector<Color> colors;
  for (size_t i = 0; i < v.size(); ++i) {
    Color c;
    if (!ReadColor(v[i], c)) return FailItem(i, "expected three or four numbers from 0 to 1");
    colors.push_back(c);
  }
  out = std::move(colors);
  return true;
}

}  // namespace tc::settings
