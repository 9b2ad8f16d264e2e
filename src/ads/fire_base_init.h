#pragma once
// FireBaseInit: starts the analytics service's start-up check and, when it completes (on a worker
// thread of the service), switches collection on whatever the outcome and keeps the service's
// application handle when the check succeeded.
#include <atomic>
#include <memory>

#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"

namespace tc {

class FireBaseInit : public ComponentT<FireBaseInit> {
 public:
  // The service's application handle once the check succeeded, else null. Written once by the
  // completion step on the worker thread, read on the main thread; shared with the step, so that
  // a step finishing after this component has gone writes into its own copy.
  AnalyticsApp* app() const { return app_->load(); }

  void Start() override;
  void OnDestroy() override;

 private:
  std::shared_ptr<std::atomic<AnalyticsApp*>> app_ = std::make_shared<std::atomic<AnalyticsApp*>>(nullptr);
};

}  // namespace tc
