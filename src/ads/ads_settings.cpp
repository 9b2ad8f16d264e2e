// Reading content/ads.json.
#include "ads/ads_settings.h"

#include <algorithm>
#include <vector>

#include "platform/core/settings_reader.h"

namespace tc {

using nlohmann::json;

// Turns the ads' JSON into an AdsSettings, and a stored banner size into the size the network
// takes. LoadAdsSettings reads the file and passes the JSON to ParseAdsSettings, which fills a
// copy of the caller's settings field by field. Fields absent from an accepted document therefore
// keep the values the caller passed in.
adsdk::AdSize SdkSize(BannerAdSizes s) {
  switch (s) {
    case BannerAdSizes::StandardBanner_320x50: return adsdk::AdSize::Banner();
    case BannerAdSizes::LargeBanner_320x100: return {320, 100};
    case BannerAdSizes::IABMediumRectangle_300x250: return adsdk::AdSize::MediumRectangle();
    case BannerAdSizes::IABBanner_468x60: return adsdk::AdSize::IABBanner();
    case BannerAdSizes::Leaderboard_728x90: return adsdk::AdSize::Leaderboard();
    case BannerAdSizes::SmartBanner: return adsdk::AdSize::SmartBanner();
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return adsdk::AdSize::Banner();
}

bool ParseAdsSettings(const json& j, const std::string& source, AdsSettings& out, std::string& error) {
  AdsSettings s = out;
  settings::Fields f(j, source, true, error);
  auto three = [&](std::array<std::string, 3>& field) {
    std::vector<std::string> ids;
    // std::copy does not check the array's bounds, so the count of 3 asked for here is what keeps
    // the copy inside the field.
    if (!f.Texts(ids, 3, false, "expected three unit ids (slots 0, 1, 2)", "expected a unit id")) return false;
    std::copy(ids.begin(), ids.end(), field.begin());
    return true;
  };
  const bool read = f.Each([&](const std::string& k, const json& v) {
    if (k == "format") return v == "truckcity-ads" || f.Fail("expected \"truckcity-ads\"");
    if (k == "banner") return three(s.bannerIds);
    if (k == "interstitial") return three(s.interstitialIds);
    if (k == "rewarded") return three(s.rewardedIds);
    if (k == "rewardedInterstitial") return three(s.rewardedInterstitialIds);
    if (k == "appOpen") return f.Text(s.appOpenId, "expected a text");
    if (k == "bannerAdsize") {
      // The type test comes first because get<int>() throws on a text. 5 passes as SmartBanner; 6,
      // -1 and 5.0 are refused.
      if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 5) return f.Fail("expected 0 to 5");
      s.bannerAdsize = static_cast<BannerAdSizes>(v.get<int>());
      return true;
    }
    if (k == "bannerAdPosition")
      return (v.is_string() && adsdk::PositionFromName(v.get<std::string>(), s.bannerAdPosition)) ||
             f.Fail("expected top, bottom, topLeft, topRight, bottomLeft, bottomRight or center");
    if (k == "loadBannerInStart") return f.Flag(s.loadBannerInStart);
    if (k == "testAds") return f.Flag(s.testAds);
    if (k == "IsThisTessmor") return f.Flag(s.IsThisTessmor);
    if (k == "studioPrivacyPolicy") return f.Text(s.studioPrivacyPolicy, "expected a text");
    if (k == "publisherPrivacyPolicy") return f.Text(s.publisherPrivacyPolicy, "expected a text");
    if (k == "network") return adsdk::ParseNetworkSettings(v, source, s.network, error);
    // A misspelt key is an error rather than being skipped silently.
    return f.Fail("not a setting of the ads");
  });
  if (!read) return false;
  // The caller's settings change only here: a document with a good testAds and a bannerAdsize of 6
  // has already returned, leaving both old values.
  out = s;
  return true;
}

bool LoadAdsSettings(const std::string& path, AdsSettings& out, std::string& error) {
  json j;
  return settings::ReadJsonFile(path, j, error) && ParseAdsSettings(j, path, out, error);
}

}  // namespace tc
