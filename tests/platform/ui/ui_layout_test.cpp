// Layout files: a menu file built into widgets (places on two screens, styles, hidden panels,
// labels, fills), its buttons reaching their operations, pedals holding input buttons, buttons
// bound to objects that appear later, and bad files refused with the place of the fault.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_layout.h"

namespace tc {
namespace {

// Records the operations called on it, with the argument's kind and value.
class Probe : public ComponentT<Probe> {
 public:
  // One entry per accepted call, written as operation, kind and value, for example "SelectCity int
  // 1". Comparing the whole vector therefore checks the argument's type as well as how often the
  // call was made.
  std::vector<std::string> calls;
  // Returns false without recording for the single name "Unknown" and accepts any other name, so a
  // test can use operations that no real component offers.
  bool CallOperation(std::string_view name, const OpArg& arg) override {
    if (name == "Unknown") return false;
    // The visitor picks a branch by the exact type held, so false prints as "bool false" and not
    // as an int. Floats go through std::to_string, which writes six decimals: 0.25 becomes
    // "0.250000". The last branch appends the value to a string, so an argument kind that cannot
    // be appended would stop this from compiling.
    std::string a = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return "none";
          else if constexpr (std::is_same_v<T, int>) return "int " + std::to_string(v);
          else if constexpr (std::is_same_v<T, bool>) return v ? "bool true" : "bool false";
          else if constexpr (std::is_same_v<T, float>) return "float " + std::to_string(v);
          else return "string " + v;
        },
        arg.value);
    calls.push_back(std::string(name) + " " + a);
    return true;
  }
};

// Shared by the build, pedal and LoadFile tests. The table of places, the style checks and the
// counts of two top widgets and seven children all depend on it, so a change here needs matching
// changes there. "menuButton" takes its type, colour and size from "base" and adds the text
// settings.
const char* kMenu = R"({
  "styles": {
    "base":       {"type": "button", "color": [0.95, 0.55, 0.1, 1], "size": [300, 72]},
    "menuButton": {"style": "base", "textColor": [1, 1, 0, 1], "fontSize": 30, "bold": true},
    "caption":    {"type": "text", "fontSize": 26, "textColor": [1, 1, 1, 1]}
  },
  "canvas": {"name": "MenuCanvas", "sortingOrder": 3},
  "widgets": [
    {"name": "MainMenuPanel", "type": "panel", "color": [0, 0, 0, 0.4], "stretch": 0, "children": [
      {"name": "Backdrop", "style": "menuButton", "stretch": 10, "interactable": false},
      {"name": "Title", "style": "caption", "text": "TRUCK CITY", "fontSize": 64, "anchor": [0.5, 0], "offset": [0, 80], "size": [800, 90]},
      {"name": "PlayBtn", "style": "menuButton", "text": "PLAY", "anchor": [0.5, 0.5], "offset": [0, 0], "operation": "Play"},
      {"name": "CityBtn", "style": "menuButton", "text": "CITY 2", "anchor": [0.5, 0.5], "offset": [0, 90], "operation": "SelectCity", "arg": 1},
      {"name": "Gauge", "type": "image", "color": [0.2, 0.9, 0.3, 1], "fill": 0.5, "fillMethod": "vertical", "anchor": [0, 1], "offset": [20, -20], "size": [200, 24]},
      {"name": "GasBtn", "type": "button", "text": "GAS", "holdInput": "Gas", "navigable": false, "anchor": [1, 1], "offset": [-24, -24], "size": [120, 120]},
      {"name": "Banner", "type": "rawimage", "raycast": false, "anchorMin": [0, 0], "anchorMax": [1, 0], "pivot": [0.5, 0], "anchoredPosition": [0, 10], "sizeDelta": [-40, 50]}
    ]},
    {"name": "GaragePanel", "type": "panel", "shown": false, "children": [
      {"name": "BuyBtn", "type": "button", "text": "BUY", "align": "left", "operation": "Buy", "arg": "truck"}
    ]}
  ]
})";

// Gives each test a fresh engine with the UI installed and one Probe that layouts can use as the
// target of their operations.
struct Layouts : ::testing::Test {
  Engine engine;
  // Members are initialised in the order of declaration, so this must stay below the engine it is
  // installed into.
  UISystem& ui = UISystem::Install(engine);
  Probe* probe = nullptr;

  // The console is cleared because messages are searched with Console::Contains, and text left by
  // an earlier test could satisfy that search.
  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    probe = engine.CreateObject("GameManager")->AddComponent<Probe>();
  }
  // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns a layout. After a failed load the test goes on with whatever LoadText left in the
  // layout. The path given here is the one that messages start with.
  UILayout Load(const char* text) {
    UILayout l;
    std::string error;
    EXPECT_TRUE(UILayout::LoadText(text, "content/ui/test.json", l, error)) << error;
    return l;
  }
};

// A widget's expected rectangle on two screens, as left, top, width and height in screen pixels.
struct Place {
  const char* name;
  // The phone's scale is the smaller of 2400/1280 = 1.875 and 1080/720 = 1.5, so the canvas is
  // 1600×720 reference pixels there. PlayBtn, 300 wide and centred, starts at 800 - 150 = 650
  // reference pixels, which is 975 on the screen.
  ScreenRect desktop, phone;  // 1280×720 (the reference) and 2400×1080 (scale 1.5, wider)
};

TEST_F(Layouts, AMenuFileBuildsItsWidgetTreeWithItsPlacesOnEveryScreen) {
  UILayout layout = Load(kMenu);
  // The probe passed here receives the operations of buttons that name no object of their own.
  GameObject* root = layout.Build(engine, probe);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "MenuCanvas");
  ASSERT_NE(root->GetComponent<Canvas>(), nullptr);
  EXPECT_EQ(root->GetComponent<Canvas>()->sortingOrder, 3);

  // The anchor also serves as the widget's pivot: Gauge hangs from the bottom left, so its top is
  // 720 - 20 - 24 = 676. Banner spans its parent's width with a sizeDelta of -40, giving 1280 - 40
  // = 1240, and its middle pivot splits the rest into 20 on both sides. GasBtnLabel comes from the
  // button's "text" key and fills the button.
  const Place places[] = {
      {"MainMenuPanel", {0, 0, 1280, 720}, {0, 0, 2400, 1080}},
      {"Title", {240, 80, 800, 90}, {600, 120, 1200, 135}},
      {"PlayBtn", {490, 324, 300, 72}, {975, 486, 450, 108}},
      {"CityBtn", {490, 414, 300, 72}, {975, 621, 450, 108}},
      {"Gauge", {20, 676, 200, 24}, {30, 1014, 300, 36}},
      {"GasBtn", {1136, 576, 120, 120}, {2184, 864, 180, 180}},
      {"GasBtnLabel", {1136, 576, 120, 120}, {2184, 864, 180, 180}},
      {"Banner", {20, 10, 1240, 50}, {30, 15, 2340, 75}},
      {"Backdrop", {10, 10, 1260, 700}, {15, 15, 2370, 1050}},  // its stretch replaces the style's size
  };
  // The tree is built once and only the screen size changes, so the second pass shows that places
  // follow the screen without a rebuild.
  for (int screen = 0; screen < 2; ++screen) {
    screen == 0 ? ui.SetScreenSize(1280, 720) : ui.SetScreenSize(2400, 1080);
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(p.name) + (screen == 0 ? " on the desktop" : " on the phone"));
      GameObject* o = FindWidget(root, p.name);
      // Stops the test here, because the rectangle of a missing widget would tell nothing.
      ASSERT_NE(o, nullptr);
      const ScreenRect want = screen == 0 ? p.desktop : p.phone;
      ScreenRect got = ui.RectOf(o);
      EXPECT_NEAR(got.x, want.x, 0.01f);
      EXPECT_NEAR(got.y, want.y, 0.01f);
      EXPECT_NEAR(got.width, want.width, 0.01f);
      EXPECT_NEAR(got.height, want.height, 0.01f);
    }
  }

  // The tree, by paths and at any depth; every object on the UI layer.
  EXPECT_EQ(FindWidget(root, "MainMenuPanel/PlayBtn/PlayBtnLabel"), FindWidget(root, "PlayBtnLabel"));
  EXPECT_EQ(FindWidget(root, "PlayBtn")->transform()->Parent()->gameObject()->Name(), "MainMenuPanel");
  // A name that is not in the tree gives null, so the chained lookups in this test rely on the
  // names being present in the menu text.
  EXPECT_EQ(FindWidget(root, "NoSuchWidget"), nullptr);
  const int uiLayer = engine.layers().NameToLayer("UI");
  // The list mixes the canvas, a hidden panel and labels made by the build itself, since these
  // have no widget entry of their own in the file.
  for (const char* n : {"MenuCanvas", "MainMenuPanel", "Title", "PlayBtn", "PlayBtnLabel", "GaragePanel", "BuyBtnLabel"})
    EXPECT_EQ(FindWidget(root, n)->Layer(), uiLayer) << n;

  // Hidden panels are built, then switched off with what they hold.
  GameObject* garage = FindWidget(root, "GaragePanel");
  ASSERT_NE(garage, nullptr);
  EXPECT_FALSE(garage->ActiveInHierarchy());
  // BuyBtn has no "shown" key of its own. It counts as hidden because the panel above it is
  // switched off.
  EXPECT_FALSE(ui.IsShown("BuyBtn"));
  EXPECT_TRUE(ui.IsShown("PlayBtn"));
  // "align" is written on the button but takes effect on its label. The lookup also shows that
  // FindWidget reaches into hidden branches.
  EXPECT_EQ(FindWidget(root, "BuyBtnLabel")->GetComponent<Text>()->Alignment(), TextAlign::Left);

  // Styles, overridden by the widget's own keys; a style borrowing from another style.
  const Text* title = FindWidget(root, "Title")->GetComponent<Text>();
  EXPECT_EQ(title->GetText(), "TRUCK CITY");
  // The title's own 64 wins over the 26 of its "caption" style.
  EXPECT_EQ(title->FontSize(), 64);
  EXPECT_EQ(ui.TextOf("PlayBtnLabel"), "PLAY");
  const Text* label = FindWidget(root, "PlayBtnLabel")->GetComponent<Text>();
  // Text settings given to a button, here through its style, end up on the label's Text, while
  // "color" goes to the button's Image.
  EXPECT_EQ(label->FontSize(), 30);
  EXPECT_TRUE(label->Bold());
  EXPECT_EQ(label->GetColor().b, 0);  // the style's yellow
  EXPECT_FALSE(label->RaycastTarget());  // presses go to the button under it
  // This value travels through two styles: PlayBtn names "menuButton", which takes the colour from
  // "base".
  EXPECT_EQ(FindWidget(root, "PlayBtn")->GetComponent<Image>()->GetColor().g, 0.55f);
  EXPECT_EQ(FindWidget(root, "MainMenuPanel")->GetComponent<Panel>()->GetColor().a, 0.4f);
  EXPECT_FALSE(FindWidget(root, "Banner")->GetComponent<RawImage>()->RaycastTarget());

  EXPECT_FLOAT_EQ(ui.FillOf("Gauge"), 0.5f);
  EXPECT_EQ(FindWidget(root, "Gauge")->GetComponent<Image>()->GetFillMethod(), FillMethod::Vertical);
  const Button* gas = FindWidget(root, "GasBtn")->GetComponent<Button>();
  EXPECT_FALSE(gas->Navigable());
  EXPECT_EQ(gas->HoldInput(), "Gas");
  // PlayBtn sets no "navigable" key, so this fixes the default as true; GasBtn above turns it off.
  EXPECT_TRUE(FindWidget(root, "PlayBtn")->GetComponent<Button>()->Navigable());
  EXPECT_FALSE(FindWidget(root, "Backdrop")->GetComponent<Button>()->Interactable());
  // Widget names in the menu are unique, and a repeated one would leave a warning here.
  EXPECT_TRUE(layout.warnings.empty());
}

// The JSON type of "arg" decides the kind passed on: a missing key gives none, 1 an int, 0.25 a
// float, false a bool and quoted text a string.
TEST_F(Layouts, ButtonsCallTheirOperationWithTheArgumentOfTheFile) {
  // The buttons are 10 pixels wide and start 20 pixels apart, so a point on the screen can belong
  // to one of them at most.
  UILayout layout = Load(R"({"widgets": [
    {"name": "Plain", "type": "button", "operation": "Play", "anchor": [0, 0], "size": [10, 10]},
    {"name": "Whole", "type": "button", "operation": "SelectCity", "arg": 1, "anchor": [0, 0], "offset": [20, 0], "size": [10, 10]},
    {"name": "Part", "type": "button", "operation": "SetVolume", "arg": 0.25, "anchor": [0, 0], "offset": [40, 0], "size": [10, 10]},
    {"name": "Flag", "type": "button", "operation": "CitySelectPanelStatus", "arg": false, "anchor": [0, 0], "offset": [60, 0], "size": [10, 10]},
    {"name": "Word", "type": "button", "operation": "FireBaseEvenetClick", "arg": "garage", "anchor": [0, 0], "offset": [80, 0], "size": [10, 10]}
  ]})");
  layout.Build(engine, probe);
  const std::pair<const char*, const char*> cases[] = {
      {"Plain", "Play none"},
      {"Whole", "SelectCity int 1"},
      {"Part", "SetVolume float 0.250000"},
      {"Flag", "CitySelectPanelStatus bool false"},
      {"Word", "FireBaseEvenetClick string garage"},
  };
  for (auto& [button, call] : cases) {
    SCOPED_TRACE(button);
    // Without this the calls of earlier rows would still be in the list and the comparison below
    // would fail.
    probe->calls.clear();
    EXPECT_TRUE(ui.Click(button));
    EXPECT_EQ(probe->calls, std::vector<std::string>{call});
  }
  // The pointer reaches the same buttons.
  probe->calls.clear();
  // At scale 1 the button "Whole" covers x from 20 to 30 and y from 0 to 10, so this point lies in
  // its middle.
  EXPECT_TRUE(ui.ClickAt(25, 5));
  EXPECT_EQ(probe->calls, std::vector<std::string>{"SelectCity int 1"});
}

TEST_F(Layouts, AHoldButtonHoldsTheEngineInputButtonWhilePressed) {
  UILayout layout = Load(kMenu);
  layout.Build(engine, probe);
  // The centre is taken from the laid-out rectangle, so the test does not depend on the screen
  // size.
  ScreenRect gas = ui.RectOf(engine.Find("GasBtn"));
  EXPECT_TRUE(ui.PointerDown(1, gas.CenterX(), gas.CenterY()));
  EXPECT_TRUE(engine.input().GetButton("Gas"));
  // The release must carry the same pointer number as the press, since that number ties the two
  // together.
  ui.PointerUp(1, gas.CenterX(), gas.CenterY());
  EXPECT_FALSE(engine.input().GetButton("Gas"));
}

TEST_F(Layouts, ObjectBoundButtonsFindTheirTargetWhenClicked) {
  UILayout layout = Load(R"({"widgets": [
    {"name": "Typed", "type": "button", "object": "Garage/Door", "component": "Probe", "operation": "Open", "arg": 2},
    {"name": "Untyped", "type": "button", "object": "Garage/Door", "operation": "Close"}
  ]})");
  // No default target is needed, because both buttons name an object. The build succeeds although
  // that object does not exist yet.
  layout.Build(engine, nullptr);
  // Before the target exists the click calls nothing.
  EXPECT_FALSE(ui.Click("Typed"));
  EXPECT_FALSE(ui.Click("Untyped"));
  GameObject* garage = engine.CreateObject("Garage");
  // The parent matters: the buttons look for the path "Garage/Door", not for the bare name.
  GameObject* door = engine.CreateObject("Door", garage->transform());
  door->AddComponent<UIRect>();  // a component without the operation comes first
  Probe* doorProbe = door->AddComponent<Probe>();
  EXPECT_TRUE(ui.Click("Typed"));
  EXPECT_TRUE(ui.Click("Untyped"));
  // "Typed" goes to the named component. "Untyped" passes over the UIRect, which does not take
  // "Close", and reaches the Probe after it.
  EXPECT_EQ(doorProbe->calls, (std::vector<std::string>{"Open int 2", "Close none"}));
  EXPECT_TRUE(probe->calls.empty());
  // A hidden target is not looked up.
  door->SetActive(false);
  EXPECT_FALSE(ui.Click("Typed"));
  // The count is still two, so the refused click did not reach the hidden door's component.
  EXPECT_EQ(doorProbe->calls.size(), 2u);
}

TEST_F(Layouts, SeveralLayoutsInOneSceneDrawInTheirCanvasOrder) {
  UILayout hud = Load(R"({"canvas": {"name": "Hud", "sortingOrder": 1}, "widgets": [
    {"name": "Speed", "type": "image", "color": [1, 0, 0, 1]}]})");
  UILayout pause = Load(R"({"canvas": {"name": "Pause", "sortingOrder": 5}, "widgets": [
    {"name": "Dim", "type": "panel", "color": [0, 0, 1, 1]}]})");
  // The pause layout is built first on purpose: if build order decided the drawing, its panel
  // would come out below the HUD.
  pause.Build(engine, probe);
  hud.Build(engine, probe);
  std::vector<UIDrawItem> items;
  ui.BuildDrawList(items);
  // Two items for two widgets, so the canvases themselves add nothing to the list.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].color.r, 1);  // the HUD below
  EXPECT_EQ(items[1].color.b, 1);  // the pause panel over it
  // Two builds of the same layout are two trees.
  GameObject* again = hud.Build(engine, probe);
  // With two objects named "Speed" in the scene, the engine's search returns one from an earlier
  // build, while FindWidget stays inside the tree it is given.
  EXPECT_NE(FindWidget(again, "Speed"), engine.Find("Speed"));
}

TEST_F(Layouts, DuplicateNamesAreReportedButBuilt) {
  UILayout l = Load(R"({"widgets": [{"name": "A", "type": "panel", "children": [{"name": "A", "type": "text"}]}]})");
  ASSERT_EQ(l.warnings.size(), 1u);
  // The place of the later widget comes first and the earlier holder of the name last. A repeated
  // name is a warning, so the load itself still succeeds.
  EXPECT_EQ(l.warnings[0], "content/ui/test.json: widgets[0].children[0].name: A also names widgets[0]");
  EXPECT_TRUE(Console::Contains("A also names widgets[0]"));
}

// A faulty file and the message it must give, without the leading path that the test adds.
struct BadFile {
  const char* text;
  const char* error;  // after "content/ui/bad.json: "
};

TEST_F(Layouts, ABadFileIsRefusedWholeNamingThePlace) {
  // Indices count from 0, so the fourth child is children[3]. Styles are checked even when no
  // widget uses them, as the rows with an empty widget list show. A fault that a widget gets from
  // its style is reported at the style: an image using style "b" gives "styles.b.operation".
  const BadFile cases[] = {
      {"{", "(root): not valid JSON"},
      {"[]", "(root): expected an object"},
      {"{}", "widgets: missing"},
      {R"({"widgets": [], "widget": []})", "widget: unknown key"},
      {R"({"widgets": [{"name": "P", "type": "panel", "children": [{"name": "a", "type": "text"},
          {"name": "b", "type": "text"}, {"name": "c", "type": "text"},
          {"name": "d", "type": "text", "anchor": [0.5], "size": [1, 1]}]}]})",
       "widgets[0].children[3].anchor: expected two numbers"},
      {R"({"widgets": [{"name": "P", "type": "panel", "colour": [1, 1, 1, 1]}]})", "widgets[0].colour: unknown key"},
      {R"({"widgets": [{"type": "panel"}]})", "widgets[0].name: missing"},
      {R"({"widgets": [{"name": "P"}]})", "widgets[0].type: missing (give it here or in the style)"},
      {R"({"widgets": [{"name": "P", "type": "slider"}]})",
       "widgets[0].type: expected one of panel, text, image, rawimage or button"},
      {R"({"widgets": [{"name": "P", "style": "nope"}]})", "widgets[0].style: unknown style nope"},
      {R"({"styles": {"s": {"type": "panel", "color": [1, 1, 1, 2]}}, "widgets": []})",
       "styles.s.color[3]: must lie between 0 and 1 (found 2)"},
      {R"({"widgets": [{"name": "P", "type": "panel", "color": "red"}]})",
       "widgets[0].color: expected a colour [r, g, b, a] of numbers from 0 to 1"},
      {R"({"widgets": [{"name": "B", "type": "button", "operation": "Go", "arg": [1, 2]}]})",
       "widgets[0].arg: expected a whole number, a number, true/false or a string"},
      {R"({"widgets": [{"name": "B", "type": "button", "arg": 1}]})", "widgets[0].arg: an argument needs an operation"},
      {R"({"widgets": [{"name": "T", "type": "text", "operation": "Go"}]})", "widgets[0].operation: a text has no operation"},
      {R"({"styles": {"b": {"operation": "Go"}}, "widgets": [{"name": "I", "type": "image", "style": "b"}]})",
       "styles.b.operation: an image has no operation"},
      {R"({"widgets": [{"name": "T", "type": "text", "color": [1, 1, 1, 1]}]})",
       "widgets[0].color: a text has no background colour (textColor sets the text's)"},
      {R"({"widgets": [{"name": "P", "type": "panel", "stretch": 4, "anchor": [0, 0], "size": [1, 1]}]})",
       "widgets[0].stretch: cannot be combined with anchor, offset and size (widgets[0].anchor)"},
      {R"({"widgets": [{"name": "P", "type": "panel", "anchor": [0, 0]}]})",
       "widgets[0].size: missing (a widget placed by its anchor needs a size)"},
      {R"({"styles": {"a": {"style": "b"}, "b": {"style": "a"}}, "widgets": []})",
       "styles.b.style: styles name each other in a loop: a -> b -> a"},
      {R"({"styles": {"s": {"name": "X"}}, "widgets": []})", "styles.s.name: a style cannot set name"},
      {R"({"widgets": [{"name": "P", "type": "panel", "children": {}}]})", "widgets[0].children: expected a list of widgets"},
      {R"({"widgets": [{"name": "G", "type": "image", "fill": 1.5}]})", "widgets[0].fill: must lie between 0 and 1 (found 1.5)"},
      {R"({"widgets": [{"name": "G", "type": "image", "fillMethod": "diagonal"}]})",
       "widgets[0].fillMethod: expected one of horizontal, vertical or radial"},
      {R"({"widgets": [{"name": "B", "type": "button", "component": "Probe", "operation": "Go"}]})",
       "widgets[0].component: a component needs an object"},
      {R"({"widgets": [{"name": "B", "type": "button", "navigable": 1}]})", "widgets[0].navigable: expected true or false"},
      {R"({"canvas": {"order": 2}, "widgets": []})", "canvas.order: unknown key"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    UILayout out;
    // A marker value: if the loader wrote to the output before finding the fault, this name would
    // be lost.
    out.canvasName = "Untouched";
    std::string error;
    EXPECT_FALSE(UILayout::LoadText(c.text, "content/ui/bad.json", out, error));
    // The whole message is compared, so any rewording in the loader has to be repeated in the
    // table.
    EXPECT_EQ(error, std::string("content/ui/bad.json: ") + c.error);
    EXPECT_EQ(out.canvasName, "Untouched");
    EXPECT_TRUE(out.widgets.empty());
  }
  UILayout out;
  std::string error;
  // A file that cannot be opened has no place inside it to name, so the message holds just the
  // path and the reason.
  EXPECT_FALSE(UILayout::LoadFile("/nonexistent/menu.json", out, error));
  EXPECT_EQ(error, "/nonexistent/menu.json: cannot be read");
}

TEST_F(Layouts, LoadFileReadsTheFileAndNamesItInMessages) {
  const std::string path = ::testing::TempDir() + "layout_test_menu.json";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before LoadFile opens it. A named stream could still hold the text in its buffer.
  std::ofstream(path) << kMenu;
  UILayout l;
  std::string error;
  ASSERT_TRUE(UILayout::LoadFile(path, l, error)) << error;
  EXPECT_EQ(l.source, path);
  ASSERT_EQ(l.widgets.size(), 2u);
  // Labels are not counted, because they are created by Build and are not part of the loaded
  // layout.
  EXPECT_EQ(l.widgets[0].children.size(), 7u);
  // Opening for output empties the file first, so nothing of the longer menu remains behind this
  // text.
  std::ofstream(path) << R"({"widgets": [{"name": "P", "type": "panel", "shown": "yes"}]})";
  EXPECT_FALSE(UILayout::LoadFile(path, l, error));
  EXPECT_EQ(error, path + ": widgets[0].shown: expected true or false");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tc
