// StartScene: the launch count, the rating prompt and the way on to the game scene.
#include "game/start_scene.h"

#include <nlohmann/json.hpp>

#include "game/prefs_keys.h"
#include "game/progress_rules.h"
#include "platform/core/log.h"

namespace tc {

namespace {
void Show(const ObjectRef& w, bool shown) {
  if (GameObject* o = w.Get()) o->SetActive(shown);
}
}  // namespace

void StartScene::Start() {
  if (CountLaunchForReview()) {
    // The prompt is due: wait for the player.
    promptShown_ = true;
    Show(starPanel, true);
    for (const ObjectRef& s : starImage) Show(s, false);
    return;
  }
  Show(LoadingPanel, false);
  LoadNextSceneAfter(2.0f);
}

void StartScene::LoadNextScene() { engine().LoadScene(1); }

void StartScene::LoadNextSceneAfter(float seconds) {
  if (loading_) return;
  loading_ = true;
  Invoke("LoadNextScene", seconds);
}

void StartScene::Stars(int star) {
  if (star < 1 || star > 5) {
    Console::Warning("StartScene.Stars: " + std::to_string(star) + " is not a number of stars (1 to 5); ignored");
    return;
  }
  // The first tap decides; another would schedule a second outcome (the store opened twice, or
  // opened and then the prompt put back).
  if (answered_) return;
  answered_ = true;
  startcOUNT = star;
  for (int i = 0; i < star && i < static_cast<int>(starImage.size()); ++i) Show(starImage[static_cast<size_t>(i)], true);
  if (star <= 3)
    Invoke("CancelRate", 0.5f);
  else
    Invoke("OkThanks", 1.0f);
}

void StartScene::CancelRate() {
  Show(starPanel, false);
  Show(thankyouPanel, true);
  Invoke("OffThanks", 1.0f);
  Write(PrefKeys::review, 0);
  Show(LoadingPanel, false);
  LoadNextSceneAfter(2.0f);
}

void StartScene::OffThanks() { Show(thankyouPanel, false); }

void StartScene::OkThanks() {
  Show(starPanel, false);
  if (startcOUNT > 3) callForReview();
  Show(thankyouPanel, false);
}

void StartScene::callForReview() {
  Show(LoadingPanel, false);
  LoadNextSceneAfter(2.0f);
  Write(PrefKeys::review, 5);
  RateUs();
}

void StartScene::RateUs() {
  if (rateUsURL.empty()) {
    Console::Warning("StartScene.RateUs: no store page is set");
    return;
  }
  engine().application().OpenURL(rateUsURL);
}

void StartScene::OffStar_Panel() {
  Show(starPanel, false);
  Write(PrefKeys::review, 5);
  // Closing the prompt goes on to the game, as every other way out of it does.
  Show(LoadingPanel, false);
  LoadNextSceneAfter(2.0f);
}

void StartScene::RatePanel() {
  Show(starPanel, false);
  Show(thankyouPanel, true);
  Show(LoadingPanel, false);
  LoadNextSceneAfter(2.0f);
}

// The event goes to the analytics service through the ad manager's logger (found by its object's
// name); skipped with one console line while there is none.
void StartScene::FireBaseEvenetClick(const std::string& name) {
  const nlohmann::json texts = {"ButtonPressed", "ScreenName", "StartScreen", "ButtonClicked", name};
  GameObject* o = engine().FindAnyByName("AdmobManager");
  Component* ads = o && !o->IsDestroyed() ? o->GetComponentByTypeName("AdmobManager") : nullptr;
  if (ads && ads->CallOperation("TwoParamAnalyticsFunc", texts.dump())) return;
  if (!analyticsSkipped_) Console::Log("StartScene: analytics is not in this build; button events are skipped");
  analyticsSkipped_ = true;
}

void StartScene::TwoParamAnalyticsFunc(const std::string& name) { FireBaseEvenetClick(name); }

bool StartScene::CallOperation(std::string_view name, const OpArg& arg) {
  if (name == "LoadNextScene") LoadNextScene();
  else if (name == "Stars") Stars(arg.Int());
  else if (name == "CancelRate") CancelRate();
  else if (name == "OffThanks") OffThanks();
  else if (name == "OkThanks") OkThanks();
  else if (name == "callForReview") callForReview();
  else if (name == "RateUs") RateUs();
  else if (name == "OffStar_Panel") OffStar_Panel();
  else if (name == "RatePanel") RatePanel();
  else if (name == "FireBaseEvenetClick") FireBaseEvenetClick(arg.String());
  else if (name == "TwoParamAnalyticsFunc") TwoParamAnalyticsFunc(arg.String());
  else return false;
  return true;
}

void StartScene::HashState(StateHasher& h) const {
  h.Add(startcOUNT);
  h.Add(answered_);
  h.Add(loading_);
}

}  // namespace tc
