// JarLoader: the plugin bridge, with the desktop's "not reachable" answer and its twin.
#include "platform/android/jar_loader.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/core/log.h"

namespace tc {

bool JarLoader::LoggingEnabled = false;
bool JarLoader::ScriptReady = false;
std::string JarLoader::ActivityContext;
std::string JarLoader::JavaClass;
float JarLoader::ScreenDpi = 96.0f;
JarLoader* JarLoader::registered_ = nullptr;

namespace {
std::optional<DesktopPluginSettings> twin;
std::vector<std::string> toasts;
bool saidUnreachable = false;  // while no bridge object exists

}  // namespace

bool& JarLoader::SaidUnreachableFlag() { return registered_ ? registered_->saidUnreachable_ : saidUnreachable; }

void JarLoader::Awake() {
  if (ScriptReady && registered_ && registered_ != this) {
    DebugLog("Destroyed duplicate JarLoader!");
    // Only this component goes: the object it was placed on may carry other things. Outside a
    // frame a removal is immediate, and this construction call is still running: wait for Start.
    if (engine().InFrame()) engine().DestroyComponent(this);
    else duplicate_ = true;
    return;
  }
  ScriptReady = true;
  registered_ = this;
}

void JarLoader::Start() {
  if (!duplicate_) return;
  duplicate_ = false;
  engine().DestroyComponent(this);
}

void JarLoader::OnDestroy() {
  // The scene that held the bridge is gone: the next call makes a new one.
  if (registered_ == this) {
    registered_ = nullptr;
    ScriptReady = false;
  }
}

void JarLoader::DebugLog(const std::string& Message) {
  if (LoggingEnabled) Console::Log(Message);
}

void JarLoader::GetInstance() {
  DebugLog("Running GetInstance..");
  if (!ScriptReady && Engine::HasCurrent()) {
    GameObject* o = Engine::Current().CreateObject("JarLoaderObj");
    o->AddComponent<JarLoader>();
    ScriptReady = true;
    DebugLog("JarLoader was created");
  }
  if (!ActivityContext.empty() && !JavaClass.empty()) return;
  // There is no Android runtime to attach to on the desktop: only the twin answers.
  if (!twin) {
    // Said once by each bridge object: two runs of the game in one process say the same.
    bool& said = SaidUnreachableFlag();
    if (!said) {
      said = true;
      Console::Log("JarLoader: no Android runtime on this platform; the plugin is not reachable "
                   "(empty package lists, the screen's density, no toasts)");
    }
    DebugLog("Failed to attach current thread to Java (Dalvik) VM");
    return;
  }
  ActivityContext = "desktop-activity";
  JavaClass = kPluginClass;
}

std::string JarLoader::GetPackageList(const std::string& searchString) {
  GetInstance();
  DebugLog("Getting package list..");
  std::string result;
  if (!JavaClass.empty() && !ActivityContext.empty() && twin) {
    DebugLog("About to get package list, here we go!");
    // The plugin's contract: matching names, each followed by ",".
    if (auto it = twin->answers.find(searchString); it != twin->answers.end()) {
      result = it->second;
    } else {
      for (const std::string& p : twin->installedPackages)
        if (p.compare(0, searchString.size(), searchString) == 0) result += p + ",";
    }
  } else {
    DebugLog("The Java class or ActivityContext wasn't ready when getting package list!");
  }
  DebugLog("Getting package list..");
  DebugLog(result.empty() ? "Output was null or empty!" : "Output: " + result);
  return result;
}

int JarLoader::GetDensity() {
  GetInstance();
  DebugLog("Getting display density..");
  if (!JavaClass.empty() && !ActivityContext.empty() && twin) return static_cast<int>(std::nearbyint(ScreenDpi));
  DebugLog("Failed to get display density!");
  // nearbyint rounds a half to the even neighbour in the default rounding mode.
  return static_cast<int>(std::nearbyint(ScreenDpi));
}

void JarLoader::DisplayToastMessage(const std::string& inString) {
  GetInstance();
  if (JavaClass.empty()) {
    DebugLog("The Java class wasn't ready when displaying a toast!");
    return;
  }
  toasts.push_back(inString);
  DebugLog("Toast has been popped!");
}

void JarLoader::CancelToastMessage() {
  GetInstance();
  if (JavaClass.empty()) {
    DebugLog("The Java class wasn't ready when cancelling a toast!");
    return;
  }
  DebugLog("Toast has been cancelled!");
}

bool JarLoader::UseDesktopTwin(const std::string& settingsPath, std::string& error) {
  std::ifstream in(settingsPath);
  if (!in) {
    error = settingsPath + ": cannot be read";
    return false;
  }
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = settingsPath + ": not a JSON object";
    return false;
  }
  DesktopPluginSettings s;
  if (j.contains("installedPackages")) {
    const auto& list = j["installedPackages"];
    if (!list.is_array()) {
      error = settingsPath + ": installedPackages: not a list";
      return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_string()) {
        error = settingsPath + ": installedPackages[" + std::to_string(i) + "]: not a string";
        return false;
      }
      s.installedPackages.push_back(list[i].get<std::string>());
    }
  }
  if (j.contains("answers")) {
    const auto& answers = j["answers"];
    if (!answers.is_object()) {
      error = settingsPath + ": answers: not an object";
      return false;
    }
    for (auto it = answers.begin(); it != answers.end(); ++it) {
      if (!it.value().is_string()) {
        error = settingsPath + ": answers." + it.key() + ": not a string";
        return false;
      }
      s.answers[it.key()] = it.value().get<std::string>();
    }
  }
  UseDesktopTwin(std::move(s));
  return true;
}

void JarLoader::UseDesktopTwin(DesktopPluginSettings settings) { twin = std::move(settings); }

void JarLoader::StopDesktopTwin() {
  twin.reset();
  ActivityContext.clear();
  JavaClass.clear();
}

const std::vector<std::string>& JarLoader::Toasts() { return toasts; }

void JarLoader::ResetForTests() {
  StopDesktopTwin();
  toasts.clear();
  saidUnreachable = false;
  LoggingEnabled = false;
  ScriptReady = false;
  registered_ = nullptr;
  ScreenDpi = 96.0f;
}

}  // namespace tc
