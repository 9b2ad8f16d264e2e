// The headless twin of the web layer: answers from a table, after a number of polls.
#include "platform/web/headless_web.h"

#include <algorithm>

namespace tc {

size_t HeadlessWebBackend::RequestCount(const std::string& url) const {
  // Counts over the recorded list, so a refused address and a repeated request both count.
  return static_cast<size_t>(std::count(requests_.begin(), requests_.end(), url));
}

void HeadlessWebBackend::Start(const std::shared_ptr<WebRequestState>& request) {
  requests_.push_back(request->url);
  int polls = 0;
  auto it = answers_.find(request->url);
  if (it != answers_.end()) {
    // The wait is fixed here in polls. A stall with the default 15000 ms lasts 15000 * 60 / 1000 =
    // 900 polls, and at least 1 however short the timeout.
    if (it->second.stall)
      polls = static_cast<int>(std::max<long>(1, request->limits.totalTimeoutMs * kPollsPerSecond / 1000));
    else
      polls = std::max(0, it->second.delayFrames);
  }
  running_.push_back({request, polls});
}

void HeadlessWebBackend::Poll() {
  std::vector<Running_> still;
  for (Running_& r : running_) {
    // The test comes before the decrement: 0 ends in the next poll, 2 is kept for two polls and
    // ends in the third.
    if (r.pollsLeft-- > 0) {
      still.push_back(std::move(r));
      continue;
    }
    WebRequestState& s = *r.request;
    // Looked up again, so an answer changed or forgotten while the request waits decides the
    // outcome.
    auto it = answers_.find(s.url);
    if (it == answers_.end()) {
      s.error = "could not connect";
      s.state = WebState::Failed;
      continue;
    }
    const CannedAnswer& a = it->second;
    if (a.stall) {
      s.error = "timed out";
      s.state = WebState::Failed;
      continue;
    }
    s.status = a.status;
    const size_t n = std::min(a.body.size(), a.truncateTo);
    // Checked before copying, so an oversized answer leaves the body empty. Exactly maxBytes still
    // passes.
    if (n > s.limits.maxBytes) {
      s.error = "answer larger than " + std::to_string(s.limits.maxBytes) + " bytes";
      s.state = WebState::Failed;
      continue;
    }
    s.body.assign(a.body.begin(), a.body.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < a.body.size()) {
      s.error = "answer cut short";
      s.state = WebState::Failed;
    } else if (a.status != 200) {
      s.error = "status " + std::to_string(a.status);
      s.state = WebState::Failed;
    } else {
      s.state = WebState::Succeeded;
    }
  }
  running_ = std::move(still);
}

// Erasing drops this list's reference, so the caller must hold its own for the writes that follow.
void HeadlessWebBackend::Cancel(WebRequestState& request) {
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [&](const Running_& r) { return r.request.get() == &request; }),
                 running_.end());
  request.error = "cancelled";
  request.state = WebState::Failed;
}

}  // namespace tc
