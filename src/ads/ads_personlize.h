#pragma once
// AdsPersonlize: the consent screen. It shows on every launch until the player has confirmed a
// choice once (PolicyCheck), with the non-personalised choice preset; Continue stores the choice
// as npa (1 non-personalised, 0 personalised), which the ad requests carry from the next launch,
// and asks the ad manager for a banner.
#include <string>
#include <string_view>

#include "platform/core/engine.h"

namespace tc {

class AdsPersonlize : public ComponentT<AdsPersonlize> {
 public:
  bool IsThisTessmor = false;
  ObjectRef AdPanel;
  ObjectRef Personlisedbar, Unpersonlisedbar;
  ObjectRef AcceptText, DeclineText;
  ObjectRef settingOnOff;
  int npaTempValue = 1;
  // Deployment settings: the studio's and the publisher's privacy pages.
  std::string studioPrivacyPolicy, publisherPrivacyPolicy;

  void Start() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;

  void PersonalisedadsSet();
  void UnPersonalisedadsSet();
  void ManagePrefrences();
  void Continue();
  void OnClickPrivacyPolicy();
};

}  // namespace tc
