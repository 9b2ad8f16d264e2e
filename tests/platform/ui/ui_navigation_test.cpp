// Keyboard and gamepad navigation of a menu: the focus moving over a grid of buttons, hidden,
// covered and pedal buttons skipped, the focused button clicked and drawn, and the keys, pad
// buttons and stick that drive it frame by frame.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

namespace tc {
namespace {

constexpr float kFrame = 0.1f;

// A 3×3 grid of buttons B00..B22 (row, column), 240 px apart, each counting its clicks.
struct Navigation : ::testing::Test {
  Engine engine;
  UISystem& ui = UISystem::Install(engine);
  Input& in = engine.input();
  GameObject* canvas = nullptr;
  std::map<std::string, int> clicks;

  void SetUp() override {
    Console::SetEcho(false);
    canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) Make("B" + std::to_string(r) + std::to_string(c), {400.0f + 240 * c, 200.0f + 160 * r});
  }
  Button* Make(const std::string& name, Vector2 centre, Transform* parent = nullptr) {
    GameObject* o = engine.CreateObject(name, parent ? parent : canvas->transform());
    UIRect::Place(o, {0, 0}, centre, {160, 80});
    o->GetComponent<UIRect>()->pivot = {0.5f, 0.5f};
    o->AddComponent<Image>(Color{0.3f, 0.3f, 0.3f, 1});
    Button* b = o->AddComponent<Button>();
    b->AddListener([this, name] { ++clicks[name]; });
    return b;
  }
  Button* B(const std::string& name) { return engine.FindAnyByName(name)->GetComponent<Button>(); }
  std::string FocusName() const {
    Button* f = ui.Focused();
    return f ? f->gameObject()->Name() : "(none)";
  }
  void Key(KeyCode k) {
    in.SetKey(k, true);
    engine.Frame(kFrame);
    in.SetKey(k, false);
    engine.Frame(kFrame);
  }
  void PadButton(const char* name) {
    in.SetButton(name, true);
    engine.Frame(kFrame);
    in.SetButton(name, false);
    engine.Frame(kFrame);
  }
};

struct Move {
  const char* from;
  NavDirection direction;
  const char* to;
};

TEST_F(Navigation, MovesGoToTheNearestButtonInTheirDirection) {
  // Off the grid, nearer to B11 than B12 is, but 34 degrees off to the side.
  Make("Diag", {790, 460});
  const Move moves[] = {
      {"B11", NavDirection::Up, "B01"},    {"B11", NavDirection::Down, "B21"},
      {"B11", NavDirection::Left, "B10"},  {"B11", NavDirection::Right, "B12"},  // straight ahead beats nearer
      {"B00", NavDirection::Up, "B00"},    {"B00", NavDirection::Left, "B00"},   // edges: the focus stays
      {"B22", NavDirection::Down, "B22"},  {"B20", NavDirection::Right, "B21"},
      {"Diag", NavDirection::Left, "B21"}, {"B12", NavDirection::Down, "B22"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.from) + " -> " + m.to);
    ui.SetFocus(B(m.from));
    EXPECT_EQ(ui.MoveFocus(m.direction), std::string(m.from) != m.to);
    EXPECT_EQ(FocusName(), m.to);
  }
}

TEST_F(Navigation, HiddenCoveredAndPedalButtonsAreSkipped) {
  engine.Find("B11")->SetActive(false);
  B("B01")->SetInteractable(false);
  B("B21")->SetNavigable(false);  // an on-screen pedal
  ui.SetFocus(B("B10"));
  ui.MoveFocus(NavDirection::Right);
  EXPECT_EQ(FocusName(), "B12");  // past the hidden middle
  EXPECT_EQ(ui.NavigableButtons().size(), 6u);

  // A pause panel on a canvas above covers the grid: only its own button can be focused.
  GameObject* top = engine.CreateObject("PauseCanvas");
  top->AddComponent<Canvas>()->sortingOrder = 1;
  GameObject* panel = engine.CreateObject("PausePanel", top->transform());
  panel->AddComponent<Panel>(Color{0, 0, 0, 0.5f});
  Make("Resume", {640, 600}, panel->transform());
  EXPECT_EQ(FocusName(), "(none)");
  ASSERT_EQ(ui.NavigableButtons().size(), 1u);
  ui.MoveFocus(NavDirection::Up);
  EXPECT_EQ(FocusName(), "Resume");
  panel->SetActive(false);
  EXPECT_EQ(ui.NavigableButtons().size(), 6u);
}

TEST_F(Navigation, SubmitClicksOnlyAFocusThatIsStillShown) {
  ui.SetFocus(B("B12"));
  EXPECT_TRUE(ui.Submit());
  EXPECT_EQ(clicks["B12"], 1);
  // Hidden: no click; the first button (top-left) takes the focus instead.
  engine.Find("B12")->SetActive(false);
  EXPECT_FALSE(ui.Submit());
  EXPECT_EQ(clicks["B12"], 1);
  EXPECT_EQ(FocusName(), "B00");
  // Destroyed: the same.
  engine.Destroy(engine.Find("B00"));
  EXPECT_FALSE(ui.Submit());
  EXPECT_EQ(clicks["B00"], 0);
  EXPECT_EQ(FocusName(), "B01");
}

TEST_F(Navigation, TheDrawListMarksTheFocusedButton) {
  std::vector<UIDrawItem> items;
  size_t at = 0;
  auto focusedItems = [&] {
    ui.BuildDrawList(items);
    std::vector<ScreenRect> r;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].focused) r.push_back(items[i].rect), at = i;
    return r;
  };
  EXPECT_TRUE(focusedItems().empty());
  ui.SetKeyboardNavigation(true);
  ui.SetFocus(B("B21"));
  auto marked = focusedItems();
  ASSERT_EQ(marked.size(), 1u);
  ScreenRect want = ui.RectOf(engine.Find("B21"));
  EXPECT_EQ(marked[0].x, want.x);
  EXPECT_EQ(marked[0].y, want.y);
  EXPECT_EQ(marked[0].width, want.width);
  // The highlight comes right after the button's picture, so it is drawn over it.
  ASSERT_GT(at, 0u);
  EXPECT_EQ(items[at - 1].rect.x, want.x);
  EXPECT_EQ(items[at - 1].color.r, 0.3f);
  engine.Find("B21")->SetActive(false);
  EXPECT_TRUE(focusedItems().empty());
  ui.SetKeyboardNavigation(false);
  EXPECT_EQ(ui.Focused(), nullptr);
}

TEST_F(Navigation, KeysAndPadButtonsDriveTheFocusWhileNavigationIsOn) {
  // Off (a driving display is shown): arrows, pad and Return do nothing.
  Key(KeyCode::Down);
  PadButton("Pad_A");
  EXPECT_EQ(FocusName(), "(none)");
  // On: the first button lights up at once.
  ui.SetKeyboardNavigation(true);
  engine.Frame(kFrame);
  EXPECT_EQ(FocusName(), "B00");
  Key(KeyCode::Down);
  EXPECT_EQ(FocusName(), "B10");
  Key(KeyCode::D);
  EXPECT_EQ(FocusName(), "B11");
  PadButton("Pad_DPadRight");
  EXPECT_EQ(FocusName(), "B12");
  Key(KeyCode::W);
  EXPECT_EQ(FocusName(), "B02");
  Key(KeyCode::Return);
  EXPECT_EQ(clicks["B02"], 1);
  Key(KeyCode::Space);
  EXPECT_EQ(clicks["B02"], 2);
  // "Pad_A" held over many frames clicks once, even when its feeder repeats the press each frame.
  for (int i = 0; i < 5; ++i) {
    in.SetButton("Pad_A", true);
    engine.Frame(kFrame);
  }
  in.SetButton("Pad_A", false);
  engine.Frame(kFrame);
  EXPECT_EQ(clicks["B02"], 3);
  // Hiding the focused button moves the highlight to the first one.
  engine.Find("B02")->SetActive(false);
  engine.Frame(kFrame);
  EXPECT_EQ(FocusName(), "B00");
}

TEST_F(Navigation, AHeldDirectionRepeatsAfterADelay) {
  ui.SetKeyboardNavigation(true);
  ui.SetFocus(B("B20"));
  // The stick pushed right and held: one move at once, the next after the repeat delay.
  in.SetAxis("Pad_LeftX", 0.9f);
  std::vector<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    engine.Frame(kFrame);
    seen.push_back(FocusName());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"B21", "B21", "B21", "B21", "B22", "B22"}));
  in.SetAxis("Pad_LeftX", 0);
  engine.Frame(kFrame);
  in.SetAxis("Pad_LeftY", 0.8f);  // up
  engine.Frame(kFrame);
  EXPECT_EQ(FocusName(), "B12");
  in.SetAxis("Pad_LeftY", 0);

  // A key held since the driving display (gas) does not move the focus when a menu opens.
  ui.SetKeyboardNavigation(false);
  in.SetKey(KeyCode::W, true);
  in.SetAxis("Pad_LeftX", -1);
  engine.Frame(kFrame);
  ui.SetKeyboardNavigation(true);
  for (int i = 0; i < 10; ++i) engine.Frame(kFrame);
  EXPECT_EQ(FocusName(), "B00");
}

TEST_F(Navigation, TheMouseOverAButtonFocusesItWhileNavigationIsOn) {
  ScreenRect r = ui.RectOf(engine.Find("B21"));
  ui.PointerHover(r.CenterX(), r.CenterY());
  EXPECT_EQ(FocusName(), "(none)");  // off: the driving display has no highlight
  ui.SetKeyboardNavigation(true);
  ui.PointerHover(r.CenterX(), r.CenterY());
  EXPECT_EQ(FocusName(), "B21");
  ui.PointerHover(5, 5);  // over nothing: the focus stays
  EXPECT_EQ(FocusName(), "B21");
  Key(KeyCode::Right);
  EXPECT_EQ(FocusName(), "B22");
}

TEST_F(Navigation, TabCyclesInReadingOrderWhetherNavigationIsOnOrNot) {
  Key(KeyCode::Tab);
  EXPECT_EQ(FocusName(), "B00");
  Key(KeyCode::Tab);
  EXPECT_EQ(FocusName(), "B01");
  in.SetKey(KeyCode::LeftShift, true);
  Key(KeyCode::Tab);
  EXPECT_EQ(FocusName(), "B00");
  Key(KeyCode::Tab);
  EXPECT_EQ(FocusName(), "B22");  // wraps around
  in.SetKey(KeyCode::LeftShift, false);
  Key(KeyCode::Tab);
  EXPECT_EQ(FocusName(), "B00");
}

}  // namespace
}  // namespace tc
