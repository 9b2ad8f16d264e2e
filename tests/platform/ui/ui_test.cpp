// Widgets: buttons bound to operations by name, hidden buttons, fills, layout on phone and desktop
// screens, pointer presses and the draw list.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

namespace tc {
namespace {

// Stands in for a scene controller: records the operations buttons call.
class Menu : public ComponentT<Menu> {
 public:
  // Holds the accepted calls in order, each as the operation's name followed by its argument if it
  // takes one.
  std::vector<std::string> calls;
  // Each operation reads the argument through the accessor for the type it expects. An unknown
  // name returns false and records nothing, which lets the button report that the click failed.
  bool CallOperation(std::string_view name, const OpArg& arg) override {
    if (name == "SelectCity") calls.push_back("SelectCity " + std::to_string(arg.Int()));
    else if (name == "CitySelectPanelStatus") calls.push_back(std::string("CitySelectPanelStatus ") + (arg.Bool() ? "true" : "false"));
    else if (name == "FireBaseEvenetClick") calls.push_back("FireBaseEvenetClick " + arg.String());
    else if (name == "Quit") calls.push_back("Quit");
    else return false;
    return true;
  }
};

// Gives each test an engine with the UI installed, one canvas to put widgets under, and a Menu to
// receive operations.
struct Widgets : ::testing::Test {
  Engine engine;
  // Must stay declared after the engine, because members are initialised in that order and Install
  // uses it.
  UISystem& ui = UISystem::Install(engine);
  GameObject* canvas = nullptr;
  Menu* menu = nullptr;

  void SetUp() override {
    Console::SetEcho(false);
    // Several tests look for a message in the console, so text from earlier tests has to go first.
    Console::Clear();
    canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    menu = engine.CreateObject("GameManager")->AddComponent<Menu>();
  }
  // The anchor picks the point of the parent that the button hangs from, and the same point of the
  // button is placed there. Anchor {1, 0} with offset {-20, 20} thus leaves 20 reference pixels to
  // the right and above. The button starts unbound.
  GameObject* MakeButton(const std::string& name, Transform* parent, Vector2 anchor, Vector2 offset, Vector2 size) {
    GameObject* b = engine.CreateObject(name, parent);
    UIRect::Place(b, anchor, offset, size);
    b->AddComponent<Image>(Color{0.2f, 0.2f, 0.2f, 1});
    b->AddComponent<Button>();
    return b;
  }
};

// A button, what it is bound to, and the exact entry the Menu should record after one click.
struct BindCase {
  const char* button;
  const char* operation;
  OpArg arg;
  const char* expected;
};

TEST_F(Widgets, ClickingANamedButtonCallsItsOperationWithItsArgument) {
  const BindCase cases[] = {
      {"City2Btn", "SelectCity", OpArg(1), "SelectCity 1"},
      {"CloseCities", "CitySelectPanelStatus", OpArg(false), "CitySelectPanelStatus false"},
      {"GarageBtn", "FireBaseEvenetClick", OpArg("garage"), "FireBaseEvenetClick garage"},
      {"QuitBtn", "Quit", OpArg(), "Quit"},
  };
  // All four buttons share one rectangle and cover each other, which does not matter to clicks
  // made by name.
  for (const auto& c : cases) {
    GameObject* b = MakeButton(c.button, canvas->transform(), {0, 0}, {0, 0}, {100, 50});
    b->GetComponent<Button>()->Bind(menu, c.operation, c.arg);
  }
  // A second loop, so that all the buttons exist and are bound before the first click. A lookup
  // that found the wrong one would then show up as a wrong call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    menu->calls.clear();
    EXPECT_TRUE(ui.Click(c.button));
    EXPECT_EQ(menu->calls, std::vector<std::string>{c.expected});
  }
  // A wrong name is no crash: the click returns false and the console says which name was not
  // found.
  EXPECT_FALSE(ui.Click("NoSuchButton"));
  EXPECT_TRUE(Console::Contains("no button named NoSuchButton"));
  // Scripts press a button through its object's "Click" operation.
  menu->calls.clear();
  EXPECT_TRUE(engine.Find("QuitBtn")->GetComponent<Button>()->CallOperation("Click", {}));
  EXPECT_EQ(menu->calls, std::vector<std::string>{"Quit"});
}

TEST_F(Widgets, HiddenOrDisabledButtonsCannotBeClicked) {
  GameObject* panel = engine.CreateObject("Quit_panel", canvas->transform());
  panel->AddComponent<Panel>(Color{0, 0, 0, 0.6f});
  GameObject* yes = MakeButton("Yes", panel->transform(), {0.5f, 0.5f}, {0, 0}, {200, 80});
  yes->GetComponent<Button>()->Bind(menu, "Quit");

  // The steps are not independent. Each one changes the state left by the step before, so their
  // order matters.
  struct Step {
    const char* what;
    std::function<void()> setup;
    bool clickable;
  };
  // Where a step tests a new cause, it first undoes the previous one: the object is shown again
  // before the component is disabled. That leaves a single reason for the refused click.
  const Step steps[] = {
      {"shown", [] {}, true},
      {"its panel hidden", [&] { panel->GetComponent<Panel>()->Hide(); }, false},
      {"panel shown again", [&] { panel->GetComponent<Panel>()->Show(); }, true},
      {"its own object hidden", [&] { yes->SetActive(false); }, false},
      {"shown, button component disabled", [&] { yes->SetActive(true); yes->GetComponent<Button>()->SetEnabled(false); }, false},
      {"enabled, not interactable", [&] { yes->GetComponent<Button>()->SetEnabled(true); yes->GetComponent<Button>()->SetInteractable(false); }, false},
      {"interactable again", [&] { yes->GetComponent<Button>()->SetInteractable(true); }, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.setup();
    menu->calls.clear();
    // The click by name and the direct click on the component both reach the Menu, which is why
    // two calls are expected below when the button is clickable.
    EXPECT_EQ(ui.Click("Yes"), s.clickable);
    EXPECT_EQ(yes->GetComponent<Button>()->Click(), s.clickable);
    EXPECT_EQ(menu->calls.size(), s.clickable ? 2u : 0u);
    // Pointer presses obey the same rule.
    ScreenRect r = ui.RectOf(yes);
    // Cleared again so that the pointer's click is counted apart from the two above.
    menu->calls.clear();
    ui.ClickAt(r.CenterX(), r.CenterY());
    EXPECT_EQ(menu->calls.size(), s.clickable ? 1u : 0u);
  }
}

TEST_F(Widgets, AGoneTargetOrUnknownOperationCallsNothing) {
  GameObject* b = MakeButton("Btn", canvas->transform(), {0, 0}, {0, 0}, {50, 50});
  GameObject* target = engine.CreateObject("Temp");
  // This second Menu lives on an object of its own, so it can be destroyed without touching the
  // fixture's.
  Menu* temp = target->AddComponent<Menu>();
  b->GetComponent<Button>()->Bind(temp, "Quit");
  EXPECT_TRUE(ui.Click("Btn"));
  engine.Destroy(target);
  engine.Frame(0.02f);
  // The button still has its binding to the destroyed component, and the click has to notice that
  // and return false.
  EXPECT_FALSE(ui.Click("Btn"));
  EXPECT_TRUE(Console::Contains("is gone"));

  // Binding again replaces the lost target. This target exists, so the click now fails for the
  // other reason, the Menu refusing the name.
  b->GetComponent<Button>()->Bind(menu, "NoSuchOperation");
  EXPECT_FALSE(ui.Click("Btn"));
  EXPECT_TRUE(Console::Contains("Menu has no operation NoSuchOperation"));
}

TEST_F(Widgets, BindByNameFindsTheTargetAtClickTime) {
  GameObject* b = MakeButton("Later", canvas->transform(), {0, 0}, {0, 0}, {50, 50});
  // Object, component and operation are given as names, so binding works before the controller
  // exists. The first click finds nothing, and the second succeeds without binding again.
  b->GetComponent<Button>()->BindByName("Controller", "Menu", "SelectCity", OpArg(0));
  EXPECT_FALSE(ui.Click("Later"));
  Menu* m = engine.CreateObject("Controller")->AddComponent<Menu>();
  EXPECT_TRUE(ui.Click("Later"));
  EXPECT_EQ(m->calls, std::vector<std::string>{"SelectCity 0"});
}

TEST_F(Widgets, ListenersRunWithTheOperation) {
  GameObject* b = MakeButton("Btn", canvas->transform(), {0, 0}, {0, 0}, {50, 50});
  int n = 0;
  b->GetComponent<Button>()->AddListener([&] { ++n; });
  // A listener alone is enough for a successful click, even though no operation is bound yet.
  EXPECT_TRUE(ui.Click("Btn"));
  b->GetComponent<Button>()->Bind(menu, "Quit");
  EXPECT_TRUE(ui.Click("Btn"));
  // The listener ran on both clicks, the operation only on the second, after Bind. Adding an
  // operation therefore does not replace the listeners.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(menu->calls.size(), 1u);
  EXPECT_EQ(b->GetComponent<Button>()->ClickCount(), 2);
}

TEST_F(Widgets, CopiedButtonsCallTheirOwnCopy) {
  GameObject* tpl = engine.CreateTemplate("Slot");
  Menu* original = tpl->AddComponent<Menu>();
  GameObject* btn = engine.CreateObject("SlotBtn", tpl->transform());
  // The binding points at a Menu inside the same template, which is the case where a plain copy of
  // the pointer would lead back to the template.
  btn->AddComponent<Button>()->Bind(original, "Quit");
  GameObject* copy = engine.Instantiate(tpl, canvas->transform(), {}, Quaternion::Identity());
  // The template holds a button of the same name, yet the click reaches the one in the copy, as
  // the two checks below show.
  EXPECT_TRUE(ui.Click("SlotBtn"));
  EXPECT_EQ(copy->GetComponent<Menu>()->calls.size(), 1u);
  EXPECT_TRUE(original->calls.empty());
}

TEST_F(Widgets, FillAmountIsClamped) {
  // NAN needs its own treatment: comparisons with it are false, so an ordinary clamp would let it
  // through. It must become 0, while INFINITY becomes 1.
  const std::pair<float, float> cases[] = {{-0.5f, 0}, {0.3f, 0.3f}, {1.7f, 1}, {NAN, 0}, {INFINITY, 1}};
  GameObject* gauge = engine.CreateObject("fill_Image", canvas->transform());
  Image* img = gauge->AddComponent<Image>(Color{0, 1, 0, 1});
  for (auto [in, out] : cases) {
    img->SetFillAmount(in);
    EXPECT_EQ(img->FillAmount(), out) << in;
    EXPECT_EQ(ui.FillOf("fill_Image"), out);
  }
  // -1 lies outside the range of a clamped fill, so callers can tell a missing image from an empty
  // one.
  EXPECT_EQ(ui.FillOf("nothing"), -1);
}

TEST_F(Widgets, ScriptsReadTextsAndVisibility) {
  GameObject* bar = engine.CreateObject("TimerBar", canvas->transform());
  bar->AddComponent<Panel>();
  GameObject* t = engine.CreateObject("TimerText", bar->transform());
  t->AddComponent<Text>("01:30");
  EXPECT_EQ(ui.TextOf("TimerText"), "01:30");
  // The first child of a panel holds its text.
  EXPECT_EQ(bar->GetComponent<Panel>()->Child(0)->GetComponent<Text>()->GetText(), "01:30");
  // An index past the end or below zero gives null and not a crash, so callers can probe for a
  // child.
  EXPECT_EQ(bar->GetComponent<Panel>()->Child(1), nullptr);
  EXPECT_EQ(bar->GetComponent<Panel>()->Child(-1), nullptr);
  EXPECT_TRUE(ui.IsShown("TimerText"));
  bar->GetComponent<Panel>()->Hide();
  // The text's own object was not touched; hiding the panel above it is enough.
  EXPECT_FALSE(ui.IsShown("TimerText"));
  EXPECT_EQ(ui.TextOf("TimerText"), "01:30");  // hidden texts can still be read
}

struct ScreenCase {
  const char* what;
  int width, height;
};

TEST_F(Widgets, AnchorsKeepWidgetsAtTheirCornersOnEveryScreen) {
  // The sizes include wider and narrower shapes than the 16:9 reference and one smaller than it,
  // so both the width and the height get to decide the scale.
  const ScreenCase screens[] = {{"desktop 16:9", 1280, 720},
                                {"full HD", 1920, 1080},
                                {"phone landscape 19.5:9", 2340, 1080},
                                {"tablet 4:3", 2048, 1536},
                                {"small window", 640, 360}};
  GameObject* pause = MakeButton("PauseBtn", canvas->transform(), {1, 0}, {-20, 20}, {80, 80});
  GameObject* speed = engine.CreateObject("Speed", canvas->transform());
  // Anchored to the middle of the bottom edge, so the negative offset lifts it 30 reference pixels
  // above that edge.
  UIRect::Place(speed, {0.5f, 1}, {0, -30}, {300, 60});
  GameObject* cover = engine.CreateObject("LoadingPanel", canvas->transform());
  UIRect::Stretch(cover);
  for (const auto& s : screens) {
    SCOPED_TRACE(s.what);
    ui.SetScreenSize(s.width, s.height);
    float k = ui.ScaleFactor();
    // The smaller ratio is used, so the 1280×720 reference area fits in both directions. On the
    // tablet 2048/1280 = 1.6 is below 1536/720 = 2.13, so the scale is 1.6 and the pause button is
    // 128 pixels wide, ending 32 pixels from the right edge.
    EXPECT_FLOAT_EQ(k, std::min(s.width / 1280.0f, s.height / 720.0f));
    ScreenRect p = ui.RectOf(pause);
    EXPECT_NEAR(p.x + p.width, s.width - 20 * k, 1e-3f);  // 20 reference pixels from the right edge
    EXPECT_NEAR(p.y, 20 * k, 1e-3f);
    EXPECT_NEAR(p.width, 80 * k, 1e-3f);
    EXPECT_NEAR(p.height, 80 * k, 1e-3f);
    ScreenRect sp = ui.RectOf(speed);
    EXPECT_NEAR(sp.CenterX(), s.width / 2.0f, 1e-3f);
    EXPECT_NEAR(sp.y + sp.height, s.height - 30 * k, 1e-3f);
    ScreenRect c = ui.RectOf(cover);
    // The stretched panel must match the screen itself, not the scaled reference area, which would
    // leave strips uncovered on other shapes.
    EXPECT_EQ(c.width, static_cast<float>(s.width));
    EXPECT_EQ(c.height, static_cast<float>(s.height));
    // Everything fits on screen.
    EXPECT_GE(p.x, 0);
    EXPECT_LE(sp.x + sp.width, static_cast<float>(s.width));
  }
}

TEST_F(Widgets, PressAndReleaseOverTheSameButtonClicks) {
  GameObject* b = MakeButton("ChangeCam", canvas->transform(), {0, 0}, {10, 10}, {100, 100});
  GameObject* label = engine.CreateObject("Label", b->transform());
  label->AddComponent<Text>("View")->SetRaycastTarget(true);  // the label catches the press for its button
  b->GetComponent<Button>()->Bind(menu, "Quit");
  EXPECT_TRUE(ui.PointerDown(0, 50, 50));
  EXPECT_TRUE(b->GetComponent<Button>()->Pressed());
  // The release is at a different point from the press but still on the button, which covers 10 to
  // 110 both ways. Only the button has to match, not the point.
  ui.PointerUp(0, 55, 55);
  EXPECT_EQ(menu->calls.size(), 1u);
  EXPECT_FALSE(b->GetComponent<Button>()->Pressed());

  // Dragged off before release: no click.
  ui.PointerDown(1, 50, 50);
  ui.PointerUp(1, 500, 500);
  EXPECT_EQ(menu->calls.size(), 1u);
  // A press on empty screen is not the UI's.
  EXPECT_FALSE(ui.PointerDown(2, 600, 600));
  ui.PointerUp(2, 600, 600);
  // Two fingers: each press is its own.
  ui.PointerDown(3, 20, 20);
  ui.PointerDown(4, 600, 600);
  // Finger 4 lifts first, on empty screen, and must not end the press of finger 3. Its own release
  // then gives the second call, the first being the click at the top.
  ui.PointerUp(4, 600, 600);
  ui.PointerUp(3, 20, 20);
  EXPECT_EQ(menu->calls.size(), 2u);
}

TEST_F(Widgets, HoldButtonsHoldAnInputButtonWhilePressed) {
  GameObject* gas = MakeButton("GasPedal", canvas->transform(), {1, 1}, {-20, -20}, {120, 120});
  gas->GetComponent<Button>()->SetHoldInput("Gas");
  ScreenRect r = ui.RectOf(gas);
  // The same input object that the rest of the engine reads, so a held pedal looks there like any
  // other input button.
  Input& in = engine.input();
  EXPECT_TRUE(ui.PointerDown(7, r.CenterX(), r.CenterY()));
  EXPECT_TRUE(in.GetButton("Gas"));
  // A second finger on the same pedal; lifting one keeps it held.
  ui.PointerDown(8, r.CenterX() + 5, r.CenterY());
  // The press is tracked per finger: with 7 and 8 down, lifting 7 leaves one holder, and "Gas" is
  // let go when 8 lifts too.
  ui.PointerUp(7, r.CenterX(), r.CenterY());
  EXPECT_TRUE(in.GetButton("Gas"));
  ui.PointerUp(8, r.CenterX() + 5, r.CenterY());
  EXPECT_FALSE(in.GetButton("Gas"));
  // Released when the finger slides off, and when the pedal is hidden under the finger.
  ui.PointerDown(1, r.CenterX(), r.CenterY());
  ui.PointerUp(1, 5, 5);
  EXPECT_FALSE(in.GetButton("Gas"));
  ui.PointerDown(2, r.CenterX(), r.CenterY());
  // No PointerUp or frame follows, so hiding the pedal must release the input by itself. Otherwise
  // "Gas" would stay held with no button left to release it.
  gas->SetActive(false);
  EXPECT_FALSE(in.GetButton("Gas"));
  EXPECT_FALSE(gas->GetComponent<Button>()->Pressed());
}

TEST_F(Widgets, AnOpaquePanelOnTopBlocksButtonsBelow) {
  GameObject* b = MakeButton("Under", canvas->transform(), {0, 0}, {0, 0}, {200, 200});
  b->GetComponent<Button>()->Bind(menu, "Quit");
  // Created after the button under the same parent, so it lies above it.
  GameObject* overlay = engine.CreateObject("PausePanel", canvas->transform());
  UIRect::Stretch(overlay);
  overlay->AddComponent<Panel>(Color{0, 0, 0, 0.5f});
  EXPECT_FALSE(ui.ClickAt(50, 50));
  overlay->GetComponent<Panel>()->SetColor({0, 0, 0, 0});  // a see-through group does not block
  EXPECT_TRUE(ui.ClickAt(50, 50));
  // The colour is restored before the panel is hidden, so the next click gets through because of
  // the hiding and not because of the transparency.
  overlay->GetComponent<Panel>()->SetColor({0, 0, 0, 0.5f});
  overlay->SetActive(false);
  EXPECT_TRUE(ui.ClickAt(50, 50));
  // A canvas with a higher sorting order lies on top of everything in a lower one.
  GameObject* top = engine.CreateObject("Popup");
  top->AddComponent<Canvas>()->sortingOrder = 10;
  // The image sits directly on the canvas object and no place is set for it, yet it catches the
  // press at this point.
  top->AddComponent<Image>(Color{1, 1, 1, 1});
  EXPECT_FALSE(ui.ClickAt(50, 50));
}

TEST_F(Widgets, DrawListHoldsShownWidgetsParentsFirst) {
  GameObject* hud = engine.CreateObject("GamePlay", canvas->transform());
  hud->AddComponent<Panel>(Color{0, 0, 0, 0.2f});
  GameObject* speed = engine.CreateObject("SpeedText", hud->transform());
  speed->AddComponent<Text>("42 km/h", 30);
  GameObject* gauge = engine.CreateObject("FuelGauge", hud->transform());
  gauge->AddComponent<Image>(Color{0, 1, 0, 1})->SetFillAmount(0.25f);
  GameObject* banner = engine.CreateObject("Banner", hud->transform());
  auto* raw = banner->AddComponent<RawImage>();
  raw->SetTexture(Texture::Solid("banner", {1, 0, 0, 1}, 4, 2));
  // Full transparency keeps the banner out of the first list although its texture is already set.
  raw->SetColor({1, 1, 1, 0});  // invisible until its picture is ready
  GameObject* hidden = engine.CreateObject("Hidden", canvas->transform());
  hidden->AddComponent<Text>("secret");
  hidden->SetActive(false);
  // This text has no Canvas above it, so it belongs to no screen and is left out.
  engine.CreateObject("NoCanvas")->AddComponent<Text>("not drawn");

  std::vector<UIDrawItem> items;
  ui.BuildDrawList(items);
  // The panel, the speed text and the gauge remain, in that order: the parent first, then its
  // children as they were created.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, UIDrawItem::Kind::Rect);
  EXPECT_EQ(items[1].text, "42 km/h");
  // Font sizes are given in reference pixels and scaled like the layout, so text keeps its
  // proportion to the widgets.
  EXPECT_NEAR(items[1].fontPixels, 30 * ui.ScaleFactor(), 1e-4f);
  EXPECT_FLOAT_EQ(items[2].fill, 0.25f);

  raw->SetColor({1, 1, 1, 1});
  ui.BuildDrawList(items);
  // Only the banner's alpha changed. It joins at the end because it was created last among the
  // panel's children.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[3].kind, UIDrawItem::Kind::Texture);
  EXPECT_EQ(items[3].texture, raw->GetTexture().get());
}

}  // namespace
}  // namespace tc
