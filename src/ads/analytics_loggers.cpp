// The analytics side of the ads: FireBaseInit's start-up check and AdmobManager's event loggers,
// which log one event with one to eight (name, value) pairs in the order of their arguments.
#include "ads/admob_manager.h"
#include "ads/fire_base_init.h"
#include "platform/analytics/analytics.h"
#include "platform/core/log.h"

namespace tc {

void FireBaseInit::Start() {
  Analytics& analytics = Analytics::Install(engine());
  // The completion step runs on the service's worker thread: it touches only the service, the
  // console and the handle.
  auto app = app_;
  analytics.CheckAndFixDependenciesAsync([app, &analytics](DependencyStatus status) {
    analytics.SetAnalyticsCollectionEnabled(true);
    if (status != DependencyStatus::Available) {
      Console::Error(std::string("Could not resolve all Firebase dependencies: ") + DependencyStatusName(status));
      return;
    }
    Console::Log("Firebase is ready");
    app->store(analytics.DefaultInstance());
  });
}

void FireBaseInit::OnDestroy() {
  // A check still running finishes before the component is gone (its console line stays in order).
  if (Analytics* a = Analytics::Of(engine())) a->WaitForCheck();
}

void AdmobManager::OneParamAnalyticsFunc(const std::string& EventName, const std::string& param1,
                                         const std::string& param1Value) {
  ParamsAnalyticsFunc(EventName, {{param1, param1Value}});
}

void AdmobManager::TwoParamAnalyticsFunc(const std::string& EventName, const std::string& param1,
                                         const std::string& param1Value, const std::string& param2,
                                         const std::string& param2Value) {
  ParamsAnalyticsFunc(EventName, {{param1, param1Value}, {param2, param2Value}});
}

void AdmobManager::ParamsAnalyticsFunc(const std::string& EventName,
                                       std::vector<std::pair<std::string, std::string>> params) {
  Analytics::Install(engine()).LogEvent(EventName, std::move(params));
}

}  // namespace tc
