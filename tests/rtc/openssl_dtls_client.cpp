#include "tests/rtc/openssl_dtls_client.h"

#include "tests/rtc/command_output.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

OpensslDtlsClient::OpensslDtlsClient() {
  std::string d = dir_.path().string();
  CommandOutput("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=peer -keyout " +
      d + "/key.pem -out " + d + "/cert.pem");
  std::string text = CommandOutput("openssl x509 -noout -fingerprint -sha256 -in " + d + "/cert.pem");
  std::size_t eq = text.find('=');
  if (eq != std::string::npos) fingerprint_ = text.substr(eq + 1, 95);

  socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port_ = ntohs(address.sin_port);
}

OpensslDtlsClient::~OpensslDtlsClient() {
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (stdinPipe_ >= 0) ::close(stdinPipe_);
  if (socket_ >= 0) ::close(socket_);
}

int OpensslDtlsClient::Transmit(void* self, const std::uint8_t* data, std::size_t length) {
  auto* client = static_cast<OpensslDtlsClient*>(self);
  ++client->sends;
  if (client->failSends || !client->havePeer_) return -1;
  if (client->dropNext > 0) {
    --client->dropNext;
    return static_cast<int>(length);
  }
  ssize_t sent = ::sendto(client->socket_, data, length, 0, reinterpret_cast<const sockaddr*>(client->peerAddress_.data()),
                          static_cast<socklen_t>(client->peerAddress_.size()));
  return sent < 0 ? -1 : static_cast<int>(sent);
}

bool OpensslDtlsClient::Start() {
  if (port_ == 0 || fingerprint_.size() != 95) return false;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  std::string d = dir_.path().string();
  std::string connect = "127.0.0.1:" + std::to_string(port_);
  std::string cert = d + "/cert.pem";
  std::string key = d + "/key.pem";
  std::string out = d + "/out.txt";
  child_ = ::fork();
  if (child_ == 0) {
    ::dup2(pipeFds[0], 0);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(pipeFds[1]);
    ::execlp("openssl", "openssl", "s_client", "-dtls1_2", "-connect", connect.c_str(), "-use_srtp",
             "SRTP_AES128_CM_SHA1_80", "-cert", cert.c_str(), "-key", key.c_str(), "-keymatexport",
             "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  stdinPipe_ = pipeFds[1];
  return child_ > 0;
}

int OpensslDtlsClient::Pump(DtlsContext* context, int timeoutMs, const std::function<bool(int)>& done,
                            const Deliver& deliver) {
  std::int64_t end = NowMs() + timeoutMs;
  std::int64_t nextTimer = NowMs() + 25;
  int last = 0;
  auto note = [&](int result) {
    if (result == 1) keysReady = true;
    if (result != 0) last = result;
    return done && done(result);
  };
  while (NowMs() < end) {
    pollfd pfd{socket_, POLLIN, 0};
    int wait = static_cast<int>(std::max<std::int64_t>(1, std::min(nextTimer, end) - NowMs()));
    if (::poll(&pfd, 1, wait) > 0) {
      std::uint8_t buffer[4096];
      sockaddr_storage from{};
      socklen_t fromLength = sizeof(from);
      ssize_t n = ::recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n > 0) {
        if (!havePeer_) {
          peerAddress_.assign(reinterpret_cast<std::uint8_t*>(&from), reinterpret_cast<std::uint8_t*>(&from) + fromLength);
          havePeer_ = true;
        }
        int result = deliver ? deliver(buffer, static_cast<std::size_t>(n))
                             : DtlsInput(context, buffer, static_cast<std::size_t>(n), &keys);
        if (note(result)) return last;
      }
    }
    if (NowMs() >= nextTimer) {
      nextTimer = NowMs() + 25;
      if (note(DtlsTimerStep(context, &keys))) return last;
    }
  }
  return last;
}

void OpensslDtlsClient::SendLine(const std::string& line) {
  std::string text = line + "\n";
  if (stdinPipe_ >= 0) (void)!::write(stdinPipe_, text.data(), text.size());
}

void OpensslDtlsClient::CloseInput() {
  if (stdinPipe_ >= 0) ::close(stdinPipe_);
  stdinPipe_ = -1;
}

std::string OpensslDtlsClient::OutputSoFar() const {
  std::ifstream in(dir_.path() / "out.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string OpensslDtlsClient::Finish(int timeoutMs) {
  std::int64_t end = NowMs() + timeoutMs;
  while (child_ > 0 && NowMs() < end) {
    if (::waitpid(child_, nullptr, WNOHANG) == child_) child_ = -1;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  return OutputSoFar();
}
