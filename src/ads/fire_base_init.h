#pragma once
// FireBaseInit: starts the analytics service's start-up check and, when it completes (on a worker
// thread of the service), switches collection on whatever the outcome and keeps the service's
// application handle when the check succeeded.
#include <atomic>

#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"

namespace tc {

class FireBaseInit : public ComponentT<FireBaseInit> {
 public:
  FireBaseInit() = default;
  FireBaseInit(const FireBaseInit&) : ComponentT<FireBaseInit>() {}
  // Written once by the completion step on the worker thread, read on the main thread.
  std::atomic<AnalyticsApp*> app{nullptr};

  void Start() override;
  void OnDestroy() override;
};

}  // namespace tc
