#pragma once
// The analytics service: named events with up to eight ordered (name, value) pairs of texts,
// appended as JSON lines to a file (in the data folder when the game opens one) and kept for the
// headless summary's "analytics" section.
//
//   Analytics& a = Analytics::Install(engine);
//   a.CheckAndFixDependenciesAsync([](DependencyStatus s) { ... });  // runs on a worker thread
//   a.LogEvent("ButtonPressed", {{"ScreenName", "Gameplay"}, {"ButtonClicked", "Play"}});
//
// The start-up check completes on a worker thread of its own; everything else is called on the
// main thread. The worker does its work at the start of the next frame while the main thread
// waits for it, so that a headless run's console and summary come out the same every time.
// Events logged before the check completes are kept like any other (and marked).
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/engine.h"

namespace tc {

enum class DependencyStatus { Available, UnavailableDisabled, UnavailableMissing, UnavailableOther };
// "Available", "UnavailableDisabled", ...
const char* DependencyStatusName(DependencyStatus s);
bool DependencyStatusFromName(const std::string& name, DependencyStatus& out);

struct AnalyticsEvent {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;
  bool beforeCheck = false;  // logged before the start-up check completed
};

// The SDK's application handle, kept by the game once the check succeeded.
struct AnalyticsApp {
  std::string name = "[DEFAULT]";
};

class Analytics : public EngineSystem {
 public:
  static constexpr size_t kMaxParams = 8;

  Analytics() = default;
  ~Analytics() override;
  static Analytics& Install(Engine& engine);
  static Analytics* Of(Engine& engine);

  // Appends events to this file from now on (an empty path: none). False when it cannot be opened.
  bool OpenFile(const std::string& path);
  const std::string& FilePath() const { return path_; }

  // What the start-up check reports (a setting; "Available" by default).
  DependencyStatus checkResult = DependencyStatus::Available;
  // Starts the check; `done` runs on a worker thread with the result.
  void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done);
  bool CheckCompleted() const { return checkDone_.load(); }
  // Lets the check's worker run and waits for it to finish (the next frame, tests, shutdown).
  void WaitForCheck();
  void BeginFrame() override { WaitForCheck(); }
  // The SDK's default application handle.
  AnalyticsApp* DefaultInstance() { return &app_; }

  void SetAnalyticsCollectionEnabled(bool on) { collection_.store(on); }
  bool CollectionEnabled() const { return collection_.load(); }

  // Logs one event; more than eight parameters is refused with a console line.
  bool LogEvent(const std::string& name, std::vector<std::pair<std::string, std::string>> params);
  const std::vector<AnalyticsEvent>& Events() const { return events_; }
  nlohmann::json Summary() const;
  static nlohmann::json EventJson(const AnalyticsEvent& e);

 private:
  std::string path_;
  std::ofstream file_;
  std::vector<AnalyticsEvent> events_;
  AnalyticsApp app_;
  std::atomic<bool> collection_{false};
  std::atomic<bool> checkDone_{false};
  std::thread checker_;
  std::promise<void> go_;  // the worker starts its check when this is set
  bool goSet_ = true;
};

}  // namespace tc
