// The web layer's front: checks addresses, hands requests to the backend and polls it each frame.
#include "platform/web/web.h"

#include <algorithm>
#include <cctype>

#include "platform/core/log.h"
#include "platform/web/headless_web.h"

namespace tc {

namespace {
// Accessors return references, so an empty handle needs objects that outlive the call.
const std::string kEmpty;
const std::vector<uint8_t> kNoBytes;

// Only s is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

// Runs when the last copy of a handle goes. A finished download needs nothing, and if the backend
// is already gone the weak pointer yields null and the cancel is skipped.
WebDownload::Owner::~Owner() {
  if (state && state->state == WebState::Pending)
    if (auto b = backend.lock()) {
      state->cancelled = true;
      b->Cancel(*state);
    }
}

const std::string& WebDownload::Error() const { return owner_ ? owner_->state->error : kEmpty; }
const std::vector<uint8_t>& WebDownload::Bytes() const { return owner_ ? owner_->state->body : kNoBytes; }
const std::string& WebDownload::Url() const { return owner_ ? owner_->state->url : kEmpty; }

WaitUntil WebDownload::Wait() const {
  // The closure holds its own reference, so a routine may drop its handle while waiting without
  // cancelling the download. An empty handle counts as ended.
  auto owner = owner_;
  return WaitUntil{[owner] { return !owner || owner->state->state != WebState::Pending; }};
}

WebSystem::WebSystem(std::unique_ptr<WebBackend> backend) { SetBackend(std::move(backend)); }

WebSystem::~WebSystem() = default;

WebSystem& WebSystem::Install(Engine& engine) {
  if (WebSystem* w = engine.GetSystem<WebSystem>()) return *w;
  return *engine.AddSystem(std::make_unique<WebSystem>(std::make_unique<HeadlessWebBackend>()));
}

void WebSystem::SetBackend(std::unique_ptr<WebBackend> backend) {
  if (!backend) backend = std::make_unique<HeadlessWebBackend>();
  // Must be taken before ownership moves. It borrows from backend_, so the two have to change
  // together.
  twin_ = dynamic_cast<HeadlessWebBackend*>(backend.get());
  backend_ = std::shared_ptr<WebBackend>(std::move(backend));
}

// The scheme matches in either case. The cast to unsigned lets bytes from 0x80 up pass where char
// is signed.
bool WebSystem::IsWebAddress(std::string_view url) {
  const bool http = StartsWithNoCase(url, "http://"), https = StartsWithNoCase(url, "https://");
  if (!http && !https) return false;
  // Control characters and spaces never belong in an address we send.
  return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

WebDownload WebSystem::Get(const std::string& url, const WebLimits& limits) {
  auto state = std::make_shared<WebRequestState>();
  state->url = url;
  state->limits = limits;
  WebDownload d;
  d.owner_ = std::make_shared<WebDownload::Owner>();
  d.owner_->state = state;
  d.owner_->backend = backend_;
  if (!IsWebAddress(url)) {
    state->error = "only http and https addresses are fetched";
    if (twin_) twin_->RecordRefused(url);
    // Stays Pending until the next Poll, so callers see a refusal arrive later, like other
    // failures.
    refused_.push_back(state);
    return d;
  }
  backend_->Start(state);
  return d;
}

// Dropping the handle would cancel the request, so it is kept until Poll finds it done.
void WebSystem::Fire(const std::string& url) { fired_.push_back(Get(url)); }

void WebSystem::Poll() {
  for (auto& r : refused_) r->state = WebState::Failed;
  refused_.clear();
  backend_->Poll();
  fired_.erase(std::remove_if(fired_.begin(), fired_.end(), [](const WebDownload& d) { return d.Done(); }), fired_.end());
}

}  // namespace tc
