// The ads in the scenes: the ad manager's object, the consent screen, the analytics file and the
// summary sections.
#include "app/ads_scene.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "ads/admob_manager.h"
#include "ads/ads_personlize.h"
#include "ads/ads_settings.h"
#include "ads/app_open_ad_manager.h"
#include "ads/fire_base_init.h"
#include "app/ad_overlay.h"
#include "app/summary_sections.h"
#include "platform/adsdk/ad_network.h"
#include "platform/analytics/analytics.h"
#include "platform/core/log.h"
#include "platform/ui/ui_layout.h"
#include "traffic/city_loader.h"

namespace tc::app {

using nlohmann::json;

namespace {
bool watchedByPerson = false;
}

// Read while BuildAdManager builds, so it has to be set before that call; a network that is
// already set up keeps its viewers.
void SetAdsWatchedByPerson(bool person) { watchedByPerson = person; }

void BuildAdManager(Engine& e) {
  // The engine is compared too: a manager belonging to another engine in the same process does not
  // stop this one from getting its own.
  if (AdmobManager::instance && &AdmobManager::instance->engine() == &e) return;
  AdsSettings settings;
  std::string error;
  if (!LoadAdsSettings(CityLoader::ContentPath("ads.json"), settings, error))
    Console::Error("Ads: " + error + "; built-in settings are used");
  if (watchedByPerson)
    for (adsdk::AdFormat f : {adsdk::AdFormat::Interstitial, adsdk::AdFormat::Rewarded,
                              adsdk::AdFormat::RewardedInterstitial, adsdk::AdFormat::AppOpen})
      settings.network.Of(f).viewer = adsdk::Viewer::Person;
  // The viewer override above has to come before this hand-over. It replaces whatever ads.json
  // chose for the four full-screen formats and leaves banners alone.
  adsdk::AdNetwork::Install(e).SetSettings(settings.network);
  Analytics::Install(e);
  GameObject* obj = e.CreateObject(std::string(AdmobManager::kObjectName));
  auto* ads = obj->AddComponent<AdmobManager>();
  ads->ApplySettings(settings);
  obj->AddComponent<FireBaseInit>();
  // The app-open manager is shared by the process and is not a component of this object, so its
  // unit id is set here, before the component that calls it is added.
  AppOpenAdManager::Instance().AD_UNIT_ID = settings.appOpenId;
  obj->AddComponent<CallAppOpenAd>();
  // The congratulation panels live on the ads' canvas, above every scene and under the ads.
  if (GameObject* canvas = BuildAdOverlay(e, obj))
    for (auto [field, name] : {std::pair{&ads->RewardcongratesPanel, "RewardcongratesPanel"},
                               std::pair{&ads->congratesPanel, "congratesPanel"}}) {
      *field = FindWidget(canvas, name);
      // A missing panel costs a warning only; the other one is still looked up and the ads go on
      // without it.
      if (!*field) Console::Warning(std::string("content/ui/ads.json: no widget ") + name);
    }
}

void BuildConsentScreen(Engine& e) {
  UILayout layout;
  std::string error;
  if (!UILayout::LoadFile(CityLoader::ContentPath("ui/consent.json"), layout, error)) {
    Console::Error("UI layout: " + error);
    return;
  }
  GameObject* canvas = layout.Build(e, nullptr);
  GameObject* root = FindWidget(canvas, "AdsPersonlize");
  if (!root) {
    Console::Error("content/ui/consent.json: no widget AdsPersonlize; the consent screen is left out");
    return;
  }
  AdsSettings settings;
  // A failed read is not logged here, since BuildAdManager reports the same file when it builds.
  // The screen still comes up, with whatever the settings object holds.
  if (!LoadAdsSettings(CityLoader::ContentPath("ads.json"), settings, error)) error.clear();
  auto* c = root->AddComponent<AdsPersonlize>();
  c->IsThisTessmor = settings.IsThisTessmor;
  c->studioPrivacyPolicy = settings.studioPrivacyPolicy;
  c->publisherPrivacyPolicy = settings.publisherPrivacyPolicy;
  // These lookups start from the consent widget itself rather than the canvas.
  c->AdPanel = FindWidget(root, "AdPanel");
  c->Personlisedbar = FindWidget(root, "Personlisedbar");
  c->Unpersonlisedbar = FindWidget(root, "Unpersonlisedbar");
  c->AcceptText = FindWidget(root, "AcceptText");
  c->DeclineText = FindWidget(root, "DeclineText");
  c->settingOnOff = FindWidget(root, "settingOnOff");
}

// This state belongs to the process and not to an Engine, so a second launch in one process would
// otherwise inherit it from the first.
void ResetAdsForLaunch() {
  AdmobManager::ResetStatics();
  AppOpenAdManager::Reset();
}

void OpenAnalyticsFile(Engine& e, const std::string& prefsPath) {
  if (prefsPath.empty()) return;
  // "saves/prefs.db" leads to "saves/analytics.jsonl"; a bare "prefs.db" has no parent folder, so
  // the file lands in the working directory.
  const std::filesystem::path folder = std::filesystem::path(prefsPath).parent_path();
  Analytics::Install(e).OpenFile((folder.empty() ? std::filesystem::path("analytics.jsonl") : folder / "analytics.jsonl").string());
}

// Registers callbacks that look everything up through the engine they are given, so nothing has to
// exist yet at registration. A section is null when its network or analytics is absent.
void RegisterAdsSummary() {
  SummarySections::Add("ads", [](Engine& e) -> json {
    adsdk::AdNetwork* net = adsdk::AdNetwork::Of(e);
    if (!net) return nullptr;
    json j = net->Summary();
    // Without a manager of this very engine these keys are left out, so another engine's values
    // cannot slip into the summary.
    if (AdmobManager* m = AdmobManager::instance; m && &m->engine() == &e) {
      j["npa"] = m->NpaValue;
      j["bannerNo"] = AdmobManager::bannerNo;
      j["intersNo"] = AdmobManager::intersNo;
      j["rewardBasedVideoNo"] = AdmobManager::rewardBasedVideoNo;
      j["rewardInterBasedVideoNo"] = AdmobManager::rewardInterBasedVideoNo;
      j["interstitialSequence"] = m->InterstitialSequenceRunning();
      auto shown = [](const ObjectRef& r) { return r && r->ActiveSelf(); };
      j["congratulation"] = {{"RewardcongratesPanel", shown(m->RewardcongratesPanel)},
                             {"congratesPanel", shown(m->congratesPanel)}};
    }
    // "shown" asks for the whole hierarchy, so a hidden parent makes it false. The two marks
    // report their own switch, and can be true while the screen is hidden.
    if (GameObject* root = e.FindAnyByName("AdsPersonlize"))
      if (auto* c = root->GetComponent<AdsPersonlize>())
        j["consent"] = {{"shown", root->ActiveInHierarchy()},
                        {"npaTempValue", c->npaTempValue},
                        {"personalisedMark", c->Personlisedbar && c->Personlisedbar->ActiveSelf()},
                        {"settingsShown", c->settingOnOff && c->settingOnOff->ActiveSelf()}};
    // Existence is tested first so that Instance() is asked only for a manager that is already
    // there; taking a summary should not bring one into being.
    if (AppOpenAdManager::Exists()) {
      AppOpenAdManager& a = AppOpenAdManager::Instance();
      j["appOpen"] = {{"held", static_cast<bool>(a.ad)}, {"available", a.IsAdAvailable()}, {"showing", a.isShowingAd}};
    }
    return j;
  });
  SummarySections::Add("analytics", [](Engine& e) -> json {
    Analytics* a = Analytics::Of(e);
    return a ? a->Summary() : json(nullptr);
  });
}

}  // namespace tc::app
