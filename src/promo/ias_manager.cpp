// IAS_Manager: the feed routines, the selection of both banner sets, the image procedure and the
// cleaning of old cache files.
#include "promo/ias_manager.h"

#include <algorithm>

#include "platform/android/jar_loader.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/web/web.h"
#include "platform/web/web_image.h"

namespace tc {

// Set by Awake, so the manager that woke last is the one the banner slots see.
IAS_Manager* IAS_Manager::Instance = nullptr;

namespace {
// std::string::find reports an empty part as found at 0, so without the first test an empty name
// or key would match every address.
bool Contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}
// The stored keys count from 0: screen 1 uses "IAS_ADSlot_0".
std::string SlotKey(int screen) { return "IAS_ADSlot_" + std::to_string(screen - 1); }
}  // namespace

void IAS_Manager::Awake() { Instance = this; }

void IAS_Manager::OnDestroy() {
  // If another manager has since taken over in Awake, destroying this one must not clear its
  // pointer.
  if (Instance == this) Instance = nullptr;
}

// The order matters: the cache, blank_ and the installed list are set up before the two routines
// that use them are started.
void IAS_Manager::Start() {
  cache_ = DataFolder(dataFolder, kCacheFolder);
  cache_.clock = cacheClock;
  if (!cache_.Available()) Console::Log("Cross-promotion: no data folder; banner images are kept in memory only");
  blank_ = Texture::Solid("IAS_Blank", Color{1, 1, 1, 1}, 100, 100);
  UpdateInstalledPackages();
  StartCoroutine(FetchMainBanners());
  StartCoroutine(FetchBackscreenBanners(false));
}

void IAS_Manager::Update() {
  // A developer's key: rebuild the main set now.
  if (engine().input().GetKeyDown(KeyCode::G)) ResetMainBanners();
}

bool IAS_Manager::CallOperation(std::string_view name, const OpArg& arg) {
  (void)arg;
  if (name == "ResetMainBanners") ResetMainBanners();
  else if (name == "ResetBackscreenBanners") ResetBackscreenBanners();
  else if (name == "UpdateInstalledPackages") UpdateInstalledPackages();
  else return false;
  return true;
}

// Drops its message, so failures reported only through here, such as a failed image download,
// leave no trace in the log.
void IAS_Manager::DebugLog(const std::string&) {}

// Decides whether a screen's rotation is saved. The feed allows screens up to 9, but there are
// five switches: 6 to 9 are false, and the range test keeps them from indexing the array.
bool IAS_Manager::SwitchOn(int screen) const {
  const std::array<bool, 5> on{isAd1, isAd2, isAd3, isAd4, isAd5};
  return screen >= 1 && screen <= 5 && on[static_cast<size_t>(screen - 1)];
}

bool IAS_Manager::IsInstalled(const std::string& adurl) const {
  for (const std::string& app : installedApps_)
    if (Contains(adurl, app)) return true;
  return false;
}

// This app is refused first, so even a screen whose installed check is skipped cannot show it.
// skip is indexed by screen - 1, and an empty list means the check applies to every screen.
bool IAS_Manager::Eligible(const IAS_FeedEntry& e, const std::vector<bool>& skip) const {
  if (Contains(e.adurl, BundleID)) return false;
  const size_t s = static_cast<size_t>(e.screen - 1);
  if (!skip.empty() && s < skip.size() && skip[s]) return true;
  return !IsInstalled(e.adurl);
}

// On failure *text stays without a value, which lets the caller tell a failed download from an
// empty answer.
Routine IAS_Manager::FetchFeed(std::string url, std::shared_ptr<std::optional<std::string>> text) {
  WebDownload d = WebSystem::Install(engine()).Get(url, WebLimits::Feed());
  co_await d.Wait();
  if (d.Ok()) *text = d.Text();
  else DebugLog("Feed " + url + ": " + d.Error());
}

// Builds the main set in steps: get the feed, group the eligible entries by screen, choose one for
// each, load the images, then mark the set ready. An early co_return leaves mainReady_ false;
// after a refused feed ResetMainBanners therefore does nothing.
Routine IAS_Manager::FetchMainBanners(std::vector<bool> SkipInstalledCheck) {
  const bool rerun = !SkipInstalledCheck.empty();
  // The feed is kept once parsed, so re-runs and resets choose again from the same entries without
  // another download.
  if (!MainRootNode) {
    auto text = std::make_shared<std::optional<std::string>>();
    Routine fetch = FetchFeed(IAS_AdURL, text);
    co_await std::move(fetch);
    if (!*text) {
      Console::Log("Cross-promotion: the main feed cannot be downloaded; no main banners in this run");
      co_return;
    }
    std::vector<IAS_FeedEntry> entries;
    std::string error;
    if (!ParseFeed(**text, entries, error)) {
      Console::Warning("Cross-promotion: main feed " + IAS_AdURL + ": " + error + "; no main banners in this run");
      co_return;
    }
    // The main feed lists its screens from last to first: 2, 2, 1 becomes 1, 2, 2, the order
    // CheckScreenOrder asks for.
    std::reverse(entries.begin(), entries.end());
    MainRootNode = std::move(entries);
  }
  const std::vector<IAS_FeedEntry>& entries = *MainRootNode;
  std::string error;
  if (!CheckScreenOrder(entries, error)) {
    Console::Warning("Cross-promotion: main feed " + IAS_AdURL + ": " + error + "; no main banners in this run");
    co_return;
  }

  // Grouping: one record per screen, the eligible entries' labels in it.
  std::vector<IAS_Grouping> groups;
  for (const IAS_FeedEntry& e : entries) {
    // The record is made before eligibility is tested, so a screen with no candidates still has
    // one and groups[screen - 1] stays right.
    if (groups.empty() || groups.back().ScreenID != e.screen) groups.push_back({e.screen, {}});
    if (Eligible(e, SkipInstalledCheck)) groups.back().SlotIDs.push_back(std::string(1, e.label));
  }

  // Completeness: a screen left empty is tried once more with its installed apps let in. A re-run
  // never starts another (a screen of nothing but this app stays empty).
  std::vector<bool> skip;
  bool again = false;
  // Groups with 2, 0 and 1 candidates give skip = false, true, false, so the re-run lets installed
  // apps in on screen 2 only.
  for (const IAS_Grouping& g : groups) {
    skip.push_back(g.SlotIDs.empty());
    if (g.SlotIDs.empty()) {
      Console::Log("All games in slot installed (Main) Screen ID: " + std::to_string(g.ScreenID));
      again = true;
    }
  }
  // The new routine takes over the rest of the work. Its skip list is not empty, which is what
  // marks it as the re-run.
  if (again && !rerun) {
    StartCoroutine(FetchMainBanners(std::move(skip)));
    co_return;
  }

  // Choice: each screen shows the candidate after the one shown last. A screen without a banner
  // keeps its place, so that banner k stays the banner of screen k.
  Main_BannerURLs.assign(groups.size(), std::string());
  Main_BannerImageURLs.assign(groups.size(), std::string());
  // Screen 0 matches no entry, so the first eligible one always enters the branch that sets up a
  // screen.
  int screen = 0, position = 0, chosen = 0;
  for (const IAS_FeedEntry& e : entries) {
    // The same test as in the grouping, with no co_await in between, so the installed list cannot
    // change and position counts the same candidates as SlotIDs.
    if (!Eligible(e, SkipInstalledCheck)) continue;
    if (e.screen != screen) {
      screen = e.screen;
      const int count = static_cast<int>(groups[static_cast<size_t>(screen - 1)].SlotIDs.size());
      int32_t p = PlayerPrefs::GetInt(SlotKey(screen), 0);
      // A stored position the list cannot hold (edited, or from a longer feed) starts over.
      if (p < 0 || p >= count) p = 0;
      // With three candidates a stored 0 gives 1 and a stored 2 wraps to 0; a single candidate
      // gives 0.
      chosen = p + 1 >= count ? 0 : p + 1;
      // With the switch off the position is not stored, so later builds start from the same place.
      if (SwitchOn(screen)) PlayerPrefs::SetInt(SlotKey(screen), chosen);
      position = 0;
    } else {
      ++position;
    }
    if (position == chosen) {
      Main_BannerURLs[static_cast<size_t>(screen - 1)] = e.adurl;
      Main_BannerImageURLs[static_cast<size_t>(screen - 1)] = e.imgurl;
    }
  }

  // Images.
  Main_BannerTextures.clear();
  for (size_t i = 0; i < Main_BannerImageURLs.size(); ++i) {
    // A place is added for each screen before any skip or load, so index i stays screen i + 1. A
    // screen left out of includedScreenIDs keeps the blank texture.
    Main_BannerTextures.push_back(blank_);
    if (!includedScreenIDs.empty() &&
        std::find(includedScreenIDs.begin(), includedScreenIDs.end(), static_cast<int32_t>(i + 1)) == includedScreenIDs.end())
      continue;
    if (Main_BannerImageURLs[i].empty()) {
      // Null, unlike the blank texture, makes the handler hide its slot.
      Main_BannerTextures[i] = nullptr;
      continue;
    }
    auto result = std::make_shared<ImageResult>();
    Routine load = LoadImage(Main_BannerImageURLs[i], result);
    co_await std::move(load);
    // Null if the load failed. The index still holds after the wait because ResetMainBanners does
    // nothing until mainReady_ is set.
    Main_BannerTextures[i] = result->texture;
  }

  co_await EndOfFrame{};
  // Set before OnIASComplete, which reads both ready flags. The raised count is what makes each
  // handler take its new image.
  mainReady_ = true;
  mainUpdated_ = static_cast<float>(engine().time().time());
  ++mainRebuilds_;
  OnIASComplete();
}

// Collects the backscreen set in up to two passes. The first leaves out installed apps; if that
// gives fewer than Backscreen_AdLimit, the second lets them in and adds to the lists already
// begun. The set is then shuffled, and images are loaded for the first entries only.
Routine IAS_Manager::FetchBackscreenBanners(bool SkipInstalledCheck) {
  if (!BackscreenRootNode) {
    auto text = std::make_shared<std::optional<std::string>>();
    Routine fetch = FetchFeed(IAS_AdURL_Backscreen, text);
    co_await std::move(fetch);
    if (!*text) {
      Console::Log("Cross-promotion: the backscreen feed cannot be downloaded; no backscreen banners in this run");
      co_return;
    }
    std::vector<IAS_FeedEntry> entries;
    std::string error;
    if (!ParseFeed(**text, entries, error)) {
      Console::Warning("Cross-promotion: backscreen feed " + IAS_AdURL_Backscreen + ": " + error +
                       "; no backscreen banners in this run");
      co_return;
    }
    BackscreenRootNode = std::move(entries);
  }
  // No self test here: this app may appear in the backscreen set.
  for (const IAS_FeedEntry& e : *BackscreenRootNode) {
    if (!SkipInstalledCheck && IsInstalled(e.adurl)) continue;
    bool duplicate = false;
    for (const std::string& taken : Backscreen_BannerURLs) {
      // The second pass goes over the whole feed again, and this equality drops the entries taken
      // in the first.
      if (taken == e.adurl) duplicate = true;
      // An address with "=" but nothing after it has no key, and an empty key would match all.
      const std::string key = BackscreenKey(taken);
      // A taken "p?id=abc" has the key "abc", so any later address containing "abc" is dropped
      // even if the rest differs.
      if (Contains(e.adurl, key)) duplicate = true;
    }
    if (duplicate) continue;
    Backscreen_BannerURLs.push_back(e.adurl);
    Backscreen_BannerImageURLs.push_back(e.imgurl);
  }
  // The second pass does not start a third: a feed with too few entries gives a smaller set.
  if (!SkipInstalledCheck && static_cast<int>(Backscreen_BannerURLs.size()) < Backscreen_AdLimit) {
    StartCoroutine(FetchBackscreenBanners(true));
    co_return;
  }
  const int count = static_cast<int>(Backscreen_BannerURLs.size());
  for (int i = 0; i < count; ++i) {
    // j is drawn from i onwards, so places already filled are not disturbed. Both lists swap the
    // same pair, which keeps each address with its image.
    const int j = GameRandom().Range(i, count);
    std::swap(Backscreen_BannerURLs[static_cast<size_t>(i)], Backscreen_BannerURLs[static_cast<size_t>(j)]);
    std::swap(Backscreen_BannerImageURLs[static_cast<size_t>(i)], Backscreen_BannerImageURLs[static_cast<size_t>(j)]);
  }
  Backscreen_BannerTextures.clear();
  for (int i = 0; i < std::min(count, Backscreen_AdLimit); ++i) {
    auto result = std::make_shared<ImageResult>();
    Routine load = LoadImage(Backscreen_BannerImageURLs[static_cast<size_t>(i)], result);
    co_await std::move(load);
    // A failed image is added as null, so texture k still belongs to address k.
    Backscreen_BannerTextures.push_back(result->texture);
  }
  co_await EndOfFrame{};
  backscreenReady_ = true;
  backscreenUpdated_ = static_cast<float>(engine().time().time());
  ++backscreenRebuilds_;
  OnIASComplete();
}

// Tries three ways in turn: the texture in memory, the result of a load already running for the
// same file, and a load of its own. On failure result->texture stays null.
Routine IAS_Manager::LoadImage(std::string url, std::shared_ptr<ImageResult> result) {
  const ImageAddress a = SplitImageAddress(url);
  if (!NeedToDownload(a.base, a.timestamp)) {
    result->texture = CachedTextures[a.base];
    co_return;
  }
  const std::string file = CacheFileName(a.base, a.timestamp);
  // Kept at the routine's own scope: this compiler mishandles locals of an inner block (and of
  // an if's init part) that live across a co_await.
  std::shared_ptr<ImageResult> other = loading_.count(file) ? loading_[file] : nullptr;
  // The lambda holds its own shared pointer, so the other result outlives its removal from
  // loading_.
  WaitUntil otherDone{[other] { return !other || other->done; }};
  if (other) {
    co_await std::move(otherDone);
    // Null if the other load failed; this request does not try again by itself.
    result->texture = other->texture;
    co_return;
  }
  // Entered before the first wait, so a second request for the same file finds it instead of
  // starting another load.
  loading_[file] = result;
  // The child is made first: a routine made inside a co_await expression would have its
  // arguments destroyed twice by this compiler.
  Routine load = LoadImageOnce(url, a, file, result);
  co_await std::move(load);
  // Set after a failure too, or the routines waiting on this result would never go on.
  result->done = true;
  loading_.erase(file);
}

// Looks in the disk cache first and goes to the network if the file is absent or cannot be
// decoded. Only a decoded image reaches result and the memory cache.
Routine IAS_Manager::LoadImageOnce(std::string url, ImageAddress a, std::string file, std::shared_ptr<ImageResult> result) {
  // A cached file is held to the same size limit as a download.
  const size_t cap = WebLimits::Image().maxBytes;
  std::string why;
  if (UseCaching && cache_.Exists(file)) {
    std::vector<uint8_t> bytes;
    std::shared_ptr<Texture> t;
    if (cache_.Read(file, cap, bytes)) t = DecodeWebImage(a.base, bytes, why);
    if (t) {
      // A fresh write time restarts the file's lifetime, so the cleaning goes by last use, not by
      // download date.
      if (!cache_.SetLastWrite(file, cache_.Now())) DebugLog("Cannot touch " + file);
      SetCachedTexture(a.base, a.timestamp, t);
      result->texture = t;
      co_return;
    }
    // An unreadable cache file: gone, and the image fetched once over the network. A file that
    // cannot even be deleted does not send us round again.
    if (!cache_.Remove(file)) Console::Warning("Cross-promotion: cannot delete the broken cache file " + file);
  }
  WebDownload d = WebSystem::Install(engine()).Get(url, WebLimits::Image());
  co_await d.Wait();
  if (!d.Ok()) {
    DebugLog("Image " + url + ": " + d.Error());
    co_return;  // nothing remembered: the next rebuild asks again
  }
  std::shared_ptr<Texture> t = DecodeWebImage(a.base, d.Bytes(), why);
  if (!t) {
    Console::Warning("Cross-promotion: banner image " + a.base + " refused (" + why + ")");
    co_return;
  }
  // Written only after decoding succeeded, so bytes that are no image do not reach the cache. A
  // failed write costs just the file; the image is still shown.
  if (cache_.Available() && !cache_.WriteAtomic(file, d.Bytes()))
    Console::Warning("Cross-promotion: cannot write the cache file " + file);
  SetCachedTexture(a.base, a.timestamp, t);
  result->texture = t;
}

// Any different timestamp counts as new, a lower one included; the two are compared for equality,
// not age.
bool IAS_Manager::NeedToDownload(const std::string& URL, int32_t TimeStamp) const {
  auto it = CachedURLs.find(URL);
  return it == CachedURLs.end() || it->second != TimeStamp || !CachedTextures.count(URL);
}

// Holds one texture per address: a new timestamp replaces the old entry. Both maps are written
// together, as NeedToDownload looks at both.
void IAS_Manager::SetCachedTexture(const std::string& URL, int32_t TimeStamp, std::shared_ptr<Texture> DLTexture) {
  CachedTextures[URL] = std::move(DLTexture);
  CachedURLs[URL] = TimeStamp;
}

void IAS_Manager::ResetMainBanners() {
  // Also ignores a request made during a build, whose lists must not be cleared between its waits.
  if (!mainReady_) return;
  mainReady_ = false;
  Main_BannerURLs.clear();
  Main_BannerImageURLs.clear();
  Main_BannerTextures.clear();
  StartCoroutine(FetchMainBanners());
}

void IAS_Manager::ResetBackscreenBanners() {
  if (!backscreenReady_) return;
  backscreenReady_ = false;
  // The fetch appends to these lists, so leftovers would count as taken and block the same
  // addresses as duplicates.
  Backscreen_BannerURLs.clear();
  Backscreen_BannerImageURLs.clear();
  Backscreen_BannerTextures.clear();
  StartCoroutine(FetchBackscreenBanners(false));
}

void IAS_Manager::UpdateInstalledPackages() {
  // Cleared before asking, so two empty answers mean that nothing counts as installed.
  installedApps_.clear();
  const std::string answers[2] = {JarLoader::GetPackageList("com.ordwin."), JarLoader::GetPackageList("com.kelvo.")};
  if (answers[0].empty() && answers[1].empty()) return;
  for (const std::string& a : answers) {
    if (a.empty()) continue;
    std::vector<std::string> names = ParsePackageList(a);
    if (names.empty()) Console::Log("Installed package array length was 0");
    for (std::string& n : names) installedApps_.push_back(std::move(n));
  }
}

// Each fetch routine calls this when its set is done. The cleaning waits for both, so cache files
// used by either have had their write time renewed first. The refreshed package list takes effect
// at the next build.
void IAS_Manager::OnIASComplete() {
  UpdateInstalledPackages();
  if (mainReady_ && backscreenReady_ && !CacheCleanedThisSession) CleanOldCacheData();
}

void IAS_Manager::CleanOldCacheData() {
  // Set before the folder test, so the cleaning is tried once even when there is no folder.
  CacheCleanedThisSession = true;
  if (!cache_.Available()) return;
  const int64_t now = cache_.Now();
  // Only the cache's own files in its own folder: the data folder also holds the player's progress.
  for (const std::string& name : cache_.List()) {
    if (!IsCacheFileName(name)) continue;
    const auto written = cache_.LastWrite(name);
    // A file whose write time cannot be read is kept; one exactly at the lifetime is deleted.
    if (written && *written + kCacheLifetimeSeconds <= now) {
      if (!cache_.Remove(name)) DebugLog("Cannot delete " + name);
    }
  }
}

// Banners count from 1. Null means either an index outside the set or an image that could not be
// loaded, and the handler treats both alike.
std::shared_ptr<Texture> IAS_Manager::GetAdTexture(int bannerIndex, bool isBackscreen) {
  Console::Log("GetAdTexture requested! bannerIndex:" + std::to_string(bannerIndex) + ", isBackscreen:" +
               (isBackscreen ? "True" : "False"));
  Console::Log("COUNT IS>>>>>>>>>>>>>>" + std::to_string(Backscreen_BannerTextures.size()));
  const auto& list = isBackscreen ? Backscreen_BannerTextures : Main_BannerTextures;
  if (bannerIndex < 1 || static_cast<size_t>(bannerIndex) > list.size()) return nullptr;
  return list[static_cast<size_t>(bannerIndex - 1)];
}

// Can return an address whose texture is null, since the address lists are filled before any image
// loads. An index outside the list gives an empty text, which the handler does not open.
std::string IAS_Manager::GetAdURL(int bannerIndex, bool isBackscreen) {
  Console::Log("BannerIndex>>>>>>>>>>>" + std::to_string(bannerIndex));
  const auto& list = isBackscreen ? Backscreen_BannerURLs : Main_BannerURLs;
  if (bannerIndex < 1 || static_cast<size_t>(bannerIndex) > list.size()) return {};
  return list[static_cast<size_t>(bannerIndex - 1)];
}

void IAS_Manager::ProcessRequest(const std::string& URL) { WebSystem::Install(engine()).Fire(URL); }

}  // namespace tc
