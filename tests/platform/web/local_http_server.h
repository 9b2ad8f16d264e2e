#pragma once
// A real HTTP server on 127.0.0.1 for the web tests: started by the test on a free port, stopped
// when the fixture goes. Routes answer with fixed bodies or with the faults a server can have.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image_write.h>

namespace tc::test {

// A w×h PNG of one colour.
inline std::string MakePng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  std::string out;
  stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), static_cast<size_t>(size)); },
                         &out, w, h, 4, px.data(), w * 4);
  return out;
}

// A PNG header that claims a picture of w×h (its pixels never follow).
inline std::string PngHeaderClaiming(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  s += std::string("\x08\x06\0\0\0", 5);
  s += std::string("\0\0\0\0", 4);  // CRC (not checked by the header reader)
  return s;
}

class LocalHttpServer {
 public:
  LocalHttpServer() {
    server_.set_keep_alive_max_count(1);
    server_.set_keep_alive_timeout(1);
    server_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~LocalHttpServer() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void Set(const std::string& path, std::string body, int status = 200, std::string type = "application/octet-stream") {
    std::lock_guard<std::mutex> l(m_);
    routes_[path] = {std::move(body), status, std::move(type)};
  }
  // Sends the first `sent` bytes of a body announced with its full length, then drops the line.
  void SetTruncated(const std::string& path, std::string body, size_t sent) {
    std::lock_guard<std::mutex> l(m_);
    routes_[path] = {std::move(body), 200, "image/png", sent};
  }
  // Answers only after `ms` milliseconds (or when the server stops).
  void SetStalled(const std::string& path, int ms) {
    std::lock_guard<std::mutex> l(m_);
    routes_[path] = {"late", 200, "text/plain", std::string::npos, ms};
  }
  // A body of `n` bytes sent in chunks, without a length.
  void SetChunked(const std::string& path, size_t n) {
    std::lock_guard<std::mutex> l(m_);
    routes_[path] = {std::string(n, 'x'), 200, "text/plain", std::string::npos, 0, true};
  }
  void SetRedirect(const std::string& path, const std::string& to) {
    std::lock_guard<std::mutex> l(m_);
    routes_[path] = {to, 302, "", std::string::npos, 0, false, true};
  }

  int Hits(const std::string& path) const {
    std::lock_guard<std::mutex> l(m_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
  }
  int TotalHits() const {
    std::lock_guard<std::mutex> l(m_);
    int n = 0;
    for (auto& [p, c] : hits_) n += c;
    return n;
  }
  void ClearHits() {
    std::lock_guard<std::mutex> l(m_);
    hits_.clear();
  }

 private:
  struct Route {
    std::string body;
    int status = 200;
    std::string type;
    size_t truncateAt = std::string::npos;
    int stallMs = 0;
    bool chunked = false;
    bool redirect = false;
  };

  void Serve(const httplib::Request& req, httplib::Response& res) {
    Route r;
    {
      std::lock_guard<std::mutex> l(m_);
      ++hits_[req.path];
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      r = it->second;
    }
    if (r.stallMs > 0) {
      for (int t = 0; t < r.stallMs && !stopping_; t += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    res.status = r.status;
    if (r.redirect) {
      res.set_header("Location", r.body);
      return;
    }
    if (r.truncateAt != std::string::npos) {
      const std::string body = r.body;
      const size_t sent = r.truncateAt;
      res.set_content_provider(body.size(), r.type, [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= sent) return false;  // drop the connection mid-body
        sink.write(body.data() + offset, sent - offset);
        return true;
      });
      return;
    }
    if (r.chunked) {
      const size_t n = r.body.size();
      res.set_chunked_content_provider(r.type, [n](size_t offset, httplib::DataSink& sink) {
        if (offset >= n) {
          sink.done();
          return true;
        }
        std::string block(std::min<size_t>(65536, n - offset), 'x');
        sink.write(block.data(), block.size());
        return true;
      });
      return;
    }
    res.set_content(r.body, r.type);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex m_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace tc::test
