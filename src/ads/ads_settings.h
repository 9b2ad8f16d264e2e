#pragma once
// The deployment settings of the ads (content/ads.json): the unit ids of every slot, the app-open
// unit, the privacy-policy addresses, the banner's size and anchor, and the desktop ad network's
// behaviour ("network", see platform/adsdk/ad_network.h).
#include <array>
#include <cstdint>
#include <string>

#include "platform/adsdk/ad_network.h"

namespace tc {

// The banner sizes the manager asks for (stored as 32-bit values).
enum class BannerAdSizes : int32_t {
  StandardBanner_320x50 = 0,
  LargeBanner_320x100 = 1,
  IABMediumRectangle_300x250 = 2,
  IABBanner_468x60 = 3,
  Leaderboard_728x90 = 4,
  SmartBanner = 5,
};
// The network's size for it; the large banner has no preset and is asked for as 320x100.
adsdk::AdSize SdkSize(BannerAdSizes s);

// The test units the ad network documents for each format.
namespace TestUnits {
inline constexpr const char* Banner = "test-banner";
inline constexpr const char* Interstitial = "test-interstitial";
inline constexpr const char* Rewarded = "test-rewarded";
}  // namespace TestUnits

struct AdsSettings {
  std::array<std::string, 3> bannerIds{"banner-0", "banner-1", "banner-2"};
  std::array<std::string, 3> interstitialIds{"interstitial-0", "interstitial-1", "interstitial-2"};
  std::array<std::string, 3> rewardedIds{"rewarded-0", "rewarded-1", "rewarded-2"};
  std::array<std::string, 3> rewardedInterstitialIds{"rewarded-interstitial-0", "rewarded-interstitial-1",
                                                     "rewarded-interstitial-2"};
  std::string appOpenId = "app-open-0";
  BannerAdSizes bannerAdsize = BannerAdSizes::SmartBanner;
  adsdk::AdPosition bannerAdPosition = adsdk::AdPosition::Bottom;
  bool loadBannerInStart = true;
  bool testAds = false;
  bool IsThisTessmor = false;
  std::string studioPrivacyPolicy = "https://truckcity.example/privacy";
  std::string publisherPrivacyPolicy = "https://publisher.example/privacy";
  adsdk::NetworkSettings network;
};

// Reads the file; false with "<path>: <field>: reason" (a bad file is refused whole).
bool LoadAdsSettings(const std::string& path, AdsSettings& out, std::string& error);
bool ParseAdsSettings(const nlohmann::json& j, const std::string& source, AdsSettings& out, std::string& error);

}  // namespace tc
