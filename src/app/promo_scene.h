#pragma once
// The cross-promotion in the game: the manager made in the start scene (it lives on across scene
// loads), its settings from content/promo.json, the banner slots bound to the layout's raw images,
// and the "promo" section of the headless summary.
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace tc::app {

struct PromoSlotContent {
  std::string widget;
  int bannerID = 1;
  bool backscreen = false;
};

struct PromoContent {
  std::string feed;            // the main feed's address
  std::string backscreenFeed;  // empty: the main feed
  std::string bundleID;        // this app's package id
  int backscreenAdLimit = 3;
  std::vector<int> rotateScreens;  // screens 1..5 whose rotation is stored
  std::vector<int> includedScreenIDs;
  bool useCaching = true;
  std::string desktopPackages;  // the bridge's desktop twin settings (relative to content/); empty: none
  std::vector<PromoSlotContent> slots;
};

// Reads content/promo.json; false with the file, the place and the reason.
bool LoadPromoContent(const std::string& path, PromoContent& out, std::string& error);

// How this process runs the cross-promotion: set by the window and by the headless command line.
struct PromoRuntime {
  bool realWeb = false;     // libcurl instead of the headless twin
  std::string feed;         // overrides the content's feed address when set
  std::string dataFolder;   // empty: images in memory only
};
PromoRuntime& Promo();

// At the start scene: the manager, once per engine.
void AddPromoManager(Engine& engine);
// At the game scene: an IAS_Handler and a click on each slot widget the content names.
void AttachBannerSlots(Engine& engine, const std::vector<GameObject*>& layoutRoots);
void RegisterPromoSummary();

}  // namespace tc::app
