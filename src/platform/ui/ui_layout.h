#pragma once
// Screens as data: a layout file (content/ui/*.json) describes one canvas and its widget tree,
// with named styles that widgets borrow keys from. LoadFile validates the whole file into a plain
// description (a bad file is refused whole, the error naming the file, the JSON path and the
// reason); Build turns the description into objects, any number of times, binding each button's
// operation to the target the caller gives or to an object named in the file.
//
// The file: {"styles": {name: {keys...}}, "canvas": {"name", "sortingOrder"}, "widgets": [...]}.
// Every widget has a "name" and a "type" (panel, text, image, rawimage, button; directly or from
// its "style", whose keys it may override; a style may name a "style" of its own). Placement is
// one of: "stretch" (inset from the parent's edges); "anchor" + "offset" + "size" (UIRect::Place;
// anchor defaults to the centre, size is required); or "anchorMin", "anchorMax", "pivot",
// "anchoredPosition", "sizeDelta". Default: stretch 0. Any widget: "shown", "raycast",
// "children"; "color" [r, g, b, a] (or [r, g, b]) for all but texts. Texts and buttons: "text",
// "fontSize", "align" (left/center/right), "bold", "textColor". Images: "fill",
// "fillMethod" (horizontal/vertical/radial). Buttons: "operation", "arg", "object",
// "component", "holdInput", "interactable", "navigable"; a button with a text gets a label child
// "<name>Label". Any other key is an error.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/widgets.h"

namespace tc {

enum class UIWidgetType { Panel, Text, Image, RawImage, Button };

// One widget of a layout, its style already merged in.
struct UIWidgetDesc {
  std::string name;
  UIWidgetType type = UIWidgetType::Panel;
  std::string where;  // its JSON path, for messages

  // Placement (UIRect fields); the default fills the parent.
  Vector2 anchorMin{0, 0}, anchorMax{1, 1}, pivot{0.5f, 0.5f}, anchoredPosition{0, 0}, sizeDelta{0, 0};
  bool shown = true;
  bool hasColor = false;  // else the widget's own default colour
  tc::Color color{1, 1, 1, 1};
  bool hasRaycast = false;
  bool raycast = true;

  // Texts, and the label of a button.
  std::string text;
  float fontSize = 28;
  TextAlign align = TextAlign::Center;
  bool bold = false;
  tc::Color textColor{1, 1, 1, 1};

  // Images.
  float fill = 1;
  FillMethod fillMethod = FillMethod::Horizontal;

  // Buttons. With `object` the target is looked up by that path at each click; `component` names
  // its type (empty: the first component of the object that has the operation).
  std::string operation;
  OpArg arg;
  std::string object, component;
  std::string holdInput;
  bool interactable = true;
  bool navigable = true;

  std::vector<UIWidgetDesc> children;
};

class UILayout {
 public:
  std::string source;  // the file it came from
  std::string canvasName = "Canvas";
  int sortingOrder = 0;
  std::vector<UIWidgetDesc> widgets;
  // Not errors, but worth a look (duplicate names); also written to the console by LoadText.
  std::vector<std::string> warnings;

  // Reads and validates a layout file. On error returns false, leaves `out` as it was and sets
  // `error` to "<file>: <json path>: <reason>".
  static bool LoadFile(const std::string& path, UILayout& out, std::string& error);
  // The same for the text of a file; `sourceName` names it in messages.
  static bool LoadText(const std::string& text, const std::string& sourceName, UILayout& out, std::string& error);

  // Creates the canvas object (with its Canvas) under `parent` and the widget tree below it, every
  // object on the "UI" layer. Buttons without an `object` call their operation on `defaultTarget`
  // (with none, such buttons stay unbound, with a console line). Returns the canvas object.
  GameObject* Build(Engine& engine, Component* defaultTarget, Transform* parent = nullptr) const;
};

// The first object called `name` below `root` (or `root` itself), at any depth, shown or hidden,
// depth first in child order; null when there is none. A name with '/' is a path from `root`'s
// children, as Transform::Find takes it.
GameObject* FindWidget(GameObject* root, std::string_view name);
// The first widget of that name in any of the layouts (null roots are skipped), in their order.
GameObject* FindWidget(const std::vector<GameObject*>& roots, std::string_view name);
// The same for a widget the scene expects: one console line "UI layout: no widget NAME" when
// none of the layouts has it.
GameObject* ExpectWidget(const std::vector<GameObject*>& roots, std::string_view name);

}  // namespace tc
