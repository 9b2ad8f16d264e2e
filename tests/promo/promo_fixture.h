#pragma once
// A tiny world for the cross-promotion tests: an engine with the real web layer, a local server
// with a feed and PNG banners, a data folder of its own, the desktop twin of the plugin bridge,
// and launches of the manager (a new manager over the same folder and store is a new launch).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/android/jar_loader.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/ui/widgets.h"
#include "platform/web/local_http_server.h"
#include "platform/web/web.h"
#include "platform/web/web_image.h"
#include "promo/ias_handler.h"
#include "promo/ias_manager.h"

namespace tc::test {

struct FeedItem {
  std::string slotid, adurl, imgurl;
};

// Entries in document order (the main set reads them last first).
inline std::string FeedText(const std::vector<FeedItem>& items) {
  std::string s = R"({"slots": [)";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ",";
    s += R"({"slotid": ")" + items[i].slotid + R"(", "adurl": ")" + items[i].adurl + R"(", "imgurl": ")" +
         items[i].imgurl + R"("})";
  }
  return s + "]}";
}

inline std::string Store(const std::string& pkg) { return "https://play.example/store/apps/details?id=" + pkg; }

class PromoWorld : public ::testing::Test {
 public:
  PromoWorld() {
    Console::SetEcho(false);
    Console::Clear();
    PlayerPrefs::OpenInMemory();
    JarLoader::ResetForTests();
    JarLoader::UseDesktopTwin(DesktopPluginSettings{});
    root = std::filesystem::temp_directory_path() /
           ("tc_promo_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    WebSystem::Install(engine).SetBackend(MakeCurlWebBackend());
  }
  ~PromoWorld() override {
    // Close libcurl's open connections before the server stops (it would wait for them).
    WebSystem::Install(engine).SetBackend(nullptr);
    std::filesystem::remove_all(root);
    JarLoader::ResetForTests();
    PlayerPrefs::Close();
  }

  std::string ImgPath(const std::string& name) { return "/img/" + name; }
  // Serves a PNG banner and returns its address.
  std::string Banner(const std::string& name, uint8_t shade, const std::string& query = "") {
    server.Set(ImgPath(name), MakePng(32, 16, shade, 40, 200), 200, "image/png");
    return server.Url(ImgPath(name)) + query;
  }
  void ServeFeed(const std::vector<FeedItem>& items) { server.Set("/ad/1.json", FeedText(items), 200, "application/json"); }

  // A new manager (a new launch); the old one, if any, goes first.
  IAS_Manager* Launch(const std::function<void(IAS_Manager&)>& settings = {}) {
    if (managerObj) {
      engine.Destroy(managerObj);
      engine.Frame(1.0f / 60);
    }
    managerObj = engine.CreateObject("IAS_Manager");
    auto* m = managerObj->AddComponent<IAS_Manager>();
    m->IAS_AdURL = server.Url("/ad/1.json");
    m->IAS_AdURL_Backscreen = m->IAS_AdURL;
    m->BundleID = "com.truckcity.monstertruck";
    m->dataFolder = root.string();
    m->cacheClock = [this] { return now; };
    if (settings) settings(*m);
    return m;
  }

  // Frames (with the wall clock moving) until `done` or `limit` seconds of wall time.
  bool RunUntil(const std::function<bool()>& done, double limit = 8) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit) return false;
      engine.Frame(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool BothReady() {
    IAS_Manager* m = IAS_Manager::Instance;
    return RunUntil([m] { return m->Main_IASReady() && m->Backscreen_IASReady(); });
  }
  bool MainReady() {
    IAS_Manager* m = IAS_Manager::Instance;
    return RunUntil([m] { return m->Main_IASReady(); });
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      engine.Frame(1.0f / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Rebuilds the main set and waits for it.
  bool Rebuild() {
    IAS_Manager* m = IAS_Manager::Instance;
    const int before = m->MainRebuilds();
    m->ResetMainBanners();
    return RunUntil([m, before] { return m->MainRebuilds() > before; });
  }
  std::filesystem::path CacheDir() const { return root / IAS_Manager::kCacheFolder; }
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> out;
    if (std::filesystem::exists(CacheDir()))
      for (auto& e : std::filesystem::directory_iterator(CacheDir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static int ConsoleCount(const std::string& needle) {
    int n = 0;
    for (const std::string& t : Console::Texts()) n += t.find(needle) != std::string::npos;
    return n;
  }

  Engine engine;
  LocalHttpServer server;
  std::filesystem::path root;
  GameObject* managerObj = nullptr;
  int64_t now = 1'700'000'000;
};

}  // namespace tc::test
