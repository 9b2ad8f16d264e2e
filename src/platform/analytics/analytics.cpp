// The analytics service: the event file, the records, and the start-up check's worker thread.
#include "platform/analytics/analytics.h"


#include "platform/core/log.h"

namespace tc {

using nlohmann::json;

namespace {
// Indexed by the enumerator's value, so the order must match DependencyStatus, and the loop in
// DependencyStatusFromName must cover every entry.
const char* const kStatusNames[] = {"Available", "UnavailableDisabled", "UnavailableMissing", "UnavailableOther"};
}

const char* DependencyStatusName(DependencyStatus s) { return kStatusNames[static_cast<int>(s)]; }
bool DependencyStatusFromName(const std::string& name, DependencyStatus& out) {
  for (int i = 0; i < 4; ++i)
    if (name == kStatusNames[i]) {
      out = static_cast<DependencyStatus>(i);
      return true;
    }
  // An unknown name leaves `out` untouched.
  return false;
}

// Destroying a joinable std::thread terminates the program, and the worker uses this object, so it
// is joined first.
Analytics::~Analytics() { WaitForCheck(); }

Analytics& Analytics::Install(Engine& engine) {
  if (Analytics* a = engine.GetSystem<Analytics>()) return *a;
  return *engine.AddSystem(std::make_unique<Analytics>());
}

Analytics* Analytics::Of(Engine& engine) { return engine.GetSystem<Analytics>(); }

bool Analytics::OpenFile(const std::string& path) {
  // Opening a stream that is still open fails, so the previous file is closed first.
  file_.close();
  path_ = path;
  if (path.empty()) return true;
  file_.open(path, std::ios::app | std::ios::binary);
  if (!file_) {
    Console::Error("Analytics: cannot open " + path + "; events are kept in memory only");
    path_.clear();
    return false;
  }
  return true;
}

void Analytics::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) {
  // An earlier check must end first: assigning over a joinable thread terminates the program.
  WaitForCheck();
  checkDone_.store(false);
  // Copied here, so a later change to checkResult does not affect a check already started.
  const DependencyStatus result = checkResult;
  go_ = std::promise<void>();
  goSet_ = false;
  checker_ = std::thread([this, result, go = go_.get_future(), done = std::move(done)]() mutable {
    go.wait();
    if (done) done(result);
    // Set after `done` returns, so CheckCompleted() also means the callback has finished.
    checkDone_.store(true);
  });
}

void Analytics::WaitForCheck() {
  // A promise can be set only once; goSet_ makes repeated calls harmless, as well as calls before
  // any check.
  if (!goSet_) {
    go_.set_value();
    goSet_ = true;
  }
  if (checker_.joinable()) checker_.join();
}

json Analytics::EventJson(const AnalyticsEvent& e) {
  json params = json::array();
  // Pairs become two-element arrays, as in [["ScreenName","Gameplay"]], which keeps order and
  // repeated names.
  for (const auto& [k, v] : e.params) params.push_back({k, v});
  return json{{"event", e.name}, {"params", params}};
}

bool Analytics::LogEvent(const std::string& name, std::vector<std::pair<std::string, std::string>> params) {
  if (params.size() > kMaxParams) {
    Console::Error("Analytics: event " + name + " has " + std::to_string(params.size()) +
                   " parameters; at most 8 are sent; not logged");
    return false;
  }
  // Also true when no check was ever started.
  AnalyticsEvent e{name, std::move(params), !checkDone_.load()};
  if (file_) {
    file_ << EventJson(e).dump() << '\n';
    file_.flush();
  }
  // Moved from last, after the file line has been built from it.
  events_.push_back(std::move(e));
  return true;
}

json Analytics::Summary() const {
  json list = json::array();
  for (const AnalyticsEvent& e : events_) {
    json j = EventJson(e);
    if (e.beforeCheck) j["beforeCheck"] = true;
    list.push_back(std::move(j));
  }
  return json{{"collection", CollectionEnabled()}, {"checkCompleted", CheckCompleted()}, {"file", path_},
              {"events", list}};
}

}  // namespace tc
