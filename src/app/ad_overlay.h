#pragma once
// AdOverlay: draws what the desktop ad network has on screen, through the widgets of
// content/ui/ads.json on top of every other screen: the banner strip at its anchor, and a
// full-screen ad (interstitial, rewarded video, app-open) whose panel takes every press and the
// keyboard focus, with a close button that appears after the format's delay (counted down where
// it will be; at once on a rewarded video, which shows its countdown and how much of it has
// played). The back key works as the close button.
#include <string_view>

#include "platform/core/engine.h"

namespace tc::app {

class AdOverlay : public ComponentT<AdOverlay> {
 public:
  ObjectRef banner, fullScreen, title, countdown, closeButton, closeWait, progressBar, progress;
  void LateUpdate() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;
};

// Builds the overlay's canvas under `owner` (the ad manager's object, which survives loads);
// the canvas, or null (with a console line) when the layout cannot be read.
GameObject* BuildAdOverlay(Engine& engine, GameObject* owner);

}  // namespace tc::app
