// The real web layer: libcurl's multi interface, advanced once per frame without blocking.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/core/log.h"
#include "platform/web/web.h"

namespace tc {

namespace {

// Runs downloads on one libcurl multi handle, a step at a time, on the thread that calls Poll.
// Start pairs a request with a Transfer and an easy handle, Poll moves the data, OnBody appends it
// to the request's body, and Remove records the outcome and drops the Transfer. The Transfer
// shares ownership of its request, while the request's backendData is only a raw pointer back,
// valid until Finish clears it.
struct Transfer {
  std::shared_ptr<WebRequestState> request;
  CURL* easy = nullptr;
  bool overCap = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Counted as it arrives: a server that sends no length (or lies about it) is cut off here.
  if (t->request->body.size() + n > t->request->limits.maxBytes) {
    // With a cap of 1000, 900 bytes held and 200 arriving, 1100 is too many. Returning 0 instead
    // of 200 makes libcurl abort the transfer, and the flag tells Poll why.
    t->overCap = true;
    return 0;
  }
  t->request->body.insert(t->request->body.end(), reinterpret_cast<uint8_t*>(data),
                          reinterpret_cast<uint8_t*>(data) + n);
  return n;
}

class CurlWebBackend : public WebBackend {
 public:
  CurlWebBackend() {
    // The static runs the global start-up once per process, however many backends are made. If it
    // failed, multi_ stays null, Start fails each request at once and Poll does nothing.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) Console::Error("Web: libcurl does not start; every download fails");
    multi_ = ready ? curl_multi_init() : nullptr;
  }
  ~CurlWebBackend() override {
    // Requests still held elsewhere end as Failed instead of waiting forever. The easy handles
    // must leave the multi handle before it is cleaned up.
    for (auto& t : transfers_) Finish(*t, "web layer closed");
    transfers_.clear();
    if (multi_) curl_multi_cleanup(multi_);
  }

  void Start(const std::shared_ptr<WebRequestState>& request) override {
    auto t = std::make_unique<Transfer>();
    t->request = request;
    CURL* e = multi_ ? curl_easy_init() : nullptr;
    if (!e) {
      request->error = "libcurl is not available";
      request->state = WebState::Failed;
      return;
    }
    t->easy = e;
    const WebLimits& l = request->limits;
    curl_easy_setopt(e, CURLOPT_URL, request->url.c_str());
    // Keeps libcurl from using signals for timeouts, which are process-wide and unsuited to
    // threaded programs.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, l.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, l.totalTimeoutMs);
    // Refuses early when the server declares too large a length; OnBody covers the answers that
    // declare none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(l.maxBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // Lets Poll get from a finished easy handle back to its Transfer. The address holds when the
    // vector grows, since only the unique_ptr moves.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, "truckcity");
    request->backendData = t.get();
    curl_multi_add_handle(multi_, e);
    transfers_.push_back(std::move(t));
  }

  void Poll() override {
    if (!multi_ || transfers_.empty()) return;
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      if (!t) continue;
      WebRequestState& s = *t->request;
      long code = 0;
      curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &code);
      s.status = code;
      // Copied now because the message is no longer valid once Remove takes the handle out of the
      // multi handle.
      const CURLcode result = m->data.result;
      std::string error;
      // The cap is tested first, as an abort from OnBody otherwise reads as a plain write error. A
      // 404 counts as CURLE_OK here, so the status needs its own test; only 200 succeeds.
      if (t->overCap || result == CURLE_FILESIZE_EXCEEDED)
        error = "answer larger than " + std::to_string(s.limits.maxBytes) + " bytes";
      else if (result != CURLE_OK)
        error = curl_easy_strerror(result);
      else if (code != 200)
        error = "status " + std::to_string(code);
      Remove(t, error);
    }
  }

  void Cancel(WebRequestState& request) override {
    // Finish nulls backendData, so cancelling a request that has already ended does nothing.
    if (auto* t = static_cast<Transfer*>(request.backendData)) Remove(t, "cancelled");
  }

  size_t Running() const override { return transfers_.size(); }

 private:
  void Finish(Transfer& t, const std::string& error) {
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    WebRequestState& s = *t.request;
    s.backendData = nullptr;
    if (error.empty()) {
      s.state = WebState::Succeeded;
    } else {
      s.error = error;
      s.state = WebState::Failed;
    }
  }
  // Frees the Transfer, so t must not be used after this call.
  void Remove(Transfer* t, const std::string& error) {
    Finish(*t, error);
    transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                    [t](const std::unique_ptr<Transfer>& p) { return p.get() == t; }),
                     transfers_.end());
  }

  CURLM* multi_ = nullptr;
  std::vector<std::unique_ptr<Transfer>> transfers_;
};

}  // namespace

std::unique_ptr<WebBackend> MakeCurlWebBackend() { return std::make_unique<CurlWebBackend>(); }

}  // namespace tc
