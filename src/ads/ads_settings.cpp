// Reading content/ads.json.
#include "ads/ads_settings.h"

#include <fstream>
#include <sstream>

namespace tc {

using nlohmann::json;

adsdk::AdSize SdkSize(BannerAdSizes s) {
  switch (s) {
    case BannerAdSizes::StandardBanner_320x50: return adsdk::AdSize::Banner();
    case BannerAdSizes::LargeBanner_320x100: return {320, 100};
    case BannerAdSizes::IABMediumRectangle_300x250: return adsdk::AdSize::MediumRectangle();
    case BannerAdSizes::IABBanner_468x60: return adsdk::AdSize::IABBanner();
    case BannerAdSizes::Leaderboard_728x90: return adsdk::AdSize::Leaderboard();
    case BannerAdSizes::SmartBanner: return adsdk::AdSize::SmartBanner();
  }
  return adsdk::AdSize::Banner();
}

bool ParseAdsSettings(const json& j, const std::string& source, AdsSettings& out, std::string& error) {
  if (!j.is_object()) {
    error = source + ": expected an object";
    return false;
  }
  AdsSettings s = out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    auto fail = [&](const std::string& why) {
      error = source + ": " + k + ": " + why;
      return false;
    };
    auto text = [&](std::string& field) {
      if (!v.is_string() || v.get<std::string>().empty()) return fail("expected a text");
      field = v.get<std::string>();
      return true;
    };
    auto three = [&](std::array<std::string, 3>& field) {
      if (!v.is_array() || v.size() != 3) return fail("expected three unit ids (slots 0, 1, 2)");
      for (size_t i = 0; i < 3; ++i) {
        if (!v[i].is_string() || v[i].get<std::string>().empty()) {
          error = source + ": " + k + "[" + std::to_string(i) + "]: expected a unit id";
          return false;
        }
        field[i] = v[i].get<std::string>();
      }
      return true;
    };
    auto flag = [&](bool& field) {
      if (!v.is_boolean()) return fail("expected true or false");
      field = v.get<bool>();
      return true;
    };
    bool ok = true;
    if (k == "format") {
      ok = v == "truckcity-ads" || fail("expected \"truckcity-ads\"");
    } else if (k == "banner") {
      ok = three(s.bannerIds);
    } else if (k == "interstitial") {
      ok = three(s.interstitialIds);
    } else if (k == "rewarded") {
      ok = three(s.rewardedIds);
    } else if (k == "rewardedInterstitial") {
      ok = three(s.rewardedInterstitialIds);
    } else if (k == "appOpen") {
      ok = text(s.appOpenId);
    } else if (k == "bannerAdsize") {
      if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 5) return fail("expected 0 to 5");
      s.bannerAdsize = static_cast<BannerAdSizes>(v.get<int>());
    } else if (k == "bannerAdPosition") {
      if (!v.is_string() || !adsdk::PositionFromName(v.get<std::string>(), s.bannerAdPosition))
        return fail("expected top, bottom, topLeft, topRight, bottomLeft, bottomRight or center");
    } else if (k == "loadBannerInStart") {
      ok = flag(s.loadBannerInStart);
    } else if (k == "testAds") {
      ok = flag(s.testAds);
    } else if (k == "IsThisTessmor") {
      ok = flag(s.IsThisTessmor);
    } else if (k == "studioPrivacyPolicy") {
      ok = text(s.studioPrivacyPolicy);
    } else if (k == "publisherPrivacyPolicy") {
      ok = text(s.publisherPrivacyPolicy);
    } else if (k == "network") {
      ok = adsdk::ParseNetworkSettings(v, source, s.network, error);
    } else {
      return fail("not a setting of the ads");
    }
    if (!ok) return false;
  }
  out = s;
  return true;
}

bool LoadAdsSettings(const std::string& path, AdsSettings& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json j = json::parse(text.str(), nullptr, false);
  if (j.is_discarded()) {
    error = path + ": not valid JSON";
    return false;
  }
  return ParseAdsSettings(j, path, out, error);
}

}  // namespace tc
