// Any datagram must be checked without reading outside it; a response we build must itself
// pass our checks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rtc/ice/stun_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(5000);
  peer.sin_addr.s_addr = htonl(0x64400001);
  IcePendingCheck ring[2] = {};
  if (size >= 20) std::memcpy(ring[1].transactionId, data + 8, 12);
  std::memcpy(&ring[1].peer, &peer, sizeof(peer));
  std::uint8_t response[kStunMaxSuccessBytes];
  StunMessageInfo info{};
  const int result = StunHandleMessage(data, size, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer), "evtj",
                                       "VOkJxbRl1RmTxUk/WvJxBt", "h6vY", "VOkJxbRl1RmTxUk/WvJxBt", ring, 2, response,
                                       sizeof(response), &info);
  if (result > 0) {
    StunMessageInfo again{};
    IcePendingCheck pending[1] = {};
    std::memcpy(pending[0].transactionId, response + 8, 12);
    std::memcpy(&pending[0].peer, &peer, sizeof(peer));
    if (StunHandleMessage(response, static_cast<std::size_t>(result), reinterpret_cast<const sockaddr*>(&peer),
                          sizeof(peer), "h6vY", "x", "evtj", "VOkJxbRl1RmTxUk/WvJxBt", pending, 1, nullptr, 0,
                          &again) != 0 ||
        !again.isSuccess) {
      __builtin_trap();
    }
  }
  return 0;
}
