#pragma once
// IAS_Manager: the cross-promotion manager. It downloads the banner feed, leaves out this app and
// the publisher's apps already installed, and builds two banner sets: the main set (one banner per
// feed screen, rotating through that screen's candidates from one rebuild to the next) and the
// backscreen set (a random few). Banner images come from the memory cache, from a cache file in
// the data folder's own subfolder, or from the network; new downloads are checked, decoded and
// only then written. Old cache files are cleaned once a run, and only the cache's own files.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/texture.h"
#include "platform/web/data_folder.h"
#include "promo/ias_feed.h"

namespace tc {

struct IAS_Grouping {
  int ScreenID = 0;
  std::vector<std::string> SlotIDs;
};

class IAS_Manager : public ComponentT<IAS_Manager> {
 public:
  static IAS_Manager* Instance;
  // The subfolder of the data folder that holds the cache files.
  static constexpr const char* kCacheFolder = "ias_cache";
  static constexpr int64_t kCacheLifetimeSeconds = 30LL * 24 * 3600;

  // --- scene settings -------------------------------------------------------------------------------
  std::string BundleID;
  std::string IAS_AdURL;
  std::string IAS_AdURL_Backscreen;
  int32_t Backscreen_AdLimit = 3;
  std::vector<int32_t> includedScreenIDs;
  bool UseCaching = true;
  bool isAd1 = false, isAd2 = false, isAd3 = false, isAd4 = false, isAd5 = false;
  // The persistent data folder; empty: no data folder, the images are kept in memory only.
  std::string dataFolder;
  // The clock the cache files are aged by (seconds since 1970); empty: the system clock.
  std::function<int64_t()> cacheClock;

  // --- run-time state ---------------------------------------------------------------------------------
  std::optional<std::vector<IAS_FeedEntry>> MainRootNode, BackscreenRootNode;
  std::vector<std::string> Main_BannerURLs, Main_BannerImageURLs;
  std::vector<std::shared_ptr<Texture>> Main_BannerTextures;  // null: no image (the slot stays invisible)
  std::vector<std::string> Backscreen_BannerURLs, Backscreen_BannerImageURLs;
  std::vector<std::shared_ptr<Texture>> Backscreen_BannerTextures;
  std::map<std::string, int32_t> CachedURLs;
  std::map<std::string, std::shared_ptr<Texture>> CachedTextures;
  bool CacheCleanedThisSession = false;

  bool Main_IASReady() const { return mainReady_; }
  bool Backscreen_IASReady() const { return backscreenReady_; }
  float MainLastUpdated() const { return mainUpdated_; }
  float BackscreenLastUpdated() const { return backscreenUpdated_; }
  // How many times each set has become ready: the slots reload when it changes.
  int MainRebuilds() const { return mainRebuilds_; }
  int BackscreenRebuilds() const { return backscreenRebuilds_; }
  const std::vector<std::string>& InstalledApps() const { return installedApps_; }
  DataFolder& Cache() { return cache_; }

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  bool CallOperation(std::string_view name, const OpArg& arg) override;

  Routine FetchMainBanners(std::vector<bool> SkipInstalledCheck = {});
  Routine FetchBackscreenBanners(bool SkipInstalledCheck);
  void ResetMainBanners();
  void ResetBackscreenBanners();
  void UpdateInstalledPackages();
  void OnIASComplete();
  void CleanOldCacheData();
  bool NeedToDownload(const std::string& URL, int32_t TimeStamp) const;
  void SetCachedTexture(const std::string& URL, int32_t TimeStamp, std::shared_ptr<Texture> DLTexture);
  std::shared_ptr<Texture> GetAdTexture(int bannerIndex, bool isBackscreen);
  std::string GetAdURL(int bannerIndex, bool isBackscreen);
  void ProcessRequest(const std::string& URL);
  void DebugLog(const std::string& Message);

 private:
  struct ImageResult {
    std::shared_ptr<Texture> texture;
    bool done = false;
  };
  // The image procedure: memory cache, cache file, network.
  Routine LoadImage(std::string url, std::shared_ptr<ImageResult> result);
  Routine LoadImageOnce(std::string url, ImageAddress a, std::string file, std::shared_ptr<ImageResult> result);
  bool Eligible(const IAS_FeedEntry& e, const std::vector<bool>& skip) const;
  bool IsInstalled(const std::string& adurl) const;
  bool SwitchOn(int screen) const;
  Routine FetchFeed(std::string url, std::shared_ptr<std::optional<std::string>> text);

  DataFolder cache_;
  // Images being loaded, by cache file name: both sets may ask for one at the same time.
  std::map<std::string, std::shared_ptr<ImageResult>> loading_;
  std::vector<std::string> installedApps_;
  bool mainReady_ = false, backscreenReady_ = false;
  float mainUpdated_ = 0, backscreenUpdated_ = 0;
  int mainRebuilds_ = 0, backscreenRebuilds_ = 0;
  std::shared_ptr<Texture> blank_;
};

}  // namespace tc
