// The host's ICE side for the Chromium harness: reads an offer from the file named by its
// argument, answers it with a candidate on a loopback UDP socket, prints the answer and a line
// "END-OF-ANSWER", then answers and sends connectivity checks with IceAgent until a line "stop"
// arrives on standard input (or 30 s pass), and prints what it saw as one JSON line.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/ws2_32/winsock2.h"
#include "platform/ws2_32/ws2tcpip.h"
#include "rtc/ice/datagram_classifier.h"
#include "rtc/ice/ice_address.h"
#include "rtc/ice/ice_agent.h"
#include "rtc/sdp/sdp_offer.h"
#include "tests/rtc/chromium/test_answer.h"

namespace {

struct Peer {
  SOCKET socket = INVALID_SOCKET;
  int requests = 0;
  int dropped[6] = {};  // By StunHandleMessage's code, -1 to -5.
  int dtlsDatagrams = 0;
  double firstRttMs = 0;
  int rttSamples = 0;
};

std::uint64_t NowUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

int Send(void* user, const std::uint8_t* data, std::size_t length, const sockaddr* to, int toLength) {
  auto* peer = static_cast<Peer*>(user);
  return sendto(peer->socket, reinterpret_cast<const char*>(data), static_cast<int>(length), 0, to, toLength);
}

void RttSample(void* user, double rttMs) {
  auto* peer = static_cast<Peer*>(user);
  if (peer->rttSamples++ == 0) peer->firstRttMs = rttMs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::string offer((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto info = std::make_unique<RtcOfferInfo>();
  if (ParseSdpOffer(offer.c_str(), nullptr, info.get()) != 0) {
    std::fprintf(stderr, "offer refused\n");
    return 2;
  }

  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
  Peer peer;
  peer.socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int localLength = sizeof(local);
  ULONG nonBlocking = 1;
  if (peer.socket == INVALID_SOCKET || bind(peer.socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(peer.socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ioctlsocket(peer.socket, FIONBIO, &nonBlocking) != 0) {
    std::fprintf(stderr, "socket failed: %d\n", WSAGetLastError());
    return 2;
  }

  auto agent = std::make_unique<IceAgent>();
  IceAgentHooks hooks{};
  hooks.userData = &peer;
  hooks.send = Send;
  hooks.rttSample = RttSample;
  IceAgentInit(agent.get(), hooks, false, kTestLocalUfrag, kTestLocalPwd, 0x0123456789ABCDEFull);
  IceSetRemoteCredentials(agent.get(), info->iceUfrag, info->icePwd);
  for (int i = 0; i < info->candidateCount; ++i) {
    IceAddRemoteCandidate(agent.get(), info->candidates[i].address, info->candidates[i].port);
  }

  static char answer[16384];
  if (WriteTestAnswer(info.get(), ntohs(local.sin_port), answer, sizeof(answer)) != 0) return 2;
  std::fputs(answer, stdout);
  std::fputs("END-OF-ANSWER\n", stdout);
  std::fflush(stdout);

  std::atomic<bool> stop{false};
  std::thread reader([&stop] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "stop") break;
    }
    stop = true;
  });
  reader.detach();  // Ends with the process; std::getline cannot be interrupted.

  const std::uint64_t start = NowUs();
  std::uint64_t lastChecksUs = 0;
  while (!stop && NowUs() - start < 30'000'000) {
    WSAPOLLFD poll{peer.socket, POLLIN, 0};
    WSAPoll(&poll, 1, 10);
    std::uint8_t datagram[2048];
    SOCKADDR_STORAGE from{};
    int fromLength = sizeof(from);
    int received;
    while ((received = recvfrom(peer.socket, reinterpret_cast<char*>(datagram), sizeof(datagram), 0,
                                reinterpret_cast<sockaddr*>(&from), &fromLength)) > 0) {
      const std::uint64_t now = NowUs();
      const int kind = ClassifyDatagram(datagram, static_cast<std::size_t>(received));
      if (kind == kDatagramStun) {
        const bool request = datagram[0] == 0x00 && datagram[1] == 0x01;
        const int result = IceHandleStun(agent.get(), datagram, static_cast<std::size_t>(received),
                                         reinterpret_cast<const sockaddr*>(&from), fromLength, now / 1000, now);
        if (result < 0 && result >= -5) ++peer.dropped[-result];
        if (request && result > 0) ++peer.requests;
      } else if (kind == kDatagramDtls) {
        ++peer.dtlsDatagrams;
      }
      fromLength = sizeof(from);
    }
    const std::uint64_t now = NowUs();
    if (now - lastChecksUs >= IceCheckIntervalMs(agent.get()) * 1000) {
      IceSendChecks(agent.get(), now);
      lastChecksUs = now;
    }
  }

  char selected[INET6_ADDRSTRLEN] = "";
  if (agent->selectedSet) {
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&agent->selected.address);
    inet_ntop(AF_INET, &in->sin_addr, selected, sizeof(selected));
  }
  std::printf(
      "{\"iceConnected\": %d, \"selected\": \"%s\", \"nominated\": %d, \"requestsAnswered\": %d, \"dropped\": [%d, %d, %d, %d, %d], "
      "\"dtlsDatagrams\": %d, \"rttSamples\": %d, \"firstRttMs\": %.3f, \"candidates\": %d}\n",
      agent->iceConnected.load(), selected, agent->nominated, peer.requests, peer.dropped[1], peer.dropped[2], peer.dropped[3], peer.dropped[4],
      peer.dropped[5], peer.dtlsDatagrams,
      peer.rttSamples, peer.firstRttMs, agent->candidateCount);
  std::fflush(stdout);
  closesocket(peer.socket);
  WSACleanup();
  std::_Exit(0);  // The stdin reader may still be blocked.
}
