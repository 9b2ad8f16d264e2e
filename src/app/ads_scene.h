#pragma once
// The ads in the two scenes: the ad manager's object (built with the start scene, it survives
// every scene load), the consent screen over the game scene's main menu, the analytics file, and
// the headless summary's "ads" and "analytics" sections.
#include <string>

#include "platform/core/engine.h"

namespace tc::app {

// The ad manager with the app-open caller and the analytics start-up, the ad network with the
// settings of content/ads.json. Does nothing when a manager already lives.
void BuildAdManager(Engine& engine);
// content/ui/consent.json with its AdsPersonlize on the "AdsPersonlize" widget.
void BuildConsentScreen(Engine& engine);
// A launch starts with the ads' process-wide state fresh (slot indices, the app-open manager).
void ResetAdsForLaunch();
// Events go to analytics.jsonl next to the preferences store file (none for a store in memory).
void OpenAnalyticsFile(Engine& engine, const std::string& prefsPath);
void RegisterAdsSummary();
// In the window a person watches the full-screen ads: they stay until closed (the "person"
// viewer of every full-screen format), unless a script changes it.
void SetAdsWatchedByPerson(bool person);

}  // namespace tc::app
