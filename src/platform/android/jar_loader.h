#pragma once
// JarLoader: the game's door to its Android plugin, whose class "com.quell.PackageLister.PackageLister"
// offers four static methods: "GetPackageList", "GetDensity", "DisplayToast" and "ForceEndToast".
//
// On the desktop there is no Android runtime: the plugin is not reachable (said once on the
// console), the package list is empty and the density is the screen's. A desktop twin, loaded
// from a settings file, answers the package lists instead, for tests and for trying the
// cross-promotion's installed-app filter.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace tc {

// What the desktop twin knows: the packages it reports as installed.
struct DesktopPluginSettings {
  std::vector<std::string> installedPackages;
  // Answers given word for word for a search text, in place of the list (odd answers in tests).
  std::map<std::string, std::string> answers;
};

class JarLoader : public ComponentT<JarLoader> {
 public:
  static constexpr const char* kPluginClass = "com.quell.PackageLister.PackageLister";

  static bool LoggingEnabled;
  static bool ScriptReady;
  // Handles of the Android side; on the desktop they are set only while the twin stands in.
  static std::string ActivityContext;
  static std::string JavaClass;
  // The engine's screen density, the fallback of GetDensity.
  static float ScreenDpi;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  static void GetInstance();
  static std::string GetPackageList(const std::string& searchString);
  static int GetDensity();
  static void DisplayToastMessage(const std::string& inString);
  static void CancelToastMessage();
  static void DebugLog(const std::string& Message);

  // The desktop twin. A file {"installedPackages": ["com.ordwin.racer", ...], "answers": {"com.kelvo.": "..."}}
  // ("answers" optional); false with the
  // reason when it cannot be read (the twin is then off).
  static bool UseDesktopTwin(const std::string& settingsPath, std::string& error);
  static void UseDesktopTwin(DesktopPluginSettings settings);
  static void StopDesktopTwin();
  // Toasts the twin was asked to show, in order.
  static const std::vector<std::string>& Toasts();
  // Back to the state of a new process (tests).
  static void ResetForTests();

 private:
  static bool& SaidUnreachableFlag();
  static JarLoader* registered_;
  bool saidUnreachable_ = false;
  bool duplicate_ = false;
};

}  // namespace tc
