// GameManager's menus: the mode choice, the city choice, sound, pause, the quit confirmation, the
// way home and the rating and more-games links.
#include <string>

#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/core/log.h"
#include "platform/vehicle/vehicle_settings.h"
#include "traffic/traffic_lane_manager.h"

namespace tc {

using namespace ui_refs;

// Shows and hides the menu panels and sets the two values they share, the engine's time scale and
// the listener volume, both 0 while the pause panel, the quit question or the city choice holds
// the game. Pause_Resume and Quit keep no flag of their own: whether their panel is shown decides
// which way they go. A city choice is stored first, then ActiveCity swaps city, spawn point,
// traffic and truck, and closing the panel lets time run again.
void GameManager::OpenModeSelection() {
  Show(modeSelection);
  ShowInterstitial();
}

void GameManager::OffModePanel() { Hide(modeSelection); }

void GameManager::SelectCity(int no) {
  Click();
  // The number is stored as given; ActiveCity reads it back from the prefs, so this write has to
  // come first.
  Write(PrefKeys::CityNo, no);
  ActiveCity();
  CitySelectPanelStatus(false);
}

void GameManager::ActiveCity() {
  TrafficLaneManager* traffic = TrafficLaneManager::Instance;
  // A traffic manager that belongs to another engine is treated as none, so that this game leaves
  // its cars alone.
  if (traffic && &traffic->engine() != &engine()) traffic = nullptr;
  if (traffic) traffic->DespawnAllTraffic();
  // cityNo still names the city being left, so it has to be hidden before the number changes
  // below. Choosing the same city again hides it and shows it once more.
  if (cityNo >= 0 && cityNo < static_cast<int>(City.size())) Hide(City[static_cast<size_t>(cityNo)]);
  // Any stored value other than 0 is the second city (and there are only two).
  const int stored = Read(PrefKeys::CityNo);
  if (stored != 0 && stored != 1)
    Console::Warning("GameManager.ActiveCity: stored CityNo " + std::to_string(stored) + " is taken as city 1");
  // A stored 7 gives city 1 and the warning above; the stored value itself is not corrected.
  cityNo = stored == 0 ? 0 : 1;
  if (cityNo < static_cast<int>(City.size())) Show(City[static_cast<size_t>(cityNo)]);
  if (GameObject* spawn = transformForPlayer.Get()) {
    GameObject* at = (cityNo == 0 ? TransformCity1 : TransformCity2).Get();
    // Done ahead of the CreatePlayer call below. When the city has no point set, the spawn keeps
    // its earlier pose.
    if (at) spawn->transform()->SetPositionAndRotation(at->transform()->Position(), at->transform()->Rotation());
  }
  if (traffic) traffic->SetActiveMap(cityNo == 0 ? 0 : 1);
  CreatePlayer(false);
  // The old traffic needs a moment to leave; a second choice within it restarts the wait.
  CancelInvoke("ActiveTraffic");
  Invoke("ActiveTraffic", 3.0f);
}

void GameManager::CitySelectPanelStatus(bool Status) {
  Click();
  Show(CitySelectionPanel, Status);
  // Closing sets the scale to 1 outright, whatever it was when the panel opened, unlike Quit,
  // which puts back what it saved.
  engine().time().timeScale = Status ? 0.0f : 1.0f;
  // On closing, the volume is 1 whatever Sound holds (the sound icon keeps the stored setting).
  SetListenerVolume(Status ? 0.0f : 1.0f);
}

void GameManager::SoundSetting() {
  // Writes 0 or 1, though any stored value but 0 counts as on: a stored 5 turns to 0, then to 1.
  Write(PrefKeys::Sound, Read(PrefKeys::Sound) == 0 ? 1 : 0);
  SoundStatus();
}

void GameManager::SoundStatus() {
  const bool on = Read(PrefKeys::Sound) != 0;
  SetListenerVolume(on ? 1.0f : 0.0f);
  Show(SoundOnPng, on);
}

void GameManager::Pause_Resume() {
  if (IsShown(PausePanel)) {
    engine().time().timeScale = 1;
    // The volume comes from the stored setting rather than being put to 1, so a player who
    // switched the sound off resumes in silence.
    SoundStatus();
    Hide(PausePanel);
    Show(GamePlay);
    ResetMainBanners();
  } else {
    engine().time().timeScale = 0;
    SetListenerVolume(0);
    Show(PausePanel);
    Hide(GamePlay);
    ShowInterstitial();
  }
  Click();
}

void GameManager::Quit() {
  if (IsShown(Quit_panel)) {
    // Back to what held when it opened: the pause panel and the city choice keep the game stopped.
    engine().time().timeScale = quitTimeScale_;
    SetListenerVolume(quitVolume_);
    Hide(Quit_panel);
  } else {
    // Saved before both are set to 0, or closing would bring back 0 every time. Opened over the
    // pause panel it saves 0 and the game stays stopped afterwards; opened while driving at 1 it
    // gives 1 back.
    quitTimeScale_ = engine().time().timeScale;
    quitVolume_ = ListenerVolume();
    engine().time().timeScale = 0;
    SetListenerVolume(0);
    Show(Quit_panel);
    ResetMainBanners();
  }
  Click();
}

void GameManager::Quit_Yes() {
  Click();
  engine().application().Quit();
}

void GameManager::Home() {
  Click();
  engine().LoadScene("GameScene");
}

void GameManager::MoreGames() {
  Click();
  if (moreGamesURL.empty()) {
    Console::Warning("GameManager.MoreGames: no developer page is set");
    return;
  }
  engine().application().OpenURL(moreGamesURL);
}

void GameManager::Rate_us() {
  // Both prefs are written whether or not a store page is set. rateus ends on 20 here, but on 0 in
  // RateUsPopUp and NoRate.
  Write(PrefKeys::review, 5);
  Hide(rateUsPanel);
  Click();
  if (rateUsURL.empty())
    Console::Warning("GameManager.Rate_us: no store page is set");
  else
    engine().application().OpenURL(rateUsURL);
  Write(PrefKeys::rateus, 20);
}

void GameManager::RateUsPopUp() {
  Show(rateUsPanel);
  // Written as the panel opens, so rateus is already 0 even if the panel is never answered.
  Write(PrefKeys::rateus, 0);
}

void GameManager::NoRate() {
  Hide(rateUsPanel);
  Write(PrefKeys::rateus, 0);
}

bool GameManager::CallMenuOperation(std::string_view name, const OpArg& arg) {
  // Built once, on the first call. Methods without a parameter go in through CallPlain; SelectCity
  // and CitySelectPanelStatus need a lambda to take their int or bool out of the argument.
  static const OperationTable table = {
      {"OpenModeSelection", &CallPlain<&GameManager::OpenModeSelection>},
      {"OffModePanel", &CallPlain<&GameManager::OffModePanel>},
      {"SelectCity", [](GameManager& m, const OpArg& a) { m.SelectCity(a.Int()); }},
      {"ActiveCity", &CallPlain<&GameManager::ActiveCity>},
      {"CitySelectPanelStatus", [](GameManager& m, const OpArg& a) { m.CitySelectPanelStatus(a.Bool()); }},
      {"SoundSetting", &CallPlain<&GameManager::SoundSetting>},
      {"SoundStatus", &CallPlain<&GameManager::SoundStatus>},
      {"Pause_Resume", &CallPlain<&GameManager::Pause_Resume>},
      {"Quit", &CallPlain<&GameManager::Quit>},
      {"Quit_Yes", &CallPlain<&GameManager::Quit_Yes>},
      {"Home", &CallPlain<&GameManager::Home>},
      {"MoreGames", &CallPlain<&GameManager::MoreGames>},
      {"Rate_us", &CallPlain<&GameManager::Rate_us>},
      {"RateUsPopUp", &CallPlain<&GameManager::RateUsPopUp>},
      {"NoRate", &CallPlain<&GameManager::NoRate>},
  };
  return Dispatch(table, name, arg);
}

}  // namespace tc
