// Stunt levels as a player meets them, headless, on copies of the test course: the level list
// and its locks, the start on the course, the first death restarting the level, later deaths
// offering a revive at the last checkpoint passed, success unlocking the next level, the way
// back to the list after the last one, reversed gravity put right however the truck goes, and
// the truck's air-time scoring. A level asked for at P starts play at P + 2.
#include <cmath>

#include "game/booster.h"
#include "game_run.h"

namespace tc::app {
namespace {

using namespace run;

// Places on the test course (tests/game/data/stunt_fixture.json).
const std::string kStart = "-3000 21.5 3000";
// The course runs along z: start at 3000, c1 at 3032, c2 at 3072, goal at 3104. A truck's z alone
// therefore tells how far along it stands.
const std::string kOnC1 = "-3000 21.5 3032";
const std::string kOnC2 = "-3000 21.5 3072";
const std::string kDeathPit = "-3020 5 3050";       // the death zone under the course
const std::string kGoal = "-3000 21.5 3104";
const std::string kGravity = "-2960 26 3020";       // a reversed-gravity zone on its own
// Dying here means the truck goes while gravity is still reversed, without having driven out of
// the zone first.
const std::string kGravityDeath = "-2960 26 3040";  // a death zone inside a gravity zone

using StuntFlow = GameRunTest;

constexpr double kList = 3.0;
// The request comes 0.1 s after the list opens. With the two seconds a level takes to start, play
// begins at 3.1 + 2 = 5.1, which is kPlaying.
constexpr double kAsk = 3.1;
constexpr double kPlaying = kAsk + 2;

// The inner quotes make the three numbers one string argument for PlaceTruck.
std::string Place(double at, const std::string& where) { return CallOn(at, "Probe", "PlaceTruck", "\"" + where + "\""); }
// The level is an index from 0, so Open(1) asks for the level captioned STUNT LEVEL 2. An index
// above the seeded SavedGTLevels is refused as locked, so tests that open a later level seed that
// value first.
std::vector<std::string> Open(int level) {
  return {Call(kList, "StuntLevelsPanelStatus", "true"), Call(kAsk, "GTModeLevel", std::to_string(level))};
}
// The death count and checkpoints outlive a scene (and so a run in this process): each run
// starts as a fresh launch of the game would.
json RunStunt(const std::string& script, double seconds, const Seeds& seeds = {}) {
  // These are statics of the process, so they are cleared before the game is built. A count of 1
  // left by an earlier run would turn the first death of this one into a revive offer instead of a
  // restart.
  GameManager::deadCounter = 0;
  GameManager::check1 = GameManager::check2 = false;
  GameManager::openStuntListOnStart = false;
  json s = RunGame(script, seconds, seeds);
  return s;
}
// Returns a reference, so callers keep the run's summary in a local for as long as they read the
// result.
const json& Stunts(const json& summary, const std::string& label) { return Snap(summary, label)["stunts"]; }
double Z(const json& stunts) { return stunts["truck"]["position"][2].get<double>(); }
// Works on anything with a "missions" entry, so it can count over a whole run or up to one
// snapshot. Each comparison adds 0 or 1.
int Count(const json& summary, const std::string& event) {
  int n = 0;
  for (const json& e : summary["missions"]["events"]) n += e["name"] == event;
  return n;
}

// One run covers a refused request and an accepted one: index 3 is asked for at 3.1 and index 1 at
// 3.2. The second only works if the refusal left the list usable.
TEST_F(StuntFlow, TheListShowsItsLocksAndALevelStartsOnItsCourse) {
  // The variable is not used again by name; constructing it is what gives the game its four
  // levels, so it comes before the run.
  StuntContent content(4);
  std::vector<std::string> script = Open(3);  // locked: nothing happens
  script.push_back(Snapshot(kAsk + 0.05, "list"));
  script.push_back(Call(kAsk + 0.1, "GTModeLevel", "1"));
  script.push_back(Snapshot(kAsk + 0.6, "loading"));
  script.push_back(Snapshot(kPlaying + 0.3, "playing"));
  script.push_back(Snapshot(kPlaying + 3.25, "three seconds"));
  // A stored value of 1 opens indices 0 and 1, that is the first two levels.
  const json s = RunStunt(Lines(script), kPlaying + 3.4, {{"SavedGTLevels", 1}});
  const json& list = Stunts(s, "list");
  EXPECT_EQ(list["levels"], 4);
  EXPECT_TRUE(Has(list["shown"] , "StuntLevelsPanel"));
  // The first level has no lock, so lock n covers level index n + 1: locks 1 and 2 cover indices 2
  // and 3.
  EXPECT_EQ(list["locksShown"], json::array({1, 2}));  // levels 3 and 4 are covered
  // The refused request must not switch the mode. GTMODE turns 1 only with the accepted one, as
  // the loading snapshot checks.
  EXPECT_EQ(list["GTMODE"], 0);
  EXPECT_TRUE(Logged(s, "stunt level 4 is locked"));
  const json& loading = Snap(s, "loading");
  EXPECT_TRUE(Has(loading["game"]["shown"], "LoadingPanel"));
  // A stunt level starts with no city shown and no traffic, already while the loading panel is up.
  EXPECT_EQ(loading["missions"]["citiesShown"], 0);
  EXPECT_EQ(loading["traffic"]["vehicles"], 0);
  EXPECT_EQ(loading["stunts"]["GTMODE"], 1);
  const json& playing = Stunts(s, "playing");
  // current counts from 0 while the caption counts from 1, so index 1 reads STUNT LEVEL 2.
  EXPECT_EQ(playing["current"], 1);
  EXPECT_EQ(playing["caption"], "STUNT LEVEL 2");
  EXPECT_EQ(playing["levelsShown"], json::array({1}));
  EXPECT_EQ(playing["currentStuntMission"], 1);
  EXPECT_EQ(playing["spawnPoint"], "start");
  EXPECT_EQ(playing["truck"]["preset"], "SemiArcade");
  // The level swaps the free-drive controls for its own, so both sides are checked: what must
  // appear and what must be gone.
  for (const char* shown : {"LevelBar", "ModeGT", "resetPlayerStunt"}) EXPECT_TRUE(Has(playing["shown"], shown)) << shown;
  for (const char* hidden : {"Jumpss", "cityBtn", "resetBtn", "kmBar", "StuntLevelsPanel"})
    EXPECT_FALSE(Has(playing["shown"], hidden)) << hidden;
  EXPECT_EQ(Snap(s, "playing")["missions"]["playing"], true);
  EXPECT_EQ(Snap(s, "playing")["missions"]["engine"], true);
  // The accepted request came at 3.2, so play began at 5.2. The snapshot at 8.35 is 3.15 s later:
  // three whole ticks off 250.
  EXPECT_EQ(Snap(s, "three seconds")["missions"]["countdown"], 247);
  // Standing on the course's road at its start, 20 m up.
  const json& p = Stunts(s, "three seconds")["truck"]["position"];
  EXPECT_NEAR(p[0].get<double>(), -3000, 1.0);
  // With the road 20 m up, a truck that fell through or missed the course would be far outside
  // this 1 m margin.
  EXPECT_NEAR(p[1].get<double>(), 21, 1.0);
  EXPECT_NEAR(p[2].get<double>(), 3000, 2.0);
}

// Two deaths in one scene take different paths. The first, at count 0, reloads the level and
// raises the count to 1; the second finds the count at 1 and puts up the offer while play goes on.
TEST_F(StuntFlow, TheFirstDeathRestartsTheLevelAndTheNextOffersAReviveAtTheLastCheckpoint) {
  StuntContent content(2);
  std::vector<std::string> script = Open(1);
  script.push_back(Place(kPlaying + 2, kDeathPit));  // first death at 7.1
  script.push_back(Snapshot(kPlaying + 2.5, "restarting"));
  // The restart takes about two seconds from the death at 7.1, so at 9.8 the new play is under a
  // second old and its countdown has not ticked yet.
  script.push_back(Snapshot(kPlaying + 4.7, "restarted"));
  script.push_back(Place(kPlaying + 6, kOnC2));  // c2 then c1: the course driven back
  script.push_back(Place(kPlaying + 6.5, kOnC1));
  script.push_back(Snapshot(kPlaying + 6.8, "past c1"));
  script.push_back(Place(kPlaying + 7, kDeathPit));
  script.push_back(Snapshot(kPlaying + 7.5, "offer"));
  // The truck that died is still on the course under the offer. Touching the zone again must
  // neither restart the level nor disturb the offer.
  script.push_back(Place(kPlaying + 8, kDeathPit));  // the same truck again: nothing
  script.push_back(Snapshot(kPlaying + 9.5, "offer later"));
  script.push_back(Call(kPlaying + 10, "RewardForRevive"));
  script.push_back(Snapshot(kPlaying + 12.3, "revived"));
  const json s = RunStunt(Lines(script), kPlaying + 12.5, {{"SavedGTLevels", 1}});
  const json& restarting = Snap(s, "restarting");
  // The count goes up at the death itself, before the level has reloaded.
  EXPECT_EQ(restarting["stunts"]["deadCounter"], 1);
  EXPECT_EQ(restarting["missions"]["countdownTicking"], false);
  EXPECT_TRUE(Has(restarting["game"]["shown"], "LoadingPanel"));
  const json& restarted = Snap(s, "restarted");
  EXPECT_EQ(restarted["missions"]["playing"], true);
  EXPECT_EQ(restarted["missions"]["countdown"], 250);  // a full countdown again
  EXPECT_EQ(restarted["stunts"]["spawnPoint"], "start");
  EXPECT_EQ(restarted["stunts"]["reviveOffer"], false);
  // The checkpoint passed last wins, not the furthest one: touching c1 after c2 sets check1 and
  // clears check2, so the revive below uses point 1.
  EXPECT_EQ(Stunts(s, "past c1")["check1"], true);
  EXPECT_EQ(Stunts(s, "past c1")["check2"], false);
  const json& offer = Snap(s, "offer");
  EXPECT_EQ(offer["stunts"]["reviveOffer"], true);
  // No loading panel means the second death did not start another restart.
  EXPECT_FALSE(Has(offer["game"]["shown"], "LoadingPanel"));
  EXPECT_EQ(offer["missions"]["playing"], true);
  EXPECT_EQ(offer["missions"]["countdownTicking"], true);  // the clock goes on under the offer
  EXPECT_EQ(offer["stunts"]["truck"]["booster"]["watchAd"], true);
  EXPECT_EQ(Snap(s, "offer later")["stunts"]["reviveOffer"], true);
  // The snapshots are exactly 2.0 s apart and so fall at the same point between ticks, which makes
  // the difference exactly 2. Moving one by a fraction of a second could make it 1 or 3.
  EXPECT_EQ(Snap(s, "offer later")["missions"]["countdown"].get<int>(),
            offer["missions"]["countdown"].get<int>() - 2);
  const json& revived = Snap(s, "revived");
  EXPECT_EQ(revived["stunts"]["spawnPoint"], "revive1");
  // Revive point 1 is at about z 3036, 4 m beyond the place where the script touched c1.
  EXPECT_NEAR(Z(revived["stunts"]), 3036, 2.0);
  EXPECT_EQ(revived["stunts"]["reviveOffer"], false);
  // Still 1 after two deaths and a revive: the count records that the free restart is used up, not
  // how many deaths there were.
  EXPECT_EQ(revived["stunts"]["deadCounter"], 1);
  EXPECT_EQ(revived["missions"]["playing"], true);
  EXPECT_EQ(revived["missions"]["countdown"], 250);
  EXPECT_EQ(revived["stunts"]["truck"]["booster"]["watchAd"], false);  // a new truck
}

TEST_F(StuntFlow, AReviveUsesThePointsOfTheLevelBeingPlayed) {
  // Three courses side by side, 100 m apart: the second level's death and checkpoint are on its
  // own course, and so is its revive point, whichever course was built or shown before.
  StuntContent content(3, 100);
  // Moves a place from the first course to the second by shifting x alone, for example "-3000 5
  // 3050" becomes x -2900 with y and z unchanged.
  const auto on = [](const std::string& at) {
    std::istringstream in(at);
    float x, y, z;
    in >> x >> y >> z;
    return std::to_string(x + 100) + " " + std::to_string(y) + " " + std::to_string(z);
  };
  std::vector<std::string> script = Open(1);
  script.push_back(Snapshot(kPlaying + 0.5, "start"));
  script.push_back(Place(kPlaying + 1, on(kDeathPit)));
  // The first death restarts the level at about kPlaying + 3, so the checkpoint is placed a second
  // after that. Placed earlier, it would reach the level while it is still loading.
  script.push_back(Place(kPlaying + 4, on(kOnC1)));
  script.push_back(Place(kPlaying + 4.5, on(kDeathPit)));
  script.push_back(Call(kPlaying + 5, "RewardForRevive"));
  script.push_back(Snapshot(kPlaying + 7.3, "revived"));
  const json s = RunStunt(Lines(script), kPlaying + 7.5, {{"SavedGTLevels", 2}});
  EXPECT_NEAR(Stunts(s, "start")["truck"]["position"][0].get<double>(), -2900, 1.0);
  const json& revived = Stunts(s, "revived");
  EXPECT_EQ(revived["spawnPoint"], "revive1");
  // x is the telling check. The three courses share their z values, so a revive point taken from a
  // neighbour would give the right z but an x 100 m off, at -3000 or -2800.
  EXPECT_NEAR(revived["truck"]["position"][0].get<double>(), -2900, 1.0);
  EXPECT_NEAR(Z(revived), 3036, 2.0);
}

// Both cases end at the start but for different reasons: the first level takes its start as a
// matter of course, while a later level with its points removed falls back to it and logs that.
TEST_F(StuntFlow, LevelOneRevivesAtItsStartAndAReviveWithNoPointsFallsBackToTheStart) {
  StuntContent content(2);
  struct Case {
    int level;
    bool clearPoints;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.level);
    std::vector<std::string> script = Open(c.level);
    // Cleared once, before the first death, so the empty list also has to last through the restart
    // that death causes.
    if (c.clearPoints) script.push_back(CallOn(kPlaying, "Probe", "ClearRevivePoints"));
    script.push_back(Place(kPlaying + 1, kDeathPit));
    script.push_back(Place(kPlaying + 4, kOnC1));
    script.push_back(Place(kPlaying + 4.5, kDeathPit));
    script.push_back(Call(kPlaying + 5, "RewardForRevive"));
    script.push_back(Snapshot(kPlaying + 7.3, "revived"));
    const json s = RunStunt(Lines(script), kPlaying + 7.5, {{"SavedGTLevels", 1}});
    const json& revived = Snap(s, "revived");
    // The checkpoint was registered and the revive leaves it set, so starting from the beginning
    // is not due to a missed c1.
    EXPECT_EQ(revived["stunts"]["check1"], true);
    EXPECT_EQ(revived["stunts"]["spawnPoint"], "start");
    EXPECT_EQ(revived["missions"]["playing"], true);
    EXPECT_EQ(revived["missions"]["engine"], true);
    EXPECT_NEAR(Z(revived["stunts"]), 3000, 2.0);
    // The warning is expected exactly when the points were cleared. The first level must not log
    // it.
    EXPECT_EQ(Logged(s, "has no revive point 1"), c.clearPoints);
  }
}

// Going Home and opening the level again keeps both statics, the count and check1, but only the
// count may still have an effect.
TEST_F(StuntFlow, CheckpointsFromAnEarlierSceneAreNotUsedForARevive) {
  StuntContent content(2);
  // c1 passed and one death in level 2, then Home: the death count outlives the scene, the
  // checkpoint does not count for the next run.
  std::vector<std::string> script = Open(1);
  script.push_back(Place(kPlaying + 1, kOnC1));
  script.push_back(Place(kPlaying + 1.5, kDeathPit));
  script.push_back(Call(kPlaying + 4, "Home"));
  script.push_back(Call(kPlaying + 7, "StuntLevelsPanelStatus", "true"));
  script.push_back(Call(kPlaying + 7.1, "GTModeLevel", "1"));
  // The second visit begins play at about kPlaying + 9.1, so this is its first death. The count of
  // 1 from the first visit makes it an offer straight away.
  script.push_back(Place(kPlaying + 10, kDeathPit));
  script.push_back(Snapshot(kPlaying + 10.4, "offer at once"));
  script.push_back(Call(kPlaying + 11, "RewardForRevive"));
  script.push_back(Snapshot(kPlaying + 13.3, "revived"));
  const json s = RunStunt(Lines(script), kPlaying + 13.5, {{"SavedGTLevels", 1}});
  EXPECT_EQ(Stunts(s, "offer at once")["reviveOffer"], true);
  // The flag is still true from the earlier visit, so the revive cannot be choosing its point by
  // the flag alone.
  EXPECT_EQ(Stunts(s, "offer at once")["check1"], true);
  // Point 0 is what a revive uses when no checkpoint was passed in this scene. It lies at the same
  // z as the start, so only the name tells the two apart.
  EXPECT_EQ(Stunts(s, "revived")["spawnPoint"], "revive0");
  EXPECT_NEAR(Z(Stunts(s, "revived")), 3000, 2.0);
}

TEST_F(StuntFlow, SuccessStoresTheNextLevelAndAfterTheLastGoesBackToTheList) {
  StuntContent content(20);
  struct Case {
    int level, saved;
    int current, savedAfter;
    bool next;
  };
  // First level, last but one, and last. Winning index 19 moves current on to 20, but the stored
  // value stays at 19, the highest index there is, and no next button is offered.
  const Case cases[] = {{0, 0, 1, 1, true}, {18, 18, 19, 19, true}, {19, 19, 20, 19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    std::vector<std::string> script = Open(c.level);
    script.push_back(Place(kPlaying + 1, kGoal));
    script.push_back(Snapshot(kPlaying + 3.3, "won"));
    script.push_back(Call(kPlaying + 4, "NextMission"));
    // Three seconds after NextMission leaves two for loading and one of play, enough to tell a
    // started level from one still starting.
    script.push_back(Snapshot(kPlaying + 7, "after next"));
    const json s = RunStunt(Lines(script), kPlaying + 7.2, {{"SavedGTLevels", c.saved}});
    const json& won = Snap(s, "won");
    EXPECT_TRUE(Has(won["missions"]["shown"], "missionCompletePanel"));
    EXPECT_EQ(won["stunts"]["current"], c.current);
    EXPECT_EQ(won["stunts"]["saved"], c.savedAfter);
    EXPECT_EQ(won["missions"]["nextShown"][0], c.next);
    // Resting in the goal must report the win once, not again on later frames.
    EXPECT_EQ(Count(won, "MissionCompleteStunts"), 1);
    const json& after = Snap(s, "after next");
    if (c.next) {
      EXPECT_EQ(after["stunts"]["levelsShown"], json::array({c.current}));
      EXPECT_EQ(after["missions"]["playing"], true);
    } else {
      // Past the last level: back to the level list, nothing read past it.
      EXPECT_TRUE(Has(after["stunts"]["shown"], "StuntLevelsPanel"));
      EXPECT_FALSE(Has(after["game"]["shown"], "MainMenuPanel"));
      EXPECT_TRUE(after["game"]["truck"].is_null());
      EXPECT_EQ(after["stunts"]["GTMODE"], 0);
      // The index of 20 is noticed and logged rather than used to look up a level.
      EXPECT_TRUE(Logged(s, "stored stunt level 20 is not one of the 20 levels"));
    }
  }
}

TEST_F(StuntFlow, RestartAndReviveStopTheCountdownAndTheEndIsIgnoredWhileALevelStarts) {
  StuntContent content(1);
  std::vector<std::string> script = Open(0);
  script.push_back(Call(kPlaying + 3, "RestartMission"));
  // Half a second into the restart the old level is gone and the new one is not yet playing. An
  // end accepted here would show the completion panel and count a win for a level nobody has
  // driven.
  script.push_back(Call(kPlaying + 3.5, "MissionEnd", "true"));
  script.push_back(Snapshot(kPlaying + 3.6, "starting"));
  script.push_back(Snapshot(kPlaying + 5.2, "playing"));
  const json s = RunStunt(Lines(script), kPlaying + 5.4);
  EXPECT_EQ(Snap(s, "starting")["missions"]["countdownTicking"], false);
  EXPECT_EQ(Snap(s, "starting")["missions"]["starting"], true);
  EXPECT_EQ(Snap(s, "playing")["missions"]["playing"], true);
  // Play resumes at kPlaying + 5, so 0.2 s later a full 250 shows that neither the old countdown
  // nor the ignored end carried over.
  EXPECT_EQ(Snap(s, "playing")["missions"]["countdown"], 250);
  EXPECT_FALSE(Has(Snap(s, "playing")["missions"]["shown"], "missionCompletePanel"));
  EXPECT_EQ(Count(s, "MissionCompleteStunts"), 0);
}

// The offer can go in three ways, and each must lead to the same state: no offer, no play, no
// truck and exactly one failure event.
TEST_F(StuntFlow, TheReviveOfferGoesWithTheCountdownAndDecliningEndsTheLevelOnce) {
  StuntContent content(1);
  enum class End { Countdown, DeclineTwice, Keys };
  for (End end : {End::Countdown, End::DeclineTwice, End::Keys}) {
    SCOPED_TRACE(static_cast<int>(end));
    std::vector<std::string> script = Open(0);
    script.push_back(Place(kPlaying + 1, kDeathPit));
    // Only the second death gives an offer. It is placed about a second after the restart from the
    // first has finished.
    script.push_back(Place(kPlaying + 4, kDeathPit));
    script.push_back(Snapshot(kPlaying + 4.3, "offer"));
    if (end == End::Countdown) {
      // The countdown ticks once a second, so the level is over by the "ended" snapshot one second
      // later.
      script.push_back(CallOn(kPlaying + 5.5, "Probe", "SetMissionCount", "0"));  // the next tick ends it
    } else if (end == End::DeclineTwice) {
      script.push_back(Call(kPlaying + 5, "CancelRevive"));
      // The repeated decline must not end the level again, or the failure would be counted twice.
      script.push_back(Call(kPlaying + 5.1, "CancelRevive"));
    } else {
      // The offer is walked with the keys while the game runs under it: the first press
      // highlights WATCH VIDEO, the next moves to NO THANKS, Return declines.
      script.push_back(Key(kPlaying + 5, "Right"));
      script.push_back(Key(kPlaying + 5.1, "Right"));
      script.push_back(Key(kPlaying + 5.2, "Return"));
    }
    script.push_back(Snapshot(kPlaying + 6.5, "ended"));
    script.push_back(Call(kPlaying + 7, "RewardForRevive"));  // a video ending late
    // 2.5 s after the late reward is longer than a level takes to start. Had the reward wrongly
    // revived the truck, the level would be playing by now.
    script.push_back(Snapshot(kPlaying + 9.5, "after"));
    const json s = RunStunt(Lines(script), kPlaying + 9.7);
    EXPECT_EQ(Stunts(s, "offer")["reviveOffer"], true);
    EXPECT_EQ(Stunts(s, "ended")["reviveOffer"], false);
    EXPECT_EQ(Snap(s, "ended")["missions"]["playing"], false);
    EXPECT_TRUE(Has(Snap(s, "after")["missions"]["shown"], "MissionEndPanel"));
    EXPECT_EQ(Snap(s, "after")["missions"]["playing"], false);
    EXPECT_TRUE(Snap(s, "after")["game"]["truck"].is_null());
    EXPECT_EQ(Count(s, "MissionFailedStunts"), 1);
    EXPECT_TRUE(Logged(s, "RewardForRevive: no stunt level is being played"));
  }
}

// The zone is left twice without driving out of it, once by a death and once by Home, and each
// time the camera and the gravity have to be put back by something other than the truck's exit.
TEST_F(StuntFlow, GravityAndTheSkyAreNormalAgainAfterDyingInAZoneAndAfterHome) {
  StuntContent content(1);
  std::vector<std::string> script = Open(0);
  script.push_back(Place(kPlaying + 1, kGravity));
  script.push_back(Snapshot(kPlaying + 1.1, "inside"));
  script.push_back(Place(kPlaying + 1.2, kGravityDeath));
  script.push_back(Snapshot(kPlaying + 2.5, "restarting"));
  script.push_back(Place(kPlaying + 5, kGravity));
  script.push_back(Snapshot(kPlaying + 5.1, "inside again"));
  script.push_back(Call(kPlaying + 5.2, "Home"));
  script.push_back(Snapshot(kPlaying + 6.5, "home"));
  const json s = RunStunt(Lines(script), kPlaying + 6.7);
  for (const char* in : {"inside", "inside again"}) {
    SCOPED_TRACE(in);
    // Reversed gravity is 8 upwards, and 8 and 0 are exact as floats, so the array can be compared
    // directly. The values -9.81 and 1.7 are not exact and need the float comparisons.
    EXPECT_EQ(Stunts(s, in)["gravity"], json::array({0.0, 8.0, 0.0}));
    EXPECT_FLOAT_EQ(Stunts(s, in)["cameraHeight"].get<float>(), -1.7f);
  }
  EXPECT_EQ(Stunts(s, "restarting")["deadCounter"], 1);
  for (const char* out : {"restarting", "home"}) {
    SCOPED_TRACE(out);
    EXPECT_FLOAT_EQ(Stunts(s, out)["gravity"][1].get<float>(), -9.81f);
    EXPECT_FLOAT_EQ(Stunts(s, out)["cameraHeight"].get<float>(), 1.7f);
  }
  EXPECT_TRUE(Has(Snap(s, "home")["game"]["shown"], "MainMenuPanel"));
  // The level's sky is the scene's: the next set-up of the game scene has its own again.
  EXPECT_EQ(Stunts(s, "inside")["sky"], "stunt sky");
  EXPECT_TRUE(Stunts(s, "home")["sky"].is_null());
}

TEST_F(StuntFlow, TheReviveVideoThroughTheAdNetworkPutsTheTruckAtTheCheckpoint) {
  StuntContent content(2);
  std::vector<std::string> script = Open(1);
  script.push_back(Place(kPlaying + 1, kDeathPit));
  script.push_back(Place(kPlaying + 4, kOnC2));
  script.push_back(Place(kPlaying + 4.5, kDeathPit));
  script.push_back(Call(kPlaying + 5, "WatchVideoAdForRevive"));
  script.push_back(Snapshot(kPlaying + 6, "watching"));
  // Nine seconds after the request covers both the video and the two-second start of the level
  // that follows it.
  script.push_back(Snapshot(kPlaying + 14, "revived"));
  const json a = RunStunt(Lines(script), kPlaying + 14.2, {{"SavedGTLevels", 1}, {"PolicyCheck", 1}});
  EXPECT_EQ(Snap(a, "watching")["ads"]["onScreen"]["format"], "rewarded");
  // Set while the video plays for a revive and back at 0 once the reward has been given.
  EXPECT_EQ(Snap(a, "watching")["prefs"]["values"]["AdForRevive"], 1);
  const json& revived = Snap(a, "revived");
  EXPECT_TRUE(revived["ads"]["onScreen"].is_null());
  EXPECT_EQ(revived["prefs"]["values"]["AdForRevive"], 0);
  EXPECT_EQ(revived["stunts"]["spawnPoint"], "revive2");
  EXPECT_NEAR(Z(revived["stunts"]), 3076, 2.0);
  EXPECT_EQ(revived["stunts"]["reviveOffer"], false);
  EXPECT_EQ(revived["missions"]["playing"], true);
  // Same seed, same game.
  const json b = RunStunt(Lines(script), kPlaying + 14.2, {{"SavedGTLevels", 1}, {"PolicyCheck", 1}});
  EXPECT_EQ(a["stateHash"], b["stateHash"]);
}

// --- air time --------------------------------------------------------------------------------------

constexpr double kPlay = 3.0;
constexpr double kDrop = kPlay + 4.0;  // the truck has settled in the town

TEST_F(StuntFlow, AirTimeIsScoredInFreeDriveStoredTwoSecondsAfterLandingAndNotWhilePaused) {
  // Reset_player at 7.0 drops the truck from the air, and the pause from 7.12 to 7.7 falls inside
  // that drop. Landing therefore lies between 7.7 and 9.0 and storing between 9.7 and 11.0, with
  // the snapshots at 9.0 and 11.3 on either side.
  const json s = RunStunt(Lines({Call(kPlay, "Play"), Snapshot(kDrop - 0.1, "settled"), Call(kDrop, "Reset_player"),
                                Snapshot(kDrop + 0.1, "in the air"), Call(kDrop + 0.12, "Pause_Resume"),
                                Snapshot(kDrop + 0.2, "paused"), Snapshot(kDrop + 0.6, "paused later"),
                                Call(kDrop + 0.7, "Pause_Resume"), Snapshot(kDrop + 2.0, "landed"),
                                Snapshot(kDrop + 4.3, "stored")}),
                         kDrop + 4.5);
  // The drop onto the town at the start of the drive is air time too, stored by now.
  const json& settled = Stunts(s, "settled");
  EXPECT_EQ(settled["truck"]["booster"]["scoring"], true);
  EXPECT_EQ(settled["truck"]["booster"]["Jump"], 0.0);
  // Kept to show that the new best is not written at the moment of landing.
  const double before = settled["storedHighJump"].get<double>();
  const json& air = Stunts(s, "in the air")["truck"]["booster"];
  EXPECT_EQ(air["once"], true);
  // At 0.2 per airborne frame, this needs at least three frames in the air.
  EXPECT_GT(air["Jump"].get<double>(), 0.5);
  EXPECT_EQ(Stunts(s, "in the air")["jumpText"], "Jump: " + FormatAirTime(air["Jump"].get<float>()) + "m");
  const double paused = Stunts(s, "paused")["truck"]["booster"]["Jump"].get<double>();
  // Exact equality is meant: not a single frame may add to the score while the game is paused.
  EXPECT_EQ(Stunts(s, "paused later")["truck"]["booster"]["Jump"].get<double>(), paused);
  const json& landed = Stunts(s, "landed");
  EXPECT_EQ(landed["truck"]["booster"]["once"], false);
  EXPECT_EQ(landed["jumpText"], "");
  EXPECT_TRUE(Has(landed["shown"], "HighScore"));
  const double best = landed["truck"]["booster"]["Highjump"].get<double>();
  // Scoring goes on from the paused value after resuming. The sum of many 0.2 steps can fall just
  // short of a multiple, and 1.9999 would leave a remainder near 0.2, so the check below adds a
  // little before taking it.
  EXPECT_GT(best, paused);
  // A whole number of airborne frames: 0.2 each.
  EXPECT_NEAR(std::fmod(best + 1e-4, 0.2), 0.0, 1e-3);
  EXPECT_EQ(landed["highScoreTexts"][1], "High Jump:" + FormatAirTime(static_cast<float>(best)) + "m");
  EXPECT_EQ(landed["storedHighJump"].get<double>(), before);  // not yet: two seconds after landing
  const json& stored = Stunts(s, "stored");
  // The panel stays up for the two seconds after landing and goes when the best is stored.
  EXPECT_FALSE(Has(stored["shown"], "HighScore"));
  EXPECT_FLOAT_EQ(stored["storedHighJump"].get<float>(), static_cast<float>(best));
  EXPECT_GT(stored["storedBigAir"].get<double>(), 0.0);
}

TEST_F(StuntFlow, ABestIsKeptWhenTheTruckGoesBeforeItIsStoredAndNothingIsScoredInALevel) {
  {
    // Landing cannot come before 7.0, so the delayed store cannot come before 9.0. Home at 8.7
    // always removes the truck first, and the best must be stored on the way out.
    const json s = RunStunt(Lines({Call(kPlay, "Play"), Call(kDrop, "Reset_player"), Snapshot(kDrop + 1.6, "landed"),
                                  Call(kDrop + 1.7, "Home"), Snapshot(kDrop + 3, "home")}),
                           kDrop + 3.2);
    const json& landed = Stunts(s, "landed");
    EXPECT_TRUE(Has(landed["shown"], "HighScore"));
    EXPECT_FLOAT_EQ(Stunts(s, "home")["storedHighJump"].get<float>(),
                    landed["truck"]["booster"]["Highjump"].get<float>());
  }
  StuntContent content(1);
  std::vector<std::string> script = Open(0);
  // The same drop that scores in free drive, so the zeros below come from being in a level and not
  // from a lack of air time.
  script.push_back(Call(kPlaying + 1, "Reset_player"));
  script.push_back(Snapshot(kPlaying + 1.2, "in the air"));
  script.push_back(Snapshot(kPlaying + 3, "landed"));
  const json s = RunStunt(Lines(script), kPlaying + 3.2);
  for (const char* at : {"in the air", "landed"}) {
    SCOPED_TRACE(at);
    const json& st = Stunts(s, at);
    EXPECT_EQ(st["truck"]["booster"]["scoring"], false);
    EXPECT_EQ(st["truck"]["booster"]["Jump"], 0.0);
    EXPECT_EQ(st["jumpText"], "");
    // The run above stored a best, so this zero also depends on stored values not carrying over
    // from one run to the next.
    EXPECT_EQ(st["storedHighJump"], 0.0);
    EXPECT_EQ(st["storedBigAir"], 0.0);
  }
}

}  // namespace
}  // namespace tc::app
