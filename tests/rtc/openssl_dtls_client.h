// Test peer for the DTLS server: `openssl s_client -dtls1_2 -use_srtp` as a child process on
// loopback, with its own self-signed P-256 certificate, driven through a UDP socket that feeds
// a DtlsContext. Its standard input is ours (each line becomes one application record) and its
// output, which holds the exported keying material, is kept in a file.
#pragma once

#include "rtc/dtls/dtls_transport.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_environment.h"

class OpensslDtlsClient {
 public:
  OpensslDtlsClient();
  ~OpensslDtlsClient();
  OpensslDtlsClient(const OpensslDtlsClient&) = delete;
  OpensslDtlsClient& operator=(const OpensslDtlsClient&) = delete;

  // "AB:CD:..." of the client's certificate.
  const std::string& fingerprint() const { return fingerprint_; }
  // The transmit callback and its user data for DtlsSetup.
  static int Transmit(void* self, const std::uint8_t* data, std::size_t length);

  // Starts s_client against our socket.
  bool Start();
  // Feeds every datagram that arrives within timeoutMs to the context (through `deliver` when
  // set, which may reshape it) and runs the timer step every 25 ms; stops early once `done`
  // returns true. Returns the last nonzero DtlsInput/DtlsTimerStep result.
  using Deliver = std::function<int(const std::uint8_t*, std::size_t)>;
  int Pump(DtlsContext* context, int timeoutMs, const std::function<bool(int)>& done, const Deliver& deliver = {});
  void SendLine(const std::string& line);
  void CloseInput();
  // Waits for s_client to end (at most timeoutMs, then kills it) and returns its output.
  std::string Finish(int timeoutMs);
  std::string OutputSoFar() const;

  // Transmit behaviour: drop the next n datagrams silently, or fail every send.
  int dropNext = 0;
  bool failSends = false;
  int sends = 0;
  RtcSrtpKeys keys{};
  bool keysReady = false;

 private:
  brindle::test::ScopedTempDir dir_;
  std::string fingerprint_;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  bool havePeer_ = false;
  std::vector<std::uint8_t> peerAddress_;
  pid_t child_ = -1;
  int stdinPipe_ = -1;
};
