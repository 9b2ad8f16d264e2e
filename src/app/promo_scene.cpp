// The cross-promotion's place in the game's scenes.
#include "app/promo_scene.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/summary_sections.h"
#include "platform/android/jar_loader.h"
#include "platform/core/log.h"
#include "platform/ui/ui_layout.h"
#include "platform/web/headless_web.h"
#include "platform/web/web.h"
#include "promo/ias_handler.h"
#include "promo/ias_manager.h"
#include "traffic/city_loader.h"

namespace tc::app {

using nlohmann::json;

// One instance for the whole process, shared by all engines, so values set here must be in place
// before AddPromoManager reads them.
PromoRuntime& Promo() {
  static PromoRuntime r;
  return r;
}

// Fills a local value and moves it to `out` only at the end, so a failed load leaves `out` as it
// was. Reading stops at the first bad entry. Absent keys keep their defaults and unknown keys are
// ignored.
bool LoadPromoContent(const std::string& path, PromoContent& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  // With exceptions turned off, malformed text gives a discarded value, which the next check turns
  // into an ordinary error.
  const json j = json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  PromoContent c;
  // Returns false so that a check can record its error and leave in one statement.
  auto fail = [&](const std::string& where, const std::string& why) {
    error = path + ": " + where + ": " + why;
    return false;
  };
  auto str = [&](const char* key, std::string& field) {
    if (!j.contains(key)) return true;
    if (!j[key].is_string()) return fail(key, "not a string");
    field = j[key].get<std::string>();
    return true;
  };
  // Both bounds are inclusive, and an absent key counts as success. With bounds 1 and 5, the list
  // [2, 6] under rotateScreens fails with "rotateScreens[1]: not a whole number from 1 to 5".
  auto ints = [&](const char* key, std::vector<int>& field, int lo, int hi) {
    if (!j.contains(key)) return true;
    if (!j[key].is_array()) return fail(key, "not a list");
    for (size_t i = 0; i < j[key].size(); ++i) {
      const json& v = j[key][i];
      if (!v.is_number_integer() || v.get<int>() < lo || v.get<int>() > hi)
        return fail(std::string(key) + "[" + std::to_string(i) + "]", "not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
      field.push_back(v.get<int>());
    }
    return true;
  };
  // The chain stops at the first failure, so `error` keeps the message of the first bad key. The 1
  // to 5 limit on rotateScreens also guards the array index in AddPromoManager.
  if (!str("feed", c.feed) || !str("backscreenFeed", c.backscreenFeed) || !str("bundleID", c.bundleID) ||
      !str("desktopPackages", c.desktopPackages) || !ints("rotateScreens", c.rotateScreens, 1, 5) ||
      !ints("includedScreenIDs", c.includedScreenIDs, 1, 9))
    return false;
  if (j.contains("backscreenAdLimit")) {
    if (!j["backscreenAdLimit"].is_number_integer() || j["backscreenAdLimit"].get<int>() < 0 || j["backscreenAdLimit"].get<int>() > 32)
      return fail("backscreenAdLimit", "not a whole number from 0 to 32");
    c.backscreenAdLimit = j["backscreenAdLimit"].get<int>();
  }
  if (j.contains("useCaching")) {
    if (!j["useCaching"].is_boolean()) return fail("useCaching", "not true or false");
    c.useCaching = j["useCaching"].get<bool>();
  }
  if (j.contains("slots")) {
    if (!j["slots"].is_array()) return fail("slots", "not a list");
    for (size_t i = 0; i < j["slots"].size(); ++i) {
      const json& s = j["slots"][i];
      const std::string where = "slots[" + std::to_string(i) + "]";
      // The widget name is the one required entry of a slot; bannerID and backscreen fall back to
      // 1 and false.
      if (!s.is_object() || !s.contains("widget") || !s["widget"].is_string())
        return fail(where + ".widget", "missing or not a string");
      PromoSlotContent slot;
      slot.widget = s["widget"].get<std::string>();
      if (s.contains("bannerID")) {
        if (!s["bannerID"].is_number_integer()) return fail(where + ".bannerID", "not a whole number");
        slot.bannerID = s["bannerID"].get<int>();
      }
      if (s.contains("backscreen")) {
        if (!s["backscreen"].is_boolean()) return fail(where + ".backscreen", "not true or false");
        slot.backscreen = s["backscreen"].get<bool>();
      }
      c.slots.push_back(std::move(slot));
    }
  }
  out = std::move(c);
  return true;
}

namespace {
// A failed load is logged and gives default content, with no feed and no slots, so the scene still
// starts. Each call reads the file again, so both the manager and the slot setup report a bad
// file.
PromoContent LoadPromoOrNone() {
  PromoContent c;
  std::string error;
  if (!LoadPromoContent(CityLoader::ContentPath("promo.json"), c, error))
    Console::Error("Cross-promotion content: " + error + "; no banners");
  return c;
}
}  // namespace

void AddPromoManager(Engine& e) {
  // The manager survives scene loads, so a return to the start scene must not make a second one.
  // An instance that belongs to another engine does not count.
  if (IAS_Manager::Instance && &IAS_Manager::Instance->engine() == &e) return;
  const PromoContent c = LoadPromoOrNone();
  const PromoRuntime& rt = Promo();
  WebSystem& web = WebSystem::Install(e);
  // Swaps the backend only while the twin is still in use, so one that was already replaced is
  // kept.
  if (rt.realWeb && web.Twin()) web.SetBackend(MakeCurlWebBackend());
  if (!c.desktopPackages.empty()) {
    std::string error;
    // A failure here is only a warning: the manager is still made.
    if (!JarLoader::UseDesktopTwin(CityLoader::ContentPath(c.desktopPackages), error))
      Console::Warning("Cross-promotion: " + error);
  }
  GameObject* o = e.CreateObject("IAS_Manager");
  auto* m = o->AddComponent<IAS_Manager>();
  m->IAS_AdURL = rt.feed.empty() ? c.feed : rt.feed;
  // A feed set for the run replaces both feeds, even when the content names a separate backscreen
  // feed. Otherwise an empty backscreen feed falls back to the main one.
  m->IAS_AdURL_Backscreen = !rt.feed.empty() || c.backscreenFeed.empty() ? m->IAS_AdURL : c.backscreenFeed;
  m->BundleID = c.bundleID;
  m->Backscreen_AdLimit = c.backscreenAdLimit;
  m->includedScreenIDs.assign(c.includedScreenIDs.begin(), c.includedScreenIDs.end());
  m->UseCaching = c.useCaching;
  for (int s : c.rotateScreens) {
    // Screen numbers start at 1 and the array at 0: screen 3 picks sw[2], which is isAd3. A
    // repeated number just sets the same switch again.
    bool* sw[5] = {&m->isAd1, &m->isAd2, &m->isAd3, &m->isAd4, &m->isAd5};
    *sw[s - 1] = true;
  }
  m->dataFolder = rt.dataFolder;
  e.DontDestroyOnLoad(o);
}

void AttachBannerSlots(Engine& e, const std::vector<GameObject*>& roots) {
  (void)e;
  const PromoContent c = LoadPromoOrNone();
  for (const PromoSlotContent& s : c.slots) {
    GameObject* w = FindWidget(roots, s.widget);
    // A slot whose widget is missing or has no raw image is skipped with a warning, and the
    // remaining slots are still attached.
    if (!w || !w->GetComponent<RawImage>()) {
      Console::Warning("Cross-promotion: no raw image " + s.widget + " in the game's layouts");
      continue;
    }
    auto* h = w->AddComponent<IAS_Handler>();
    h->bannerID = s.bannerID;
    h->backscreen_ad = s.backscreen;
    w->AddComponent<Button>()->Bind(h, "FncBtnPress");
  }
}

void RegisterPromoSummary() {
  SummarySections::Add("promo", [](Engine& e) -> json {
    IAS_Manager* m = IAS_Manager::Instance;
    // The section is null unless the current manager belongs to the engine being summarised.
    if (!m || &m->engine() != &e) return nullptr;
    json slots = json::array();
    for (IAS_Handler* h : e.FindObjectsOfType<IAS_Handler>()) {
      // Visible means that the slot has a texture and a colour that is not fully transparent. The
      // pointers are tested first because either may be null.
      const bool visible = h->TextureIas && h->TextureIas->GetTexture() && h->TextureIas->GetColor().a > 0;
      slots.push_back({{"name", h->gameObject()->Name()}, {"bannerID", h->bannerID}, {"backscreen", h->backscreen_ad},
                       {"visible", visible}});
    }
    const WebSystem* web = e.GetSystem<WebSystem>();
    // An engine without a web system is reported as "twin" too.
    return json{{"mainReady", m->Main_IASReady()},
                {"backscreenReady", m->Backscreen_IASReady()},
                {"mainRebuilds", m->MainRebuilds()},
                {"main", m->Main_BannerURLs},
                {"backscreen", m->Backscreen_BannerURLs},
                {"installed", m->InstalledApps()},
                {"web", web && !web->Twin() ? "libcurl" : "twin"},
                {"slots", slots}};
  });
}

}  // namespace tc::app
