#pragma once
// Downloads of text, bytes and images, polled from the frame loop.
//
//   WebSystem& web = WebSystem::Install(engine);      // the headless twin unless a backend is given
//   WebDownload d = web.Get(url, WebLimits::Feed());
//   co_await d.Wait();                                // inside a routine
//   if (d.Ok()) Use(d.Text());
//
// Only http and https addresses are fetched (redirects too, at most five), TLS verified, with a
// connect and a total timeout and a cap on the body counted while it arrives. Only a complete
// answer with status 200 counts as a success. Dropping the last handle of a download cancels it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/routine.h"

namespace tc {

struct WebLimits {
  size_t maxBytes = 1u << 20;
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 15000;
  static WebLimits Feed() { return {1u << 20, 5000, 15000}; }
  static WebLimits Image() { return {4u << 20, 5000, 20000}; }
};

enum class WebState { Pending, Succeeded, Failed };

// The shared state of one download: the backend fills it, the handles read it.
struct WebRequestState {
  std::string url;
  WebLimits limits;
  WebState state = WebState::Pending;
  long status = 0;            // HTTP status, 0 when none arrived
  std::string error;          // why it failed
  std::vector<uint8_t> body;  // the bytes received (complete on success)
  bool cancelled = false;
  void* backendData = nullptr;  // the backend's own handle
};

class WebBackend;
class HeadlessWebBackend;

// A handle to one download. Copies share it; when the last copy goes, a download still running is
// cancelled.
class WebDownload {
 public:
  WebDownload() = default;
  bool Valid() const { return static_cast<bool>(owner_); }
  bool Done() const { return !owner_ || owner_->state->state != WebState::Pending; }
  bool Ok() const { return owner_ && owner_->state->state == WebState::Succeeded; }
  long Status() const { return owner_ ? owner_->state->status : 0; }
  const std::string& Error() const;
  const std::vector<uint8_t>& Bytes() const;
  std::string Text() const { return std::string(Bytes().begin(), Bytes().end()); }
  const std::string& Url() const;
  // For co_await inside a routine: resumes once the download has ended.
  WaitUntil Wait() const;

 private:
  friend class WebSystem;
  struct Owner {
    std::shared_ptr<WebRequestState> state;
    std::weak_ptr<WebBackend> backend;
    ~Owner();
  };
  std::shared_ptr<Owner> owner_;
};

// Where downloads go: libcurl, or the headless twin with canned answers.
class WebBackend {
 public:
  virtual ~WebBackend() = default;
  // Takes a request whose address is already checked; it fills the state when it ends.
  virtual void Start(const std::shared_ptr<WebRequestState>& request) = 0;
  // Advances running transfers without blocking (once per frame).
  virtual void Poll() = 0;
  // Stops a transfer that nobody waits for any more.
  virtual void Cancel(WebRequestState& request) = 0;
  virtual size_t Running() const = 0;
};

// The libcurl backend (multi interface).
std::unique_ptr<WebBackend> MakeCurlWebBackend();

class WebSystem : public EngineSystem {
 public:
  explicit WebSystem(std::unique_ptr<WebBackend> backend);
  ~WebSystem() override;
  // The engine's web layer; made with the headless twin when none exists yet.
  static WebSystem& Install(Engine& engine);
  // Replaces the backend (downloads still running on the old one fail with "backend replaced").
  void SetBackend(std::unique_ptr<WebBackend> backend);
  WebBackend& Backend() { return *backend_; }
  // The headless twin when it is the backend, else null.
  HeadlessWebBackend* Twin() const { return twin_; }
  bool UsesCurl() const { return !twin_; }

  // Starts a GET. An address that is not http or https fails at the next poll without any
  // network traffic.
  WebDownload Get(const std::string& url, const WebLimits& limits = {});
  // Sends a GET and forgets the answer.
  void Fire(const std::string& url);
  void Poll();

  void BeginFrame() override { Poll(); }

  static bool IsWebAddress(std::string_view url);

 private:
  std::shared_ptr<WebBackend> backend_;
  HeadlessWebBackend* twin_ = nullptr;
  std::vector<std::shared_ptr<WebRequestState>> refused_;  // fail at the next poll
  std::vector<WebDownload> fired_;
};

}  // namespace tc
