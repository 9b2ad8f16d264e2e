#pragma once
// StartScene: the start scene's controller. It moves on to the game scene two seconds after
// start-up, or, at the launch where the rating prompt is due, shows five stars first: four or
// five send the player to the store page, one to three thank the player and ask again later.
// Whatever the player does with the prompt, the game scene follows.
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace tc {

class StartScene : public ComponentT<StartScene> {
 public:
  // --- scene settings ---------------------------------------------------------------------------
  ObjectRef LoadingPanel, starPanel, thankyouPanel;
  std::vector<ObjectRef> starImage;  // five stars, element 0 the first
  std::string rateUsURL;             // the game's store page

  int startcOUNT = 0;

  void Start() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
  void HashState(StateHasher& h) const override;

  void LoadNextScene();
  void Stars(int star);
  void CancelRate();
  void OffThanks();
  void OkThanks();
  void callForReview();
  void RateUs();
  void OffStar_Panel();
  void RatePanel();
  void FireBaseEvenetClick(const std::string& name);
  void TwoParamAnalyticsFunc(const std::string& name);

  // The prompt was shown at this launch.
  bool PromptShown() const { return promptShown_; }

 private:
  // Schedules the game scene once (a second request is ignored).
  void LoadNextSceneAfter(float seconds);
  bool promptShown_ = false;
  bool answered_ = false;   // a star was tapped: later taps change nothing
  bool loading_ = false;
  bool analyticsSkipped_ = false;
};

}  // namespace tc
