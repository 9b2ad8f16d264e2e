// Keyboard and gamepad navigation of the widgets: the focused button, moving the focus between
// buttons by their places on screen, clicking it, and the keys, pad buttons and stick that drive
// both (with a repeat while a direction is held).
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/ui/ui_system.h"

namespace tc {

namespace {

constexpr float kStickThreshold = 0.5f;  // of the stick's travel, to count as a push

Vector2 Unit(NavDirection d) {
  switch (d) {
    case NavDirection::Up: return {0, -1};  // screen y grows downwards
    case NavDirection::Down: return {0, 1};
    case NavDirection::Left: return {-1, 0};
    case NavDirection::Right: return {1, 0};
  }
  return {0, 0};
}

}  // namespace

void UISystem::SetKeyboardNavigation(bool on) {
  keyboardNavigation_ = on;
  if (!on) focus_ = ObjectRef();
}

bool UISystem::CanFocus(const Button* b) const {
  if (!b || b->IsDestroyed() || !b->Navigable() || !b->IsClickable()) return false;
  // Under a canvas that is drawn, and not covered at its centre by another widget.
  bool drawn = false;
  for (Canvas* c : SortedCanvases())
    if (b->gameObject()->transform()->IsChildOf(c->gameObject()->transform()) || b->gameObject() == c->gameObject())
      drawn = true;
  if (!drawn) return false;
  ScreenRect r = RectOf(b->gameObject());
  return ButtonAt(r.CenterX(), r.CenterY()) == b;
}

Button* UISystem::Focused() const {
  GameObject* o = focus_.Get();
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  return CanFocus(b) ? b : nullptr;
}

void UISystem::SetFocus(Button* button) { focus_ = button ? ObjectRef(button->gameObject()) : ObjectRef(); }

std::vector<Button*> UISystem::NavigableButtons() const {
  struct Entry {
    Button* button;
    float y, x;
  };
  std::vector<Entry> found;
  std::function<void(GameObject*)> walk = [&](GameObject* o) {
    if (!o->ActiveInHierarchy()) return;
    for (Button* b : o->GetComponents<Button>())
      if (CanFocus(b)) {
        ScreenRect r = RectOf(o);
        // Rows are compared by whole pixels so that a button a hair lower still reads as level.
        found.push_back({b, std::round(r.CenterY()), r.CenterX()});
      }
    Transform* t = o->transform();
    for (int i = 0; i < t->ChildCount(); ++i) walk(t->GetChild(i)->gameObject());
  };
  for (Canvas* c : SortedCanvases()) walk(c->gameObject());
  std::stable_sort(found.begin(), found.end(),
                   [](const Entry& a, const Entry& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  std::vector<Button*> out;
  for (auto& e : found) out.push_back(e.button);
  return out;
}

bool UISystem::MoveFocus(NavDirection direction) {
  std::vector<Button*> all = NavigableButtons();
  if (all.empty()) return false;
  Button* from = Focused();
  if (!from) {
    SetFocus(all.front());
    return true;
  }
  ScreenRect fr = RectOf(from->gameObject());
  const Vector2 d = Unit(direction);
  Button* best = nullptr;
  float bestScore = 0;
  for (Button* b : all) {
    if (b == from) continue;
    ScreenRect r = RectOf(b->gameObject());
    float dx = r.CenterX() - fr.CenterX(), dy = r.CenterY() - fr.CenterY();
    float along = dx * d.x + dy * d.y;
    float across = std::fabs(dx * d.y - dy * d.x);
    // Only buttons ahead, within 60 degrees either side; sideways distance weighs double so that
    // the button straight ahead wins over a nearer one off to the side.
    if (along <= 0.5f || across > along * 1.7320508f) continue;
    float score = along + 2 * across;
    if (!best || score < bestScore) best = b, bestScore = score;
  }
  if (!best) return false;
  SetFocus(best);
  return true;
}

void UISystem::PointerHover(float x, float y) {
  if (!keyboardNavigation_) return;
  Button* b = ButtonAt(x, y);
  if (b && b != Focused() && CanFocus(b)) SetFocus(b);
}

bool UISystem::FocusNext(bool backwards) {
  std::vector<Button*> all = NavigableButtons();
  if (all.empty()) return false;
  Button* from = Focused();
  auto it = std::find(all.begin(), all.end(), from);
  size_t n = all.size(), next;
  if (it == all.end()) next = backwards ? n - 1 : 0;
  else next = (static_cast<size_t>(it - all.begin()) + (backwards ? n - 1 : 1)) % n;
  if (all[next] == from) return false;
  SetFocus(all[next]);
  return true;
}

bool UISystem::Submit() {
  Button* b = Focused();
  if (!b) {
    std::vector<Button*> all = NavigableButtons();
    SetFocus(all.empty() ? nullptr : all.front());
    return false;
  }
  return b->Click();
}

void UISystem::BeginFrame() { ReadNavigationInput(); }

void UISystem::ReadNavigationInput() {
  // A full-screen ad keeps the game from the input, not the menus: its close button is reached
  // the same way (only the top screen's buttons can take the focus).
  const InputState& in = engine_.input().Unblocked();
  if (in.GetKeyDown(KeyCode::Tab)) FocusNext(in.GetKey(KeyCode::LeftShift));

  // Where the stick points, tracked even while navigation is off, so that a stick already held
  // for steering when a menu opens does not move the focus.
  float sx = in.GetAxis("Pad_LeftX"), sy = in.GetAxis("Pad_LeftY");
  int stick = -1;
  if (std::max(std::fabs(sx), std::fabs(sy)) >= kStickThreshold) {
    if (std::fabs(sx) > std::fabs(sy)) stick = static_cast<int>(sx > 0 ? NavDirection::Right : NavDirection::Left);
    else stick = static_cast<int>(sy > 0 ? NavDirection::Up : NavDirection::Down);
  }
  const int stickBefore = std::exchange(stickDirection_, stick);
  if (!keyboardNavigation_) {
    heldDirection_ = -1;
    return;
  }
  std::vector<Button*> all = NavigableButtons();
  if (all.empty()) {
    heldDirection_ = -1;
    return;
  }
  // Something is always highlighted while the player navigates: the first button by default.
  if (!Focused()) SetFocus(all.front());

  struct Source {
    KeyCode key, alt;
    const char* padButton;
  };
  const Source sources[4] = {{KeyCode::Up, KeyCode::W, "Pad_DPadUp"},
                             {KeyCode::Down, KeyCode::S, "Pad_DPadDown"},
                             {KeyCode::Left, KeyCode::A, "Pad_DPadLeft"},
                             {KeyCode::Right, KeyCode::D, "Pad_DPadRight"}};
  auto pressed = [&](int d) {
    const Source& s = sources[d];
    return in.GetKeyDown(s.key) || in.GetKeyDown(s.alt) || in.GetButtonDown(s.padButton) ||
           (stick == d && stickBefore != d);
  };
  auto held = [&](int d) {
    const Source& s = sources[d];
    return in.GetKey(s.key) || in.GetKey(s.alt) || in.GetButton(s.padButton) || stick == d;
  };
  int fresh = -1;
  for (int d = 0; d < 4 && fresh < 0; ++d)
    if (pressed(d)) fresh = d;
  if (fresh >= 0) {
    MoveFocus(static_cast<NavDirection>(fresh));
    heldDirection_ = fresh;
    heldFor_ = 0;
    nextRepeat_ = kNavRepeatDelay;
  } else if (heldDirection_ >= 0 && held(heldDirection_)) {
    // Menus run while the game is paused: the repeat counts real time.
    heldFor_ += engine_.time().unscaledDeltaTime();
    while (heldFor_ + 1e-6f >= nextRepeat_) {
      MoveFocus(static_cast<NavDirection>(heldDirection_));
      nextRepeat_ += kNavRepeatInterval;
    }
  } else {
    heldDirection_ = -1;
  }

  if (in.GetKeyDown(KeyCode::Return) || in.GetKeyDown(KeyCode::Space) || in.GetButtonDown("Pad_A")) Submit();
}

}  // namespace tc
