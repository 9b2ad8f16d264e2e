/*
 * Turns the JSON text of a script into a time-ordered list of typed actions, or into one message
 * naming the first fault. LoadScript reads a file and hands its text to ParseScriptText, which
 * hands the parsed JSON to ParseScript; that checks entry by entry against a table of action
 * forms, then reads the values by kind. The caller's script is replaced only after the last entry
 * has passed, so a failed load leaves it as it was.
 */
#include "app/script.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/adsdk/ad_network.h"

namespace tc::app {
namespace {

using nlohmann::json;

// The fields an action may carry besides "at" and "action". ParseEntry refuses a field outside
// both sets and an entry lacking a required one, so its cases read required fields without a
// contains() test; a field moved to optional needs that test there.
struct ActionForm {
  const char* name;
  ScriptActionKind kind;
  std::set<std::string> required;
  std::set<std::string> optional;
};

// Built on the first call and shared from then on, so iterators from separate calls belong to one
// vector. A new action needs a row here, a case in ParseEntry and its name in the hand-written
// unknown-action message.
const std::vector<ActionForm>& ActionForms() {
  static const std::vector<ActionForm> forms{
      {"call", ScriptActionKind::Call, {"object", "operation"}, {"component", "arg"}},
      {"key", ScriptActionKind::Key, {"key"}, {}},
      {"hold", ScriptActionKind::Hold, {"key", "seconds"}, {}},
      {"axis", ScriptActionKind::Axis, {"axis", "value"}, {}},
      {"button", ScriptActionKind::Button, {"button", "seconds"}, {}},
      {"snapshot", ScriptActionKind::Snapshot, {}, {"label"}},
      {"background", ScriptActionKind::Background, {}, {}},
      {"foreground", ScriptActionKind::Foreground, {}, {}},
      {"clock", ScriptActionKind::Clock, {}, {"hours", "minutes", "seconds"}},
      {"network", ScriptActionKind::Network, {"reachable"}, {}},
      {"ads", ScriptActionKind::Ads, {"format"},
       {"fill", "latency", "offline", "failToShow", "viewer", "watchSeconds", "closeDelay"}},
      {"adclose", ScriptActionKind::AdClose, {}, {}},
  };
  return forms;
}

// Walks the key codes as consecutive numbers from 1 up to Count, which is the end marker and not a
// key.
std::string KnownKeys() {
  std::string s;
  for (int k = 1; k < static_cast<int>(KeyCode::Count); ++k) {
    if (!s.empty()) s += ", ";
    s += KeyName(static_cast<KeyCode>(k));
  }
  return s;
}

// Collects the first fault with its place.
class Checker {
 public:
  Checker(std::string_view source, size_t entry) : source_(source), entry_(entry) {}
  // Returns false in every case, so a check can report and leave in one statement. Source
  // "a.json", entry 3 and field "key" give "a.json: [3].key: " and the reason; an empty field, for
  // a fault of the whole entry, gives "a.json: [3]: ".
  bool Fail(const std::string& field, const std::string& why, std::string& error) const {
    error = std::string(source_) + ": [" + std::to_string(entry_) + "]" + (field.empty() ? "" : "." + field) + ": " + why;
    return false;
  }

 private:
  std::string_view source_;
  size_t entry_;
};

// The field must exist, since at() throws when it is missing. out has already been overwritten
// when an empty text is refused.
bool NonEmptyString(const json& e, const char* field, std::string& out, const Checker& c, std::string& error) {
  const json& v = e.at(field);
  if (!v.is_string()) return c.Fail(field, "expected a text", error);
  out = v.get<std::string>();
  if (out.empty()) return c.Fail(field, "must not be empty", error);
  return true;
}

bool PositiveSeconds(const json& e, const char* field, double& out, const Checker& c, std::string& error) {
  const json& v = e.at(field);
  if (!v.is_number()) return c.Fail(field, "expected a number of seconds", error);
  out = v.get<double>();
  // NaN is not <= 0 and infinity is above 0, so the range test alone would let both through; a
  // json value built in code can hold them.
  if (!std::isfinite(out) || out <= 0) return c.Fail(field, "must be above 0", error);
  return true;
}

// Works in stages: time, action name, field names, then the values of that action, each relying on
// the ones before. The action passed in must be fresh, because clock adds to its seconds and
// snapshot tests its name.
bool ParseEntry(const json& e, size_t index, std::string_view source, ScriptAction& a, std::string& error) {
  Checker c(source, index);
  if (!e.is_object()) return c.Fail("", "expected an object with \"at\" and \"action\"", error);
  if (!e.contains("at")) return c.Fail("at", "missing", error);
  if (!e["at"].is_number()) return c.Fail("at", "expected a number of seconds", error);
  a.at = e["at"].get<double>();
  if (!std::isfinite(a.at) || a.at < 0) return c.Fail("at", "must be 0 or more", error);
  if (!e.contains("action")) return c.Fail("action", "missing", error);
  if (!e["action"].is_string()) return c.Fail("action", "expected a text", error);
  const std::string action = e["action"].get<std::string>();
  auto form = std::find_if(ActionForms().begin(), ActionForms().end(), [&](const ActionForm& s) { return action == s.name; });
  if (form == ActionForms().end())
    return c.Fail("action", "unknown action \"" + action +
                                "\" (call, key, hold, axis, button, snapshot, background, foreground, clock, network, "
                                "ads, adclose)",
                  error);
  a.kind = form->kind;
  a.entry = static_cast<int>(index);
  for (auto& [field, value] : e.items()) {
    (void)value;
    // A misspelt optional field, such as "lable" on a snapshot, is reported here instead of being
    // silently ignored.
    if (field != "at" && field != "action" && !form->required.count(field) && !form->optional.count(field))
      return c.Fail(field, "not a field of \"" + action + "\"", error);
  }
  for (const std::string& field : form->required)
    if (!e.contains(field)) return c.Fail(field, "missing", error);

  switch (a.kind) {
    case ScriptActionKind::Call: {
      if (!NonEmptyString(e, "object", a.object, c, error) || !NonEmptyString(e, "operation", a.operation, c, error))
        return false;
      if (e.contains("component") && !NonEmptyString(e, "component", a.component, c, error)) return false;
      if (e.contains("arg")) {
        const json& v = e["arg"];
        if (v.is_boolean()) {
          a.arg = OpArg(v.get<bool>());
        } else if (v.is_number_integer()) {
          // The parser stores non-negative whole numbers as unsigned, and a huge one read as
          // signed could turn negative and pass, so each storage kind is compared in its own type.
          // 2147483647 passes; 2147483648 and -2147483649 are refused.
          if (v.is_number_unsigned() ? v.get<uint64_t>() > INT_MAX
                                     : (v.get<int64_t>() > INT_MAX || v.get<int64_t>() < INT_MIN))
            return c.Fail("arg", "whole number out of range", error);
          a.arg = OpArg(static_cast<int>(v.get<int64_t>()));
        } else if (v.is_number_float()) {
          // A number written with a point lands here even when it is whole: 1.0 is passed as a
          // float, 1 as an int.
          a.arg = OpArg(v.get<float>());
        } else if (v.is_string()) {
          a.arg = OpArg(v.get<std::string>());
        } else {
          return c.Fail("arg", "expected a whole number, a number, true/false or a text", error);
        }
      }
      return true;
    }
    case ScriptActionKind::Key:
    case ScriptActionKind::Hold: {
      std::string name;
      if (!NonEmptyString(e, "key", name, c, error)) return false;
      a.key = KeyFromName(name);
      if (a.key == KeyCode::None) return c.Fail("key", "unknown key \"" + name + "\" (" + KnownKeys() + ")", error);
      return a.kind == ScriptActionKind::Key || PositiveSeconds(e, "seconds", a.seconds, c, error);
    }
    case ScriptActionKind::Axis: {
      if (!NonEmptyString(e, "axis", a.name, c, error)) return false;
      const json& v = e["value"];
      if (!v.is_number()) return c.Fail("value", "expected a number from -1 to 1", error);
      double d = v.get<double>();
      // The negated form also refuses NaN, which fails both comparisons. The test comes before the
      // narrowing because 1.00000001 would round to 1.0f and pass.
      if (!(d >= -1.0 && d <= 1.0)) return c.Fail("value", "expected a number from -1 to 1", error);
      a.value = static_cast<float>(d);
      return true;
    }
    case ScriptActionKind::Button:
      return NonEmptyString(e, "button", a.name, c, error) && PositiveSeconds(e, "seconds", a.seconds, c, error);
    case ScriptActionKind::Snapshot:
      if (e.contains("label")) {
        if (!e["label"].is_string()) return c.Fail("label", "expected a text", error);
        a.name = e["label"].get<std::string>();
      }
      // The index is the place in the file, so the third entry becomes "snapshot 2" wherever the
      // sorting moves it.
      if (a.name.empty()) a.name = "snapshot " + std::to_string(index);
      return true;
    case ScriptActionKind::Background:
    case ScriptActionKind::Foreground:
    case ScriptActionKind::AdClose:
      return true;
    case ScriptActionKind::Clock: {
      // The units given add up: 1 hour and 30 minutes make 3600 + 1800 = 5400 seconds. Zero is
      // accepted, but one unit must be named.
      const std::pair<const char*, double> units[] = {{"hours", 3600}, {"minutes", 60}, {"seconds", 1}};
      bool any = false;
      for (const auto& [field, scale] : units) {
        if (!e.contains(field)) continue;
        const json& v = e[field];
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0)
          return c.Fail(field, "expected a number of 0 or more", error);
        a.seconds += v.get<double>() * scale;
        any = true;
      }
      if (!any) return c.Fail("", "a clock action names hours, minutes or seconds", error);
      return true;
    }
    case ScriptActionKind::Network:
      if (!e["reachable"].is_boolean()) return c.Fail("reachable", "expected true or false", error);
      a.flag = e["reachable"].get<bool>();
      return true;
    case ScriptActionKind::Ads: {
      adsdk::AdFormat f;
      if (!e["format"].is_string() || !adsdk::FormatFromName(e["format"].get<std::string>(), f))
        return c.Fail("format", "expected banner, interstitial, rewarded, rewardedInterstitial or appOpen", error);
      json fields = e;
      fields.erase("at");
      fields.erase("action");
      fields.erase("format");
      // A trial run on throwaway settings, so that a bad value is refused at load time; the player
      // applies the same fields later without looking at the error.
      adsdk::FormatSettings probe;
      std::string why;
      if (!adsdk::ApplyFormatSettings(fields, "", probe, why)) {
        // why is ".field: reason"
        const size_t colon = why.find(": ");
        // For ".fill: reason" colon is 5, so the two pieces are "fill" and "reason".
        return c.Fail(why.substr(1, colon - 1), why.substr(colon + 2), error);
      }
      a.name = e["format"].get<std::string>();
      a.settings = fields;
      return true;
    }
  }
  return true;
}

}  // namespace

bool ParseScript(const json& j, std::string_view source, Script& out, std::string& error) {
  if (!j.is_array()) {
    error = std::string(source) + ": expected a list of timed actions";
    return false;
  }
  Script s;
  for (size_t i = 0; i < j.size(); ++i) {
    ScriptAction a;
    if (!ParseEntry(j[i], i, source, a, error)) return false;
    s.actions.push_back(std::move(a));
  }
  // The player walks the list once and stops at the first action not yet due, so the order is
  // essential. Times 2, 1, 1 come out as the second, third and first entry.
  std::stable_sort(s.actions.begin(), s.actions.end(),
                   [](const ScriptAction& a, const ScriptAction& b) { return a.at < b.at; });
  out = std::move(s);
  return true;
}

bool ParseScriptText(std::string_view text, std::string_view source, Script& out, std::string& error) {
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) {
    // Parse again with exceptions on, only to name the place of the fault.
    try {
      [[maybe_unused]] json probe = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
      error = std::string(source) + ": not valid JSON (byte " + std::to_string(e.byte) + ")";
      return false;
    } catch (const json::exception&) {
      // The parser's other refusal: a number beyond what a double holds.
      error = std::string(source) + ": not valid JSON (a number too large)";
      return false;
    }
    error = std::string(source) + ": not valid JSON";
    return false;
  }
  return ParseScript(j, source, out, error);
}

bool LoadScript(const std::string& path, Script& out, std::string& error) {
  // Binary mode keeps the bytes unchanged, so the byte number in a fault fits the file itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the script";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScriptText(text.str(), path, out, error);
}

}  // namespace tc::app
