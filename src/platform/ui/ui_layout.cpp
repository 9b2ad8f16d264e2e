// Layout files: reading and validating one into a UILayout, and building its widget tree.
// A widget's keys are merged from its style chain first (the widget's own keys win, and a
// placement of its own replaces the style's placement whole), each key remembering where it was
// written so that an error points at the line the author has to change.
#include "platform/ui/ui_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/core/log.h"
#include "platform/ui/ui_rect.h"

namespace tc {
namespace {

using nlohmann::json;

// A key of a widget after merging: its value and the JSON path it was written at.
struct Field {
  // Points into the parsed JSON, which must therefore outlive every Field.
  const json* value = nullptr;
  // For a key taken from a style this is the style's path, such as styles.big.size, not the
  // widget's.
  std::string path;
};
using Fields = std::map<std::string, Field>;

// These sets decide which keys are accepted. A new key must go into one of them and also be read
// by LayoutReader, or files could set it without any effect or error.
const std::set<std::string_view> kCommonKeys = {"name", "type", "style", "children", "stretch", "anchor", "offset",
                                                "size", "anchorMin", "anchorMax", "pivot", "anchoredPosition",
                                                "sizeDelta", "shown", "color", "raycast"};
const std::set<std::string_view> kTextKeys = {"text", "fontSize", "align", "bold", "textColor"};
const std::set<std::string_view> kImageKeys = {"fill", "fillMethod"};
const std::set<std::string_view> kButtonKeys = {"operation", "arg", "object", "component", "holdInput",
                                                "interactable", "navigable"};
const std::set<std::string_view> kPlaceKeys = {"anchor", "offset", "size"};
const std::set<std::string_view> kFullPlaceKeys = {"anchorMin", "anchorMax", "pivot", "anchoredPosition", "sizeDelta"};

bool IsPlacementKey(std::string_view k) { return k == "stretch" || kPlaceKeys.count(k) || kFullPlaceKeys.count(k); }
const std::map<std::string, UIWidgetType> kTypes = {{"panel", UIWidgetType::Panel},
                                                    {"text", UIWidgetType::Text},
                                                    {"image", UIWidgetType::Image},
                                                    {"rawimage", UIWidgetType::RawImage},
                                                    {"button", UIWidgetType::Button}};
const char* const kTypeChoices = "panel, text, image, rawimage or button";

// 0: stretch; 1: anchor, offset and size; 2: the full UIRect fields.
int PlacementKind(std::string_view k) { return k == "stretch" ? 0 : kPlaceKeys.count(k) ? 1 : 2; }
// Indexed by PlacementKind, so the order must follow its numbers. PlacementKind makes sense only
// for keys that pass IsPlacementKey: color, for one, would also give 2.
const char* const kPlacementNames[] = {"stretch", "anchor, offset and size",
                                       "anchorMin, anchorMax, pivot, anchoredPosition and sizeDelta"};

bool IsKnownKey(std::string_view k) {
  return kCommonKeys.count(k) || kTextKeys.count(k) || kImageKeys.count(k) || kButtonKeys.count(k);
}

// The article belongs to the name because it opens a message, as in "a panel has no fontSize".
const char* KindName(UIWidgetType t) {
  switch (t) {
    case UIWidgetType::Panel: return "a panel";
    case UIWidgetType::Text: return "a text";
    case UIWidgetType::Image: return "an image";
    case UIWidgetType::RawImage: return "a raw image";
    case UIWidgetType::Button: return "a button";
  }
  return "?";
}

// Gives widgets[0].name for widgets[0] and name, and the bare key at the root.
std::string Join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Reads styles and widgets out of parsed JSON into UIWidgetDesc values. Bad input is recorded
// through Fail, and callers test Failed before they go deeper. The reader keeps a bare pointer to
// the styles, null when the file has none, so the JSON must outlive it.
class LayoutReader {
 public:
  LayoutReader(std::string source, const json* styles) : source_(std::move(source)), styles_(styles) {}

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  std::vector<std::string>& Warnings() { return warnings_; }

  // Only the first error is kept, so steps that still run after a failure cannot hide its cause.
  // The message is never empty, which Failed relies on. A typical one reads "menu.json:
  // widgets[2].size: expected two numbers".
  void Fail(const std::string& path, const std::string& reason) {
    if (error_.empty()) error_ = source_ + ": " + (path.empty() ? std::string("(root)") : path) + ": " + reason;
  }

  // Every style is checked for unknown keys and broken references, used or not.
  void CheckStyles() {
    if (!styles_) return;
    for (auto it = styles_->begin(); it != styles_->end() && !Failed(); ++it) {
      std::string path = Join("styles", it.key());
      if (!it->is_object()) {
        Fail(path, "expected an object");
        return;
      }
      for (auto k = it->begin(); k != it->end(); ++k) {
        // Widget takes the name and the children from the widget's own object, so in a style they
        // would have no effect; they are refused instead.
        if (k.key() == "name" || k.key() == "children") Fail(Join(path, k.key()), "a style cannot set " + k.key());
        else if (!IsKnownKey(k.key())) Fail(Join(path, k.key()), "unknown key");
      }
      Fields merged;
      std::vector<std::string> chain;
      // Each style is resolved from an empty chain, so a loop or a missing base shows up even if
      // no widget uses the style.
      StyleFields(it.key(), path, chain, merged);
      // The values land in a throwaway widget; only the errors they raise matter.
      UIWidgetDesc scratch;
      if (auto t = merged.find("type"); t != merged.end() && !Failed()) Enum(t->second, kTypes, kTypeChoices, scratch.type);
      if (!Failed()) Values(merged, path, scratch, true);
    }
  }

  // Appends one entry per list element and stops after the first failure. Widget calls this again
  // for its children, which is how paths such as widgets[0].children[2] come about.
  void Widgets(const json& list, const std::string& path, std::vector<UIWidgetDesc>& out) {
    if (!list.is_array()) {
      Fail(path, "expected a list of widgets");
      return;
    }
    for (size_t i = 0; i < list.size() && !Failed(); ++i) {
      UIWidgetDesc w;
      Widget(list[i], path + "[" + std::to_string(i) + "]", w);
      out.push_back(std::move(w));
    }
  }

 private:
  // Overlays the keys of `obj` (written at `path`) on `fields`. A placement of another kind in
  // `obj` replaces the inherited one: a style's size must not turn the widget's stretch into a
  // conflict, while a style's size and the widget's anchor make one placement.
  static void Overlay(Fields& fields, const json& obj, const std::string& path) {
    // If obj has no placement key, kinds stays empty and the inherited placement survives whole.
    // If obj itself mixes two kinds, both are kept, so that Placement can report the conflict.
    std::set<int> kinds;
    for (auto k = obj.begin(); k != obj.end(); ++k)
      if (IsPlacementKey(k.key())) kinds.insert(PlacementKind(k.key()));
    for (auto f = fields.begin(); f != fields.end();)
      f = IsPlacementKey(f->first) && !kinds.empty() && !kinds.count(PlacementKind(f->first)) ? fields.erase(f)
                                                                                              : std::next(f);
    for (auto k = obj.begin(); k != obj.end(); ++k)
      if (k.key() != "style") fields[k.key()] = {&*k, Join(path, k.key())};
  }

  // The merged keys of a style and the styles it names; `where` is the path of the reference.
  void StyleFields(const std::string& name, const std::string& where, std::vector<std::string>& chain, Fields& out) {
    if (!styles_ || !styles_->contains(name)) {
      Fail(where, "unknown style " + name);
      return;
    }
    auto it = styles_->find(name);
    // chain holds the styles still being resolved, outermost first. When a names b and b names a,
    // the message ends in "a -> b -> a". Without this test the recursion would not end.
    if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
      std::string loop;
      for (auto& c : chain) loop += c + " -> ";
      Fail(where, "styles name each other in a loop: " + loop + name);
      return;
    }
    if (!it->is_object()) {
      Fail(Join("styles", name), "expected an object");
      return;
    }
    chain.push_back(name);
    std::string path = Join("styles", name);
    if (auto base = it->find("style"); base != it->end()) {
      if (!base->is_string()) {
        Fail(Join(path, "style"), "expected the name of a style");
        return;
      }
      StyleFields(base->get<std::string>(), Join(path, "style"), chain, out);
    }
    chain.pop_back();
    // The base was merged into out before this, so the keys of this style overwrite those of its
    // base.
    Overlay(out, *it, path);
  }

  void Widget(const json& obj, const std::string& path, UIWidgetDesc& w) {
    // Kept for messages given after reading, such as the warnings about a repeated name or a
    // button without a target.
    w.where = path;
    if (!obj.is_object()) {
      Fail(path, "expected an object");
      return;
    }
    for (auto k = obj.begin(); k != obj.end(); ++k)
      if (!IsKnownKey(k.key())) {
        Fail(Join(path, k.key()), "unknown key");
        return;
      }
    Fields f;
    if (auto s = obj.find("style"); s != obj.end()) {
      if (!s->is_string()) {
        Fail(Join(path, "style"), "expected the name of a style");
        return;
      }
      std::vector<std::string> chain;
      StyleFields(s->get<std::string>(), Join(path, "style"), chain, f);
      if (Failed()) return;
    }
    Overlay(f, obj, path);

    // Looked up in obj rather than in the merged fields, since a style cannot carry a name.
    auto name = obj.find("name");
    if (name == obj.end()) return Fail(Join(path, "name"), "missing");
    if (!name->is_string() || name->get<std::string>().empty())
      return Fail(Join(path, "name"), "expected a non-empty string");
    w.name = name->get<std::string>();

    // The type may come from the style, so it is read after the merge, and it must be known before
    // the other keys can be judged.
    auto type = f.find("type");
    if (type == f.end()) return Fail(Join(path, "type"), "missing (give it here or in the style)");
    if (!Enum(type->second, kTypes, kTypeChoices, w.type)) return;

    // Keys that belong to other kinds of widget.
    for (auto& [key, field] : f) {
      // Inherited keys are judged too: a panel that uses a style with fill is refused, and the
      // error points at the style's line. A button takes the text keys for its label, but not the
      // image keys.
      bool fits = kCommonKeys.count(key) || (kTextKeys.count(key) && (w.type == UIWidgetType::Text || w.type == UIWidgetType::Button)) ||
                  (kImageKeys.count(key) && w.type == UIWidgetType::Image) ||
                  (kButtonKeys.count(key) && w.type == UIWidgetType::Button);
      // color is a common key, so fits alone would let it through for a text.
      if (key == "color" && w.type == UIWidgetType::Text) {
        return Fail(field.path, "a text has no background colour (textColor sets the text's)");
      }
      if (!fits) return Fail(field.path, std::string(KindName(w.type)) + " has no " + key);
    }

    Values(f, path, w, false);
    if (Failed()) return;
    if (auto c = obj.find("children"); c != obj.end()) Widgets(*c, Join(path, "children"), w.children);
  }

  // Reads the merged keys into `w`. A style alone is checked as far as it can be without knowing
  // the widget: the requirements between keys wait for the widgets that use it.
  void Values(const Fields& f, const std::string& path, UIWidgetDesc& w, bool style) {
    // Any failure in here is left for the caller to find with Failed; the remaining keys are still
    // read, which does no harm because the first error stays.
    Placement(f, path, w, style);
    Bool(f, "shown", w.shown);
    // hasColor and hasRaycast record that the file gave a value. Without them BuildWidget leaves
    // the component's own setting alone.
    if (auto c = f.find("color"); c != f.end()) w.hasColor = Color(c->second, w.color);
    if (f.count("raycast")) w.hasRaycast = Bool(f, "raycast", w.raycast);

    if (auto t = f.find("text"); t != f.end()) String(t->second, w.text, true);
    if (auto t = f.find("fontSize"); t != f.end()) Number(t->second, 1, 1000, w.fontSize);
    if (auto t = f.find("align"); t != f.end()) {
      static const std::map<std::string, TextAlign> kAligns = {
          {"left", TextAlign::Left}, {"center", TextAlign::Center}, {"right", TextAlign::Right}};
      Enum(t->second, kAligns, "left, center or right", w.align);
    }
    Bool(f, "bold", w.bold);
    if (auto t = f.find("textColor"); t != f.end()) Color(t->second, w.textColor);

    if (auto t = f.find("fill"); t != f.end()) Number(t->second, 0, 1, w.fill);
    if (auto t = f.find("fillMethod"); t != f.end()) {
      static const std::map<std::string, FillMethod> kMethods = {
          {"horizontal", FillMethod::Horizontal}, {"vertical", FillMethod::Vertical}, {"radial", FillMethod::Radial}};
      Enum(t->second, kMethods, "horizontal, vertical or radial", w.fillMethod);
    }

    // operation and object must be read before the keys that depend on them, because the tests
    // below look at w and not at f. A component needs an object, and an object needs an operation.
    // A style may hold just an arg and leave the operation to the widget.
    if (auto t = f.find("operation"); t != f.end()) String(t->second, w.operation, false);
    if (auto t = f.find("arg"); t != f.end()) {
      if (w.operation.empty() && !style) Fail(t->second.path, "an argument needs an operation");
      Arg(t->second, w.arg);
    }
    if (auto t = f.find("object"); t != f.end()) {
      if (w.operation.empty() && !style) Fail(t->second.path, "a target object needs an operation");
      String(t->second, w.object, false);
    }
    if (auto t = f.find("component"); t != f.end()) {
      if (w.object.empty() && !style) Fail(t->second.path, "a component needs an object");
      String(t->second, w.component, false);
    }
    if (auto t = f.find("holdInput"); t != f.end()) String(t->second, w.holdInput, false);
    Bool(f, "interactable", w.interactable);
    Bool(f, "navigable", w.navigable);
  }

  void Placement(const Fields& f, const std::string& path, UIWidgetDesc& w, bool style) {
    // The three ways to place a widget; one at a time.
    int kind = -1;
    std::string firstPath;
    // Fields is sorted by key, so with both anchor and stretch present anchor comes first. The
    // error then sits at stretch and names the place where anchor was written.
    for (auto& [key, field] : f) {
      if (!IsPlacementKey(key)) continue;
      if (kind >= 0 && PlacementKind(key) != kind)
        return Fail(field.path, std::string("cannot be combined with ") + kPlacementNames[kind] + " (" + firstPath + ")");
      if (kind < 0) firstPath = field.path;
      kind = PlacementKind(key);
    }
    if (auto s = f.find("stretch"); s != f.end()) {
      float inset = 0;
      // The anchors span the parent and the inset comes off both sides, hence the factor of two:
      // an inset of 10 gives a sizeDelta of (-20, -20). A negative inset makes sizeDelta positive.
      if (Number(s->second, -10000, 10000, inset)) {
        w.anchorMin = {0, 0};
        w.anchorMax = {1, 1};
        w.pivot = {0.5f, 0.5f};
        w.anchoredPosition = {0, 0};
        w.sizeDelta = {-2 * inset, -2 * inset};
      }
      return;
    }
    bool place = false;
    // One key of the group is enough to choose this way of placing. The anchor defaults to the
    // centre and the offset to zero, but a widget has to give its size; a style may leave it out.
    for (auto k : kPlaceKeys) place = place || f.count(std::string(k));
    if (place) {
      Vector2 anchor{0.5f, 0.5f}, offset{0, 0}, size{0, 0};
      if (auto a = f.find("anchor"); a != f.end()) Vec2(a->second, 0, 1, anchor);
      if (auto o = f.find("offset"); o != f.end()) Vec2(o->second, -100000, 100000, offset);
      auto s = f.find("size");
      if (s == f.end() && !style) return Fail(Join(path, "size"), "missing (a widget placed by its anchor needs a size)");
      if (s != f.end()) Vec2(s->second, 0, 100000, size);
      // The anchor doubles as the pivot, so an anchor of (1, 0) ties that corner of the widget to
      // the same corner of its parent, and the offset moves it from there.
      w.anchorMin = w.anchorMax = w.pivot = anchor;
      w.anchoredPosition = offset;
      w.sizeDelta = size;
      return;
    }
    // Each field is optional here and keeps its UIWidgetDesc default when absent. A widget without
    // any placement key ends up here too and keeps all the defaults.
    if (auto a = f.find("anchorMin"); a != f.end()) Vec2(a->second, 0, 1, w.anchorMin);
    if (auto a = f.find("anchorMax"); a != f.end()) Vec2(a->second, 0, 1, w.anchorMax);
    if (auto a = f.find("pivot"); a != f.end()) Vec2(a->second, -100, 100, w.pivot);
    if (auto a = f.find("anchoredPosition"); a != f.end()) Vec2(a->second, -100000, 100000, w.anchoredPosition);
    if (auto a = f.find("sizeDelta"); a != f.end()) Vec2(a->second, -100000, 100000, w.sizeDelta);
  }

  static std::string Range(double lo, double hi, double v) {
    std::ostringstream s;
    s << "must lie between " << lo << " and " << hi << " (found " << v << ")";
    return s.str();
  }

  // Both limits are allowed values, and out is written only on success. The isfinite test is
  // needed because NaN compares false with both limits and would pass them.
  bool Number(const Field& f, double lo, double hi, float& out) {
    if (!f.value->is_number()) {
      Fail(f.path, "expected a number");
      return false;
    }
    double v = f.value->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) {
      Fail(f.path, Range(lo, hi, v));
      return false;
    }
    out = static_cast<float>(v);
    return true;
  }

  bool Vec2(const Field& f, double lo, double hi, Vector2& out) {
    const json& v = *f.value;
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
      Fail(f.path, "expected two numbers");
      return false;
    }
    float x = 0, y = 0;
    // Each half is checked under its own path, such as widgets[0].offset[1], and out changes only
    // when both pass.
    if (!Number({&v[0], f.path + "[0]"}, lo, hi, x) || !Number({&v[1], f.path + "[1]"}, lo, hi, y)) return false;
    out = {x, y};
    return true;
  }

  bool Color(const Field& f, tc::Color& out) {
    const json& v = *f.value;
    bool shape = v.is_array() && (v.size() == 3 || v.size() == 4);
    for (size_t i = 0; shape && i < v.size(); ++i) shape = v[i].is_number();
    if (!shape) {
      Fail(f.path, "expected a colour [r, g, b, a] of numbers from 0 to 1");
      return false;
    }
    // Alpha starts at 1, so [1, 0, 0] gives an opaque red. The shape test above limits the list to
    // four numbers, the length of c.
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < v.size(); ++i)
      if (!Number({&v[i], f.path + "[" + std::to_string(i) + "]"}, 0, 1, c[i])) return false;
    out = {c[0], c[1], c[2], c[3]};
    return true;
  }

  // Returns false both for a missing key and for a wrong value, but only the wrong value records
  // an error. In either case out keeps what it held, so defaults survive.
  bool Bool(const Fields& fields, const char* key, bool& out) {
    auto it = fields.find(key);
    if (it == fields.end()) return false;
    if (!it->second.value->is_boolean()) {
      Fail(it->second.path, "expected true or false");
      return false;
    }
    out = it->second.value->get<bool>();
    return true;
  }

  // With emptyOk false an empty string is an error, which lets later code read an empty operation,
  // object or holdInput as not given.
  void String(const Field& f, std::string& out, bool emptyOk) {
    if (!f.value->is_string() || (!emptyOk && f.value->get<std::string>().empty())) {
      Fail(f.path, emptyOk ? "expected a string" : "expected a non-empty string");
      return;
    }
    out = f.value->get<std::string>();
  }

  void Arg(const Field& f, OpArg& out) {
    const json& v = *f.value;
    // The way a number is written picks its type: 1 becomes an int and 1.0 a double. 3000000000
    // does not fit an int and is refused, while 3000000000.0 passes as a double.
    if (v.is_boolean()) out = OpArg(v.get<bool>());
    else if (v.is_number_integer() && v.get<long long>() >= INT32_MIN && v.get<long long>() <= INT32_MAX)
      out = OpArg(static_cast<int>(v.get<long long>()));
    else if (v.is_number_float() && std::isfinite(v.get<double>())) out = OpArg(v.get<double>());
    else if (v.is_string()) out = OpArg(v.get<std::string>());
    else Fail(f.path, "expected a whole number, a number, true/false or a string");
  }

  template <class T>
  bool Enum(const Field& f, const std::map<std::string, T>& names, const char* choices, T& out) {
    // A value that is not a string is treated like an unknown name. choices is only the wording of
    // the message, so it has to be kept in step with the keys of names.
    auto it = f.value->is_string() ? names.find(f.value->get<std::string>()) : names.end();
    if (it == names.end()) {
      Fail(f.path, std::string("expected one of ") + choices);
      return false;
    }
    out = it->second;
    return true;
  }

  std::string source_;
  const json* styles_;
  std::string error_;
  std::vector<std::string> warnings_;
};

// Visits a parent before its children and keeps the first place of each name, so every repeat is
// reported against that first one. Names are compared across the whole layout, not just among
// siblings.
void CollectNames(const std::vector<UIWidgetDesc>& list, std::map<std::string, std::string>& seen,
                  std::vector<std::string>& warnings, const std::string& source) {
  for (const auto& w : list) {
    auto [it, fresh] = seen.emplace(w.name, w.where);
    if (!fresh) warnings.push_back(source + ": " + w.where + ".name: " + w.name + " also names " + it->second);
    CollectNames(w.children, seen, warnings, source);
  }
}

// Makes one object with its rect and components, then its children beneath it. target serves
// buttons that name no object of their own and may be null. hidden collects the objects that Build
// switches off at the end.
void BuildWidget(Engine& engine, const UIWidgetDesc& w, Transform* parent, Component* target, int layer,
                 const std::string& source, std::vector<GameObject*>& hidden) {
  GameObject* o = engine.CreateObject(w.name, parent);
  o->SetLayer(layer);
  UIRect* r = o->AddComponent<UIRect>();
  r->anchorMin = w.anchorMin;
  r->anchorMax = w.anchorMax;
  r->pivot = w.pivot;
  r->anchoredPosition = w.anchoredPosition;
  r->sizeDelta = w.sizeDelta;
  // Every case has to set this, because the colour and raycast settings below use it without a
  // null test.
  UIWidget* drawn = nullptr;
  switch (w.type) {
    case UIWidgetType::Panel: drawn = o->AddComponent<Panel>(); break;
    case UIWidgetType::Text: {
      auto* t = o->AddComponent<Text>(w.text, w.fontSize, w.align);
      t->SetBold(w.bold);
      t->SetColor(w.textColor);
      drawn = t;
      break;
    }
    case UIWidgetType::Image: {
      auto* img = o->AddComponent<Image>();
      img->SetFillAmount(w.fill);
      img->SetFillMethod(w.fillMethod);
      drawn = img;
      break;
    }
    case UIWidgetType::RawImage: drawn = o->AddComponent<RawImage>(); break;
    case UIWidgetType::Button: {
      // Buttons are dark unless the file colours them, so that a white label reads on them.
      auto* img = o->AddComponent<Image>(tc::Color{0.22f, 0.22f, 0.22f, 1});
      drawn = img;
      auto* b = o->AddComponent<Button>();
      b->SetInteractable(w.interactable);
      b->SetNavigable(w.navigable);
      if (!w.holdInput.empty()) b->SetHoldInput(w.holdInput);
      // An object named in the file wins over the target handed to Build. With neither, the button
      // is still made but stays unbound, and a warning says so.
      if (!w.object.empty()) b->BindByName(w.object, w.component, w.operation, w.arg);
      else if (!w.operation.empty() && target) b->Bind(target, w.operation, w.arg);
      else if (!w.operation.empty())
        Console::Warning("UI: " + source + ": " + w.where + ": " + w.name + " has no target for " + w.operation);
      if (!w.text.empty()) {
        // The label is a child object stretched over the button, so a button called Play gets a
        // PlayLabel. It is created before the children listed in the file.
        GameObject* label = engine.CreateObject(w.name + "Label", o->transform());
        label->SetLayer(layer);
        UIRect::Stretch(label);
        auto* t = label->AddComponent<Text>(w.text, w.fontSize, w.align);
        t->SetBold(w.bold);
        t->SetColor(w.textColor);
      }
      break;
    }
  }
  // For a button this is the image behind the label, so color overrides the dark default while
  // textColor has gone to the label.
  if (w.hasColor) drawn->SetColor(w.color);
  if (w.hasRaycast) drawn->SetRaycastTarget(w.raycast);
  for (const auto& c : w.children) BuildWidget(engine, c, o->transform(), target, layer, source, hidden);
  if (!w.shown) hidden.push_back(o);
}

}  // namespace

bool UILayout::LoadText(const std::string& text, const std::string& sourceName, UILayout& out, std::string& error) {
  // With exceptions turned off, parse returns a discarded value for bad JSON instead of throwing.
  json root = json::parse(text, nullptr, false);
  // Reports errors at the top level, before the styles are known to be usable; r takes over once
  // they are.
  LayoutReader pre(sourceName, nullptr);
  if (root.is_discarded() || !root.is_object()) {
    pre.Fail("", root.is_discarded() ? "not valid JSON" : "expected an object");
    error = pre.Error();
    return false;
  }
  const json* styles = nullptr;
  if (auto s = root.find("styles"); s != root.end()) {
    if (!s->is_object()) pre.Fail("styles", "expected an object of named styles");
    styles = &*s;
  }
  for (auto k = root.begin(); k != root.end(); ++k)
    if (k.key() != "styles" && k.key() != "canvas" && k.key() != "widgets") pre.Fail(k.key(), "unknown key");
  if (pre.Failed()) {
    error = pre.Error();
    return false;
  }

  // Everything is read into a local layout, so out stays untouched when loading fails.
  UILayout l;
  l.source = sourceName;
  LayoutReader r(sourceName, styles);
  // Has to run before the widgets are read: Widget does not look for unknown keys in styles
  // itself, and a fault in a style is then reported at the style.
  r.CheckStyles();
  if (auto c = root.find("canvas"); c != root.end() && !r.Failed()) {
    if (!c->is_object()) r.Fail("canvas", "expected an object");
    // The loop tests is_object itself because it is reached after the failure above as well, and
    // key() throws on an iterator over anything but an object.
    for (auto k = c->begin(); c->is_object() && k != c->end(); ++k) {
      if (k.key() == "name") {
        if (!k->is_string() || k->get<std::string>().empty()) r.Fail("canvas.name", "expected a non-empty string");
        else l.canvasName = k->get<std::string>();
      } else if (k.key() == "sortingOrder") {
        if (!k->is_number_integer() || std::llabs(k->get<long long>()) > 1000000)
          r.Fail("canvas.sortingOrder", "expected a whole number");
        else l.sortingOrder = static_cast<int>(k->get<long long>());
      } else {
        r.Fail(Join("canvas", k.key()), "unknown key");
      }
    }
  }
  auto w = root.find("widgets");
  if (w == root.end()) r.Fail("widgets", "missing");
  else if (!r.Failed()) r.Widgets(*w, "widgets", l.widgets);
  if (r.Failed()) {
    error = r.Error();
    return false;
  }
  // Repeated names only warn, and the layout still loads.
  std::map<std::string, std::string> seen;
  CollectNames(l.widgets, seen, l.warnings, sourceName);
  for (auto& msg : l.warnings) Console::Warning("UI: " + msg);
  out = std::move(l);
  return true;
}

bool UILayout::LoadFile(const std::string& path, UILayout& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  // The path becomes the source name, so errors inside the file begin with it.
  return LoadText(s.str(), path, out, error);
}

GameObject* UILayout::Build(Engine& engine, Component* defaultTarget, Transform* parent) const {
  // A negative result from NameToLayer falls back to layer 0.
  int layer = std::max(0, engine.layers().NameToLayer("UI"));
  GameObject* root = engine.CreateObject(canvasName, parent);
  root->SetLayer(layer);
  root->AddComponent<Canvas>()->sortingOrder = sortingOrder;
  // Hidden widgets are switched off once the tree is whole, so that every component was made
  // under an active parent first (their set-up runs as in a scene built by hand).
  std::vector<GameObject*> hidden;
  for (const auto& w : widgets) BuildWidget(engine, w, root->transform(), defaultTarget, layer, source, hidden);
  for (GameObject* o : hidden) o->SetActive(false);
  return root;
}

// A name with a slash is handed to Transform::Find as a path from root. A plain name is searched
// depth first, starting with root itself, so among repeated names the first in tree order wins.
// Returns null when nothing matches.
GameObject* FindWidget(GameObject* root, std::string_view name) {
  if (!root) return nullptr;
  if (name.find('/') != std::string_view::npos) {
    Transform* t = root->transform()->Find(name);
    return t ? t->gameObject() : nullptr;
  }
  if (root->Name() == name) return root;
  const Transform* t = root->transform();
  for (int i = 0; i < t->ChildCount(); ++i)
    if (GameObject* found = FindWidget(t->GetChild(i)->gameObject(), name)) return found;
  return nullptr;
}

// Searches the roots in order and returns the first match; null roots are passed over.
GameObject* FindWidget(const std::vector<GameObject*>& roots, std::string_view name) {
  for (GameObject* root : roots)
    if (GameObject* w = FindWidget(root, name)) return w;
  return nullptr;
}

// For widgets the caller counts on: a missing one is logged, but null still comes back, so the
// result has to be checked.
GameObject* ExpectWidget(const std::vector<GameObject*>& roots, std::string_view name) {
  GameObject* w = FindWidget(roots, name);
  if (!w) Console::Warning("UI layout: no widget " + std::string(name));
  return w;
}

}  // namespace tc
