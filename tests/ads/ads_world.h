#pragma once
// A tiny world for the ads: an engine with the desktop ad network, a game manager (with a probe
// behind it that counts the operations the game manager does not answer itself), and the ad
// manager with its app-open caller. Frames are 1/60 s of real time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/admob_manager.h"
#include "ads/app_open_ad_manager.h"
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/adsdk/ad_network.h"
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"

namespace tc {

// Counts the game operations the ad manager calls by name.
class GameProbe : public ComponentT<GameProbe> {
 public:
  int fuel = 0, restart = 0;
  bool CallOperation(std::string_view name, const OpArg&) override {
    if (name == "RewardedFuel") ++fuel;
    else if (name == "RestartMission") ++restart;
    else return false;
    return true;
  }
};

class AdsWorld : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  void SetUp() override {
    Console::SetEcho(false);
    Console::Clear();
    PlayerPrefs::OpenInMemory();
    AdmobManager::ResetStatics();
    AppOpenAdManager::Reset();
    engine = std::make_unique<Engine>();
    net = &adsdk::AdNetwork::Install(*engine);
    adsdk::NetworkSettings s;
    for (auto& f : s.formats) {
      f.latency = 0.5;
      f.watchSeconds = 4;
      f.closeDelay = 2;
    }
    net->SetSettings(s);
  }
  void TearDown() override {
    engine.reset();
    AppOpenAdManager::Reset();
    Console::Clear();
  }

  adsdk::FormatSettings& Of(adsdk::AdFormat f) { return net->Settings().Of(f); }

  GameManager* AddGame() {
    GameObject* panel = engine->CreateObject("loading_advert_panel");
    panel->SetActive(false);
    GameObject* o = engine->CreateObject("GameManager");
    gm = o->AddComponent<GameManager>();
    probe = o->AddComponent<GameProbe>();
    gm->loading_advert_panel = ObjectRef(panel);
    return gm;
  }
  AdmobManager* AddAds(bool appOpen = false) {
    GameObject* o = engine->CreateObject("AdmobManager");
    ads = o->AddComponent<AdmobManager>();
    ads->ApplySettings(AdsSettings{});
    if (appOpen) o->AddComponent<CallAppOpenAd>();
    return ads;
  }

  void Run(double seconds) {
    const long long n = static_cast<long long>(seconds * 60.0 + 0.5);
    for (long long i = 0; i < n; ++i) engine->Frame(kFrame);
  }

  // Records of one kind and format, in order.
  std::vector<adsdk::AdRecord> Records(const std::string& kind, adsdk::AdFormat f) const {
    std::vector<adsdk::AdRecord> out;
    for (const auto& r : net->Records())
      if (r.kind == kind && r.format == f) out.push_back(r);
    return out;
  }
  bool PanelShown() const { return gm && gm->loading_advert_panel && gm->loading_advert_panel->ActiveSelf(); }
  static int Key(const IntKey& k) { return Read(k); }

  std::unique_ptr<Engine> engine;
  adsdk::AdNetwork* net = nullptr;
  GameManager* gm = nullptr;
  GameProbe* probe = nullptr;
  AdmobManager* ads = nullptr;
};

}  // namespace tc
