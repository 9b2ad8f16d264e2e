// The consent screen's operations.
#include "ads/ads_personlize.h"

#include "ads/admob_manager.h"
#include "game/game_manager.h"
#include "game/prefs_keys.h"
#include "platform/core/log.h"

namespace tc {

using namespace ui_refs;

// Keeps the player's choice in npaTempValue while the two choice operations switch the bars and
// texts to match it. Nothing is stored before Continue, so a launch that ends without it leaves
// PolicyCheck at 0 and the screen opens again next time. CallOperation maps operation names to
// these methods.
void AdsPersonlize::Start() {
  gameObject()->SetActive(Read(PrefKeys::PolicyCheck) == 0);
  Show(AdPanel);
}

void AdsPersonlize::PersonalisedadsSet() {
  Hide(Unpersonlisedbar);
  Show(Personlisedbar);
  Show(AcceptText);
  Hide(DeclineText);
  npaTempValue = 0;
}

void AdsPersonlize::UnPersonalisedadsSet() {
  Show(Unpersonlisedbar);
  Hide(Personlisedbar);
  Hide(AcceptText);
  Show(DeclineText);
  npaTempValue = 1;
}

void AdsPersonlize::ManagePrefrences() { Show(settingOnOff, !IsShown(settingOnOff)); }

void AdsPersonlize::Continue() {
  // Written as it stands: with neither choice touched, this stores the preset 1.
  Write(PrefKeys::npa, npaTempValue);
  gameObject()->SetActive(false);
  Write(PrefKeys::PolicyCheck, 1);
  Write(PrefKeys::yesprivacy, 1);
  if (AdmobManager::instance)
    AdmobManager::instance->RequestBanner();
  else
    Console::Log("AdsPersonlize: no ad manager; the banner is not requested");
}

void AdsPersonlize::OnClickPrivacyPolicy() {
  engine().application().OpenURL(IsThisTessmor ? studioPrivacyPolicy : publisherPrivacyPolicy);
}

// False means the name is not one of this component's; a known name gives true even when Continue
// finds no ad manager.
bool AdsPersonlize::CallOperation(std::string_view name, const OpArg&) {
  if (name == "PersonalisedadsSet") PersonalisedadsSet();
  else if (name == "UnPersonalisedadsSet") UnPersonalisedadsSet();
  else if (name == "ManagePrefrences") ManagePrefrences();
  else if (name == "Continue") Continue();
  else if (name == "OnClickPrivacyPolicy") OnClickPrivacyPolicy();
  else return false;
  return true;
}

}  // namespace tc
