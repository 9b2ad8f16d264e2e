#pragma once
// GameManager: the one component of the game scene that runs the game. It sets the scene up,
// starts the traffic, owns the player's truck (spawning, replacing, removing it), drives every
// menu panel, the garage with its unlock rules, the choice of city, sound, pause, quit, the way
// back to the main menu and the rating and more-games links.
//
// The scene builder fills the fields (templates, widgets, position holders) and the buttons call
// the operations by name. The manager is split by concern: game_manager.cpp (set-up, the frame,
// the truck, the operation table), menus.cpp (pause, quit, sound, city, rating), garage.cpp (the
// showroom and its unlock rules), free_drive.cpp (starting a drive, the fuel tank and the distance
// counter), missions.cpp (the mission list, the countdown, the end of a mission or stunt level and
// the result panels).
//
// Calls whose owner is not in this build (the ad manager, the cross-promotion manager, the
// analytics logger, stunt levels) are skipped with one console line per kind.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/engine.h"

namespace tc {

class AudioClip;
class AudioSource;
class Material;
class TruckController;

class GameManager : public ComponentT<GameManager> {
 public:
  // The live manager, or null: set when built, cleared when destroyed, so that components that
  // outlive the scene (the ad manager) skip instead of calling a destroyed one.
  static GameManager* Instance;

  // --- scene settings -------------------------------------------------------------------------
  std::vector<GameObject*> PlayerTemplates;  // one truck template per truck index
  std::vector<GameObject*> Missions;         // one mission template per mission index
  std::vector<ObjectRef> DummyTruck;         // showroom models; its length is the number of trucks
  std::vector<ObjectRef> buycars;            // unlock panel of truck N at N-1 (truck 0 has none)
  std::vector<ObjectRef> City;               // the two city roots

  // --- widgets ---------------------------------------------------------------------------------
  ObjectRef distanceCalculatorText, bigAirText, Jumptext;
  ObjectRef PriceVideosText, TotalVodesWatched;
  ObjectRef SpeedStat, EngineStat, SteerStat, TruckNoText, PriceTxt;
  bool Fill_fuel_start = false;
  ObjectRef MainMenuPanel, PausePanel, GamePlay, Quit_panel, Fuel_Panel, loading_advert_panel, HighScore,
      LoadingPanel;
  ObjectRef Star1, Star2, Star3, MissionReplayBtn, VideoIconFor2xFuel, FuelPanel1, FuelPanel2;
  ObjectRef TruckSelectionPanel, lockObj, MissionsPanel, TruckSelectionBar, MissionField, TimerBar, Missionbtn;
  ObjectRef MissionEndPanel, missionCompletePanel, SoundOnPng, GarageObj, CitySelectionPanel;
  ObjectRef FuelWarn, garageWarn;

  // --- position holders --------------------------------------------------------------------------
  ObjectRef transformForTraffic;  // the traffic anchor: rides on the truck in free drive
  ObjectRef transformForPlayer;   // the free-drive spawn point
  ObjectRef TransformCity1, TransformCity2;

  // Where the traffic anchor rests while no truck carries it, one point per city, off every
  // lane (a monitored point on a lane holds the traffic behind it). Empty: where it is left.
  std::vector<Vector3> trafficAnchorRest;

  ObjectRef CurrentPlayer;
  ObjectRef CurrentMission;

  // --- sounds ----------------------------------------------------------------------------------------
  AudioSource* source = nullptr;  // on this object; plays every button and result sound
  std::shared_ptr<AudioClip> button_sound, MC_Sound, MF_Sound, nextPrev_sound;

  // --- gauges and bars ---------------------------------------------------------------------------------
  ObjectRef fill_Image, fill_img_on_panel, VideosFillImg, SpeedStatImg, EngineStatImg, SteerStatImg,
      extraFuelFillImg;

  // --- running state --------------------------------------------------------------------------------------
  int count = 120;  // fuel seconds left
  int PlayerToSelect = 0;
  int CountForMission = 0;
  int minutes = 0, seconds = 0;
  ObjectRef mainCamera;
  ObjectRef DrivingControls;
  float Speed = 0;
  float TotalDistanceTravelled = 0;
  float ValueForVideoFillBar = 0;
  float WinAmount = 0;
  int CurrentMissionNo = 0;
  int cityNo = 0;
  bool ExtraFueling = false;
  bool MissionCountinue = false;
  ObjectRef TimerText;
  std::string niceTime;
  ObjectRef rateUsPanel, playBtn, modeSelection, citySelectBtn, missionNo, missionNoStunt, missionBar;
  // The Next controls of the result panels, hidden on the last mission (there is none after it).
  std::vector<ObjectRef> nextMissionBtns;
  ObjectRef ModeGT, Jumpss, cityBtn, resetBtn, kmBar, gotoHome, LevelBar, resetPlayerStunt;
  std::vector<ObjectRef> GTLevels, LevelLocksGt, positionForStunt;
  std::shared_ptr<Material> stuntSkyBox;  // the sky from the first stunt level on
  int currentStuntMission = 0;
  static int deadCounter;
  static bool check1, check2;
  ObjectRef watchAdPanel;
  bool CallEndFunc = false;
  ObjectRef StuntLevelsPanel;  // the level list
  // Set by the way back to the level list (after the last level): the next set-up of the game
  // scene opens the list over the main menu.
  static bool openStuntListOnStart;

  // Deployment settings: the store pages opened by MoreGames and Rate_us.
  std::string moreGamesURL;
  std::string rateUsURL;

  // --- component hooks --------------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

  // --- operations: the truck and the traffic ---------------------------------------------------
  void ActiveTraffic();
  void CreatePlayer(bool ForFun);
  void DestroyPlayerCar();
  void ChangeCamera();
  void Reset_player();

  // --- operations: free drive -----------------------------------------------------------------
  void Play();
  void FuelConsumption(bool Status);
  void Timer_Start();
  void CallOtherPanel();
  void fillfuel();
  void OnClickFuelFill();
  void FuelAD();
  void WatchVideoAdForFreeFuel();
  void RewardedFuel();
  void DistanceCalculator();
  void WarningFuelOff();
  // The fuel panel's drive-on control: the first child of its first child.
  ObjectRef DriveOnControl() const;

  // --- operations: missions (and what stunt levels share with them) -----------------------------
  void MissionsPanelStatus(bool Status);
  void PlayMission(int No);
  void TimerForMission(bool Status);
  void TimeForMission();
  void MissionEnd(bool check);
  void NextMission();
  void RestartMission();
  void RestartMissionFirst();
  void WinAd();
  void FailAd();
  int MissionCount() const { return static_cast<int>(Missions.size()); }
  // A mission's start-up routine is running (between PlayMission and the start of play).
  bool MissionStarting() const;

  // --- operations: stunt levels -------------------------------------------------------------------
  void StuntLevelsPanelStatus(bool Status);
  void GTModeLevel(int Value);
  void PlayStuntMission(int StuntNo);
  void PlayStuntMissionRevive(int StuntNo);
  void CallStuntLevelFunc();
  void CallStuntLevelFuncForRevive();
  void CallPosition();
  void CallPositionForRevive();
  void WatchVideoAdForRevive();
  void RewardForRevive();
  void RestartMissionForRevive();
  void CancelRevive();
  void ReviveFunction();
  int StuntLevelCount() const { return static_cast<int>(GTLevels.size()); }
  // What the player's truck reports from the course (its Booster): a death zone entered, a
  // checkpoint passed (1 or 2).
  void StuntDeath();
  void PassCheckpoint(int which);
  // Where the last stunt truck was put: "start", "revive0".."revive2", or "" (none yet).
  const std::string& StuntSpawnPoint() const { return stuntSpawn_; }
  // The world's gravity and the chase camera's height as they are outside the reversed-gravity
  // zones.
  void RestoreNormalGravity();

  // --- analytics --------------------------------------------------------------------------------
  // An event as the game asks for it: a name and up to eight (parameter, value) pairs.
  struct AnalyticsEvent {
    std::string name;
    std::vector<std::pair<std::string, std::string>> params;
  };
  // Every event asked for since set-up, whether or not a logger took it.
  const std::vector<AnalyticsEvent>& AskedEvents() const { return askedEvents_; }

  // --- operations: garage -----------------------------------------------------------------------
  void SelectPlayer();
  void OnClickGarage();
  void OnClickGarage2();
  void OpenTruckSelection(int No);
  void Next();
  void Previous();
  void CloseTruckSelection();
  void WatchVideoAdForFreeCar();
  void RewardForCar();
  void WarningGarageOff();

  // --- operations: menus ------------------------------------------------------------------------
  void OpenModeSelection();
  void OffModePanel();
  void SelectCity(int no);
  void ActiveCity();
  void CitySelectPanelStatus(bool Status);
  void SoundSetting();
  void SoundStatus();
  void Pause_Resume();
  void Quit();
  void Quit_Yes();
  void Home();
  void MoreGames();
  void Rate_us();
  void RateUsPopUp();
  void NoRate();
  void FireBaseEvenetClick(const std::string& name);
  // Logs an analytics event with two pairs through the ad manager's logger.
  void TwoParamAnalyticsFunc(const std::string& EventName, const std::string& param1, const std::string& param1Value,
                             const std::string& param2, const std::string& param2Value);
  // Calls the ad manager's operation by name; false (with one console line) while it is absent.
  bool CallAdManager(std::string_view op, const OpArg& arg = {});

  // --- what tests and the summary read ---------------------------------------------------------------
  TruckController* PlayerTruck() const;
  int TruckCount() const { return static_cast<int>(DummyTruck.size()); }
  // The truck index the game would spawn: PlayerNo, or 0 (with a console line) when it is out
  // of range or names a locked truck.
  int ValidPlayerNo();

 private:
  // Operations by name: each part of the manager (truck, menus, garage, free drive, ...) has a
  // table of its own in its own file.
  using Operation = void (*)(GameManager&, const OpArg&);
  using OperationTable = std::vector<std::pair<std::string_view, Operation>>;
  template <void (GameManager::*Op)()>
  static void CallPlain(GameManager& m, const OpArg&) {
    (m.*Op)();
  }
  bool Dispatch(const OperationTable& table, std::string_view name, const OpArg& arg);
  bool CallTruckOperation(std::string_view name, const OpArg& arg);
  bool CallMenuOperation(std::string_view name, const OpArg& arg);
  bool CallGarageOperation(std::string_view name, const OpArg& arg);
  bool CallFreeDriveOperation(std::string_view name, const OpArg& arg);
  bool CallMissionOperation(std::string_view name, const OpArg& arg);
  bool CallStuntOperation(std::string_view name, const OpArg& arg);
  // A new truck of the chosen kind at a holder's pose, bound to the controls and followed by
  // the camera; `carryTraffic` puts the traffic anchor on it (free drive).
  TruckController* SpawnPlayerAt(GameObject* spawnAt, bool carryTraffic);

  // One click of `source` with the button sound.
  void Click(float volume = 1.0f);
  // The cross-promotion manager is asked to rebuild its banners; skipped while it is absent.
  void ResetMainBanners();
  void ShowInterstitial();
  void ShowRewardBasedVideo();
  void RequestRewardedVideo();
  // One console line per kind of call skipped because its owner is not in this build.
  void SkipOnce(const std::string& what);
  // Every analytics event of the game goes through here; skipped while the logger is absent.
  void LogEvent(const std::string& name, std::vector<std::pair<std::string, std::string>> params);
  Routine Play_Step();
  Routine Play_Mission_Step();
  Routine Mission_End_Step(bool check);
  Routine Play_Stunt_Step();
  Routine Play_Stunt_StepRevive();
  Routine Stunt_Step(bool revive);
  // The stunt start-up shared by PlayStuntMission and PlayStuntMissionRevive.
  void StartStunt(bool revive);
  // The stored level when it names a level of the list; otherwise -1 (with a console line).
  int StoredStuntLevel(const char* who) const;
  // Back to the level list (the scene loads again and opens it).
  void BackToStuntList();
  void SetStuntDisplay();
  void FinishStuntPlacement(TruckController* truck);
  void StartFuelTick();
  void RefillStep();
  void SetCameraFollowing(bool on);
  // The restart shared by RestartMission and RestartMissionFirst; `keepDeaths` leaves the stunt
  // level's death count and checkpoints.
  void Restart(bool keepDeaths);
  // Shows the result panels' Next controls, or hides them on the last mission.
  void ShowNextControls();
  void SetListenerVolume(float v);
  float ListenerVolume() const;

  std::set<std::string> skipped_;
  // The time scale and volume that held when the quit confirmation opened, restored when it
  // closes (it opens over the pause panel and the city choice too).
  float quitTimeScale_ = 1, quitVolume_ = 1;
  uint64_t playRoutine_ = 0;
  uint64_t missionRoutine_ = 0, missionEndRoutine_ = 0;
  // Set once a mission has been asked for in this scene: restarting means something only then.
  bool missionFlow_ = false;
  std::vector<AnalyticsEvent> askedEvents_;
  bool listFromDriving_ = false;  // the mission list was opened over the driving screen
  // The level whose checkpoints the stored flags report, as passed in this scene: -1 until a
  // checkpoint is passed. Flags left by another level or an earlier scene are not used.
  int checkpointLevel_ = -1;
  std::string stuntSpawn_;
};

// Helpers over widget references (a missing widget is skipped).
namespace ui_refs {
void Show(const ObjectRef& w, bool shown = true);
inline void Hide(const ObjectRef& w) { Show(w, false); }
bool IsShown(const ObjectRef& w);
void SetText(const ObjectRef& w, const std::string& text);
std::string TextOf(const ObjectRef& w);
void SetFill(const ObjectRef& w, float fill);
float FillOf(const ObjectRef& w);
// Child i of a widget, or none.
ObjectRef ChildOf(const ObjectRef& w, int i);
}  // namespace ui_refs

// "00.00": two decimals, at least two integer digits (3.5 -> "03.50", 123.456 -> "123.46").
std::string FormatDistance(float km);

}  // namespace tc
