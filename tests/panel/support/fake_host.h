// A scripted fake of the host's loopback API for the panel's tests: our HttpServer on a free
// loopback port, named to the panel by BRINDLE_PANEL_PORT, answering each path as scripted and
// logging every request it receives.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/http/http_server.h"

namespace brindle::test {

struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body = "{}";
  int delayMs = 0;
};

struct Received {
  std::string method;
  std::string path;  // with the query
  std::string origin;
  std::string contentType;
  std::string body;
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  int port() const { return port_; }

  void Script(const std::string& path, ScriptedReply reply);
  std::vector<Received> Log();
  // The requests of one path so far.
  std::vector<Received> LogOf(const std::string& path);
  void Reset();

 private:
  void Answer(const std::string& path, HttpRequest& request, HttpResponse& response);

  HttpServer server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, ScriptedReply> replies_;
  std::vector<Received> log_;
};

// One fake host for the program: the panel reads its port once per process.
FakeHost& Host();

}  // namespace brindle::test
