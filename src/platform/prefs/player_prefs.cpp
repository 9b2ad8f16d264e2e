#include "platform/prefs/player_prefs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs_system.h"

namespace tc {
namespace {

struct Holder {
  // The store's destructor may write a console line at exit, so the console must outlive it:
  // touching it here constructs it first, and statics die in reverse order.
  Holder() { Console::Contains(""); }
  std::unique_ptr<PrefsStore> store;
};

Holder& Current() {
  static Holder h;
  return h;
}

PrefsStore& Replace(std::unique_ptr<PrefsStore> next) {
  auto& h = Current();
  h.store = std::move(next);
  return *h.store;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

PrefsStore& PlayerPrefs::Open(const std::string& path) {
  // The old store flushes and lets go of its file first: it may be the same file.
  Current().store.reset();
  return Replace(PrefsStore::OpenFile(path));
}

PrefsStore& PlayerPrefs::OpenDefault() {
  std::string path = DefaultPath();
  if (path.empty()) {
    Console::Error("Preferences store: no data folder (set TRUCKCITY_DATA_DIR or HOME); playing with the defaults, "
                   "this run's progress will not be kept");
    return OpenInMemory();
  }
  return Open(path);
}

PrefsStore& PlayerPrefs::OpenInMemory() { return Replace(PrefsStore::OpenInMemory()); }

void PlayerPrefs::Close() { Current().store.reset(); }

PrefsStore& PlayerPrefs::Store() {
  auto& h = Current();
  if (!h.store) h.store = PrefsStore::OpenInMemory();
  return *h.store;
}

std::string PlayerPrefs::DataFolder() {
  std::string dir = Env("TRUCKCITY_DATA_DIR");
  if (!dir.empty()) return dir;
  std::string xdg = Env("XDG_DATA_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/truckcity";
  std::string home = Env("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.local/share/truckcity";
}

std::string PlayerPrefs::DefaultPath() {
  std::string dir = DataFolder();
  return dir.empty() ? std::string() : dir + "/prefs.sqlite";
}

PrefsSystem& PlayerPrefs::Install(Engine& engine) {
  if (auto* s = engine.GetSystem<PrefsSystem>()) return *s;
  return *engine.AddSystem(std::make_unique<PrefsSystem>(engine));
}

PrefsSystem::~PrefsSystem() { PlayerPrefs::Fold(); }

void PrefsSystem::LateFrame() {
  PrefsStore& store = PlayerPrefs::Store();
  if (store.PendingWrites() > 0 && store.Flush()) ++commits_;
  const double now = engine_.time().realtimeSinceStartup();
  if (store.Folds() != foldsSeen_) {
    // The store folded by itself (a full journal): the interval starts again from here.
    foldsSeen_ = store.Folds();
    lastFold_ = now;
  }
  if (store.UnfoldedWrites() > 0 && now - lastFold_ >= foldInterval && store.Fold()) {
    foldsSeen_ = store.Folds();
    lastFold_ = now;
  }
}

}  // namespace tc
