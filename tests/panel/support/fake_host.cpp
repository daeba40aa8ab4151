/*
 * Serves scripted replies from a thread of its own while the test thread scripts them and reads
 * the log. Both sides meet in the replies and the log, which one mutex guards. Each request is
 * logged before its reply is sent, so a caller that has its answer can already find the request in
 * the log.
 */
#include "tests/panel/support/fake_host.h"

#include <chrono>
#include <cstdlib>

namespace brindle::test {

FakeHost::FakeHost() {
  for (const char* path : {"/api/status", "/api/settings", "/api/direct", "/api/peers", "/api/wake",
                           "/api/update/check", "/api/update/install", "/api/elsewhere"}) {
    const auto handler = [this, path](HttpRequest& request, HttpResponse& response) { Answer(path, request, response); };
    AddGetRoute(server_, path, handler);
    AddPostRoute(server_, path, handler);
  }
  port_ = server_.Listen("127.0.0.1", 0);
  // Listening comes first, so the port is known before the constructor returns.
  thread_ = std::thread([this] { server_.Run(); });
}

// Run has to return before the thread can be joined, so the server is stopped first.
FakeHost::~FakeHost() {
  server_.Stop();
  thread_.join();
}

void FakeHost::Script(const std::string& path, ScriptedReply reply) {
  std::lock_guard hold(mutex_);
  replies_[path] = std::move(reply);
}

std::vector<Received> FakeHost::Log() {
  std::lock_guard hold(mutex_);
  return log_;
}

std::vector<Received> FakeHost::LogOf(const std::string& path) {
  std::vector<Received> found;
  // Log takes the mutex and returns a copy; holding the mutex here as well would deadlock. The
  // match is by prefix, so "/api/update" finds both check and install requests.
  for (const Received& request : Log()) {
    if (request.path.rfind(path, 0) == 0) found.push_back(request);
  }
  return found;
}

void FakeHost::Reset() {
  std::lock_guard hold(mutex_);
  replies_.clear();
  log_.clear();
}

void FakeHost::Answer(const std::string& path, HttpRequest& request, HttpResponse& response) {
  ScriptedReply reply;
  {
    std::lock_guard hold(mutex_);
    std::string target = request.path;
    if (!request.query.empty()) {
      target += "?";
      for (std::size_t i = 0; i < request.query.size(); ++i) {
        target += (i ? "&" : "") + request.query[i].first + "=" + request.query[i].second;
      }
    }
    log_.push_back({request.method, target, GetRequestHeader(request, "origin"),
                    GetRequestHeader(request, "content-type"), request.body});
    if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
  }
  // The delay runs on a copied reply with the mutex released, so a test can script or read the log
  // meanwhile.
  if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
  response.status = reply.status;
  response.headers = reply.headers;
  response.body = reply.body;
}

FakeHost& Host() {
  static FakeHost* host = [] {
    auto* fake = new FakeHost();  // lives with the process: workers may still be asking it
    setenv("BRINDLE_PANEL_PORT", std::to_string(fake->port()).c_str(), 1);
    return fake;
  }();
  return *host;
}

}  // namespace brindle::test
