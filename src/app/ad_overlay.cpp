// The ad network's screen, drawn with widgets.
#include "app/ad_overlay.h"

#include <cmath>

#include "platform/adsdk/ad_network.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_layout.h"
#include "traffic/city_loader.h"

namespace tc::app {

namespace {

// Skips a reference that resolves to nothing and an object already in the wanted state, so
// LateUpdate can call it on each frame without toggling anything needlessly.
void SetShown(const ObjectRef& r, bool on) {
  if (GameObject* o = r.Get(); o && o->ActiveSelf() != on) o->SetActive(on);
}

void SetText(const ObjectRef& r, const std::string& s) {
  if (GameObject* o = r.Get())
    if (Text* t = o->GetComponent<Text>()) t->SetText(s);
}

// Where a banner of that anchor sits: the anchor point on the reference screen and the pivot.
void PlaceBanner(UIRect* rect, const adsdk::BannerView& b) {
  using adsdk::AdPosition;
  // Vertical anchors run from 0 at the top to 1 at the bottom. Anchor and pivot share a value so
  // the banner's matching corner lands on the screen's: BottomRight puts the banner's own lower
  // right corner, {1, 1}, on the screen's.
  const adsdk::AdSize size = b.Size();
  Vector2 anchor{0.5f, 1}, pivot{0.5f, 1};
  switch (b.Position()) {
    case AdPosition::Top: anchor = pivot = {0.5f, 0}; break;
    case AdPosition::Bottom: anchor = pivot = {0.5f, 1}; break;
    case AdPosition::TopLeft: anchor = pivot = {0, 0}; break;
    case AdPosition::TopRight: anchor = pivot = {1, 0}; break;
    case AdPosition::BottomLeft: anchor = pivot = {0, 1}; break;
    case AdPosition::BottomRight: anchor = pivot = {1, 1}; break;
    case AdPosition::Center: anchor = pivot = {0.5f, 0.5f}; break;
    case AdPosition::Custom: anchor = pivot = {0, 0}; break;
  }
  rect->anchorMin = rect->anchorMax = anchor;
  rect->pivot = pivot;
  // X and Y count for a Custom position alone, as an offset from the top left corner; the named
  // positions sit exactly on their anchor.
  rect->anchoredPosition = b.Position() == AdPosition::Custom ? Vector2{static_cast<float>(b.X()), static_cast<float>(b.Y())}
                                                             : Vector2{0, 0};
  rect->sizeDelta = {size.fullWidth ? 1280.0f : static_cast<float>(size.width), static_cast<float>(size.height)};
}

}  // namespace

// Polls the network afresh on each frame and keeps no copy of its state. The banner is handled
// before the full-screen ad because the return for "no ad" would otherwise leave it stale.
void AdOverlay::LateUpdate() {
  adsdk::AdNetwork* net = adsdk::AdNetwork::Of(engine());
  if (!net) return;
  const auto banners = net->VisibleBanners();
  SetShown(banner, !banners.empty());
  if (!banners.empty())
    if (GameObject* b = banner.Get())
      if (UIRect* rect = b->GetComponent<UIRect>()) PlaceBanner(rect, *banners.back());
  auto ad = net->OnScreen();
  SetShown(fullScreen, ad != nullptr);
  if (!ad) return;
  const bool rewarded = ad->Format() == adsdk::AdFormat::Rewarded || ad->Format() == adsdk::AdFormat::RewardedInterstitial;
  SetText(title, ad->Format() == adsdk::AdFormat::AppOpen ? "Welcome back" : rewarded ? "Rewarded video" : "Advertisement");
  // Rounds up, so 4.2 reads "5 s" and the text does not reach "0 s" while time is left.
  auto seconds = [](double s) { return std::to_string(static_cast<int>(std::ceil(s))) + " s"; };
  SetShown(progressBar, rewarded);
  if (rewarded) {
    const double left = net->CountdownLeft();
    SetText(countdown, left > 0 ? "Reward in " + seconds(left) : "Reward earned - close the ad");
    // The full length is rebuilt from what is left and what has played: 20 s left after 10 s gives
    // 30 and a bar at one third. Once nothing is left the ratio is 1, and a zero length also fills
    // the bar instead of dividing by zero.
    const double length = left + net->OnScreenFor();
    if (GameObject* p = progress.Get())
      if (Image* bar = p->GetComponent<Image>())
        bar->SetFillAmount(length > 0 ? static_cast<float>(net->OnScreenFor() / length) : 1.0f);
  } else {
    // Clears the text a rewarded ad may have left in the same widget.
    SetText(countdown, "");
  }
  const bool closable = net->CloseButtonShown();
  SetShown(closeButton, closable);
  SetText(closeWait, closable ? "" : "Close in " + seconds(net->CloseDelayLeft()));
  // The back key (Escape, a pad's back) closes the ad once its close button is there, as on a
  // phone; the game itself does not see it while the ad holds the input.
  if (net->CloseButtonShown() && engine().input().Unblocked().GetKeyDown(KeyCode::Escape)) net->Close();
}

// Claims "CloseAd" even when there is no network to close; other names are left to the caller.
bool AdOverlay::CallOperation(std::string_view name, const OpArg&) {
  if (name != "CloseAd") return false;
  if (adsdk::AdNetwork* net = adsdk::AdNetwork::Of(engine())) net->Close();
  return true;
}

// The layout is read before anything is created, so a failed load adds neither a canvas nor a
// component to the owner.
GameObject* BuildAdOverlay(Engine& e, GameObject* owner) {
  UILayout layout;
  std::string error;
  if (!UILayout::LoadFile(CityLoader::ContentPath("ui/ads.json"), layout, error)) {
    Console::Error("UI layout: " + error);
    return nullptr;
  }
  UISystem::Install(e);
  GameObject* canvas = layout.Build(e, nullptr, owner->transform());
  auto* o = owner->AddComponent<AdOverlay>();
  o->banner = FindWidget(canvas, "AdBanner");
  o->fullScreen = FindWidget(canvas, "AdFullScreen");
  o->title = FindWidget(canvas, "AdTitle");
  o->countdown = FindWidget(canvas, "AdCountdown");
  o->closeButton = FindWidget(canvas, "AdCloseButton");
  o->closeWait = FindWidget(canvas, "AdCloseWait");
  o->progressBar = FindWidget(canvas, "AdProgressBar");
  o->progress = FindWidget(canvas, "AdProgress");
  return canvas;
}

}  // namespace tc::app
