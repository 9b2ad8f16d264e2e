#pragma once
// The web layer's headless twin: canned answers by address, every request recorded. Headless runs
// use it unless the real one is asked for, so they never touch the network and stay deterministic.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace tc {

struct CannedAnswer {
  long status = 200;
  std::string body;
  int delayFrames = 0;         // polls before the answer arrives
  bool stall = false;          // never answers (until its total timeout, counted in polls)
  size_t truncateTo = std::string::npos;  // the connection drops after this many bytes
};

class HeadlessWebBackend : public WebBackend {
 public:
  // Frames at 60 per second stand for the total timeout of a stalled answer.
  static constexpr int kPollsPerSecond = 60;

  void Answer(const std::string& url, CannedAnswer answer) { answers_[url] = std::move(answer); }
  void Forget(const std::string& url) { answers_.erase(url); }
  // Every address asked for, in order (refused ones included).
  const std::vector<std::string>& Requests() const { return requests_; }
  size_t RequestCount(const std::string& url) const;
  void ClearRequests() { requests_.clear(); }
  void RecordRefused(const std::string& url) { requests_.push_back(url); }

  void Start(const std::shared_ptr<WebRequestState>& request) override;
  void Poll() override;
  void Cancel(WebRequestState& request) override;
  size_t Running() const override { return running_.size(); }

 private:
  struct Running_ {
    std::shared_ptr<WebRequestState> request;
    int pollsLeft;
  };
  std::map<std::string, CannedAnswer> answers_;
  std::vector<std::string> requests_;
  std::vector<Running_> running_;
};

}  // namespace tc
