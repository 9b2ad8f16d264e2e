/*
 * Resolves widget rectangles from the root of the hierarchy downwards, by the same rule for
 * drawing and for hit testing, so that what is seen and what is pressed agree. The registered
 * canvases are the starting points of both walks, in sorting order. A pointer press goes through
 * ButtonAt, is remembered by pointer id, and becomes a click on release if the same button is
 * under the point then. The calls by name use engine lookups and skip the hit test. Rectangles are
 * not cached: each query works them out again from the current screen size.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>

#include "platform/core/log.h"

namespace tc {

UISystem::UISystem(Engine& engine) : engine_(engine) {}
UISystem::~UISystem() = default;

UISystem& UISystem::Install(Engine& engine) {
  // A repeated call returns the existing system. On the first one, canvases that are already
  // active are registered here, since they came up before there was a system to register with.
  if (auto* ui = engine.GetSystem<UISystem>()) return *ui;
  auto* ui = engine.AddSystem(std::make_unique<UISystem>(engine));
  for (GameObject* o : engine.Objects())
    if (o->ActiveInHierarchy())
      for (Canvas* c : o->GetComponents<Canvas>()) ui->Register(c);
  return *ui;
}
UISystem* UISystem::Of(Engine& engine) { return engine.GetSystem<UISystem>(); }
UISystem& UISystem::Get() { return Install(Engine::Current()); }

void UISystem::SetScreenSize(int width, int height) {
  // At least 1, so the scale factor stays above zero; the reference size has the same floor
  // because ScaleFactor divides by it.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
}

void UISystem::SetReferenceSize(float width, float height) {
  refW_ = std::max(1.0f, width);
  refH_ = std::max(1.0f, height);
}

// With the 1280×720 reference, a 1600×720 screen gives min(1.25, 1) = 1, and a 1024×768 one gives
// min(0.8, 1.07) = 0.8.
float UISystem::ScaleFactor() const {
  // Fit both sides: on a wide phone the height decides, on a 4:3 tablet the width.
  return std::min(static_cast<float>(width_) / refW_, static_cast<float>(height_) / refH_);
}

ScreenRect UISystem::RectOf(const GameObject* obj) const {
  std::vector<const GameObject*> chain;
  // Collected from the widget up to the root, then resolved in reverse, because each rectangle
  // needs its parent's first. A null object leaves the chain empty and yields the whole screen.
  for (const Transform* t = obj ? obj->transform() : nullptr; t; t = t->Parent()) chain.push_back(t->gameObject());
  ScreenRect r{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  float s = ScaleFactor();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (const UIRect* u = (*it)->GetComponent<UIRect>()) r = u->Resolve(r, s);
  return r;
}

bool UISystem::Click(std::string_view buttonName) {
  GameObject* o = engine_.Find(buttonName);
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  if (!b) {
    // This wider lookup only chooses the message: a button found here but not by Find is still not
    // clicked.
    GameObject* any = engine_.FindAnyByName(buttonName);
    if (any && any->GetComponent<Button>())
      Console::Warning("UI: button " + std::string(buttonName) + " is hidden and cannot be clicked");
    else
      Console::Warning("UI: no button named " + std::string(buttonName));
    return false;
  }
  if (!b->IsClickable()) {
    Console::Warning("UI: button " + std::string(buttonName) + " is not interactable");
    return false;
  }
  return b->Click();
}

std::string UISystem::TextOf(std::string_view name) const {
  GameObject* o = engine_.Find(name);
  // An active object wins over a hidden one of the same name.
  if (!o) o = engine_.FindAnyByName(name);
  const Text* t = o ? o->GetComponent<Text>() : nullptr;
  return t ? t->GetText() : std::string();
}

float UISystem::FillOf(std::string_view name) const {
  GameObject* o = engine_.Find(name);
  if (!o) o = engine_.FindAnyByName(name);
  const Image* i = o ? o->GetComponent<Image>() : nullptr;
  return i ? i->FillAmount() : -1.0f;
}

bool UISystem::IsShown(std::string_view name) const { return engine_.Find(name) != nullptr; }

std::vector<Canvas*> UISystem::SortedCanvases() const {
  std::vector<Canvas*> list;
  for (Canvas* c : canvases_)
    if (c->IsActiveAndEnabled()) list.push_back(c);
  // Equal sorting orders fall back to the object id, so that drawing and hit testing agree on
  // which canvas is on top.
  std::sort(list.begin(), list.end(), [](const Canvas* a, const Canvas* b) {
    if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
    return a->gameObject()->Id() < b->gameObject()->Id();
  });
  return list;
}

namespace {
UIDrawItem Item(UIDrawItem::Kind kind, const ScreenRect& r, tc::Color c) {
  UIDrawItem it;
  it.kind = kind;
  it.rect = r;
  it.color = c;
  return it;
}

// A canvas may sit below an object with its own UIRect. The walks start from the parent's
// rectangle because they apply the canvas's own UIRect themselves; starting from the canvas's
// would apply it twice.
ScreenRect ParentRect(const UISystem& ui, const GameObject* canvasObj) {
  const Transform* p = canvasObj->transform()->Parent();
  return p ? ui.RectOf(p->gameObject()) : ScreenRect{0, 0, static_cast<float>(ui.ScreenWidth()), static_cast<float>(ui.ScreenHeight())};
}
}  // namespace

// Appends an object's items in component order, then its children's, so later components and
// deeper widgets paint over earlier ones. An inactive object drops its whole subtree, while a
// disabled component drops only itself.
void UISystem::Collect(const GameObject* obj, const ScreenRect& parent, const Button* focus,
                       std::vector<UIDrawItem>& out) const {
  if (!obj->ActiveInHierarchy()) return;
  ScreenRect r = parent;
  const float s = ScaleFactor();
  if (const UIRect* u = obj->GetComponent<UIRect>()) r = u->Resolve(parent, s);
  for (auto& cp : obj->Components()) {
    Component* c = cp.get();
    if (c->IsDestroyed() || !c->Enabled()) continue;
    if (auto* p = dynamic_cast<Panel*>(c)) {
      if (p->GetColor().a > 0) out.push_back(Item(UIDrawItem::Kind::Rect, r, p->GetColor()));
    } else if (auto* img = dynamic_cast<Image*>(c)) {
      UIDrawItem it = Item(img->Sprite() ? UIDrawItem::Kind::Texture : UIDrawItem::Kind::Rect, r, img->GetColor());
      it.texture = img->Sprite().get();
      it.fill = img->FillAmount();
      it.fillMethod = img->GetFillMethod();
      if (it.color.a > 0 && it.fill > 0) out.push_back(it);
    } else if (auto* raw = dynamic_cast<RawImage*>(c)) {
      UIDrawItem it = Item(raw->GetTexture() ? UIDrawItem::Kind::Texture : UIDrawItem::Kind::Rect, r, raw->GetColor());
      it.texture = raw->GetTexture().get();
      if (it.color.a > 0) out.push_back(it);
    } else if (auto* t = dynamic_cast<Text*>(c)) {
      if (!t->GetText().empty() && t->GetColor().a > 0) {
        UIDrawItem it = Item(UIDrawItem::Kind::Text, r, t->GetColor());
        it.text = t->GetText();
        // Font sizes are in reference pixels, like the rectangles, and need the same scale.
        it.fontPixels = t->FontSize() * s;
        it.align = t->Alignment();
        it.bold = t->Bold();
        out.push_back(std::move(it));
      }
    } else if (auto* b = dynamic_cast<Button*>(c)) {
      // A held button darkens; one that cannot be pressed greys out.
      if (b->Pressed()) out.push_back(Item(UIDrawItem::Kind::Rect, r, {0, 0, 0, 0.3f}));
      else if (!b->Interactable()) out.push_back(Item(UIDrawItem::Kind::Rect, r, {0.5f, 0.5f, 0.5f, 0.5f}));
      // Pushed after the tint, so the highlight lies over it.
      if (b == focus) {
        UIDrawItem it = Item(UIDrawItem::Kind::Rect, r, {1, 1, 1, 0.22f});
        it.focused = true;
        out.push_back(it);
      }
    }
  }
  const Transform* t = obj->transform();
  for (int i = 0; i < t->ChildCount(); ++i) Collect(t->GetChild(i)->gameObject(), r, focus, out);
}

void UISystem::BuildDrawList(std::vector<UIDrawItem>& out) const {
  out.clear();
  // Looked up once for the whole list, since Focused runs a hit test over all the canvases.
  const Button* focus = Focused();
  for (Canvas* c : SortedCanvases()) Collect(c->gameObject(), ParentRect(*this, c->gameObject()), focus, out);
}

// The nearest enabled Button at or above the hit widget decides the result. If it is not clickable
// the answer is null, and neither a button further up nor one underneath gets the press.
Button* UISystem::ButtonAt(float x, float y) const {
  // Walk in drawing order; the last widget under the point is the top-most.
  const GameObject* top = nullptr;
  const float s = ScaleFactor();
  std::function<void(const GameObject*, const ScreenRect&)> walk = [&](const GameObject* obj, const ScreenRect& parent) {
    if (!obj->ActiveInHierarchy()) return;
    ScreenRect r = parent;
    if (const UIRect* u = obj->GetComponent<UIRect>()) r = u->Resolve(parent, s);
    if (r.Contains(x, y)) {
      for (auto& cp : obj->Components()) {
        Component* c = cp.get();
        if (c->IsDestroyed() || !c->Enabled()) continue;
        auto* w = dynamic_cast<UIWidget*>(c);
        // A fully transparent Panel lets presses through, while other widgets catch them by their
        // raycast flag whatever their alpha. A Button catches even with no widget beside it.
        bool catches = (w && w->RaycastTarget() && !(dynamic_cast<Panel*>(c) && w->GetColor().a <= 0)) ||
                       dynamic_cast<Button*>(c);
        if (catches) top = obj;
      }
    }
    // Children are visited even when the point misses the parent, because they may extend beyond
    // its rectangle.
    const Transform* t = obj->transform();
    for (int i = 0; i < t->ChildCount(); ++i) walk(t->GetChild(i)->gameObject(), r);
  };
  for (Canvas* c : SortedCanvases()) walk(c->gameObject(), ParentRect(*this, c->gameObject()));
  // The widget hit may be a button's picture or label: the button is on it or above it.
  for (const Transform* t = top ? top->transform() : nullptr; t; t = t->Parent())
    if (Button* b = t->gameObject()->GetComponent<Button>(); b && b->Enabled()) return b->IsClickable() ? b : nullptr;
  return nullptr;
}

bool UISystem::PointerDown(int pointerId, float x, float y) {
  // Keeps at most one press per pointer id, which lets PointerUp search by id alone.
  presses_.erase(std::remove_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.pointer == pointerId; }),
                 presses_.end());
  Button* b = ButtonAt(x, y);
  if (b) {
    b->SetPressed(true);
    // Held as an ObjectRef because the object may be destroyed before the release; PointerUp then
    // finds null and stops.
    presses_.push_back({pointerId, ObjectRef(b->gameObject())});
    return true;
  }
  return false;
}

void UISystem::PointerUp(int pointerId, float x, float y) {
  auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.pointer == pointerId; });
  if (it == presses_.end()) return;
  GameObject* o = it->button.Get();
  // Removed before the check for other fingers, or this press would count as still holding the
  // button. If two fingers hold it, the first release leaves it pressed but can still click it.
  presses_.erase(it);
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  if (!b) return;
  // Another finger may still hold the same button.
  bool stillHeld = std::any_of(presses_.begin(), presses_.end(), [&](const Press& p) { return p.button.Get() == o; });
  if (!stillHeld) b->SetPressed(false);
  if (ButtonAt(x, y) == b) b->Click();
}

bool UISystem::ClickAt(float x, float y) {
  Button* b = ButtonAt(x, y);
  return b && b->Click();
}

// The canvas list holds raw pointers, so a destroyed object's canvases must leave it before the
// next walk. Presses and focus are ObjectRefs and need no such cleanup.
void UISystem::OnObjectDestroyed(GameObject* obj) {
  for (auto& c : obj->Components())
    if (auto* cv = dynamic_cast<Canvas*>(c.get())) Unregister(cv);
}

void UISystem::Register(Canvas* c) {
  // A canvas listed twice would be drawn twice.
  if (std::find(canvases_.begin(), canvases_.end(), c) == canvases_.end()) canvases_.push_back(c);
}
void UISystem::Unregister(Canvas* c) { canvases_.erase(std::remove(canvases_.begin(), canvases_.end(), c), canvases_.end()); }

}  // namespace tc
