// Encoder output is trusted, but the packetisers must still keep every packet inside its slot
// for any byte stream, Annex-B or length-prefixed, and report what they queued.
#include <cstdint>
#include <memory>
#include <vector>

#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/h265_packetizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static std::unique_ptr<VideoPacketQueue> queue = [] {
    auto q = std::make_unique<VideoPacketQueue>();
    VideoQueueInit(q.get());
    return q;
  }();
  std::uint8_t mode = data[0];
  std::vector<std::uint8_t> au(data + 1, data + size);
  RtpStream stream;
  RtpStreamInit(&stream, 1, 96, static_cast<std::uint16_t>(200 + (mode & 0x3F) * 16));
  RtpSetPlayoutDelayExtId(&stream, mode & 0x40 ? 2 : 0);
  RtpSetTransportCcExtId(&stream, 3);
  FramePacketSink sink = MakeFramePacketSink(queue.get(), nullptr, &stream, 0);
  bool lengthPrefixed = mode & 0x80;
  const std::uint8_t* ps = au.size() > 4 ? au.data() : nullptr;
  std::size_t psLength = au.size() > 4 ? au.size() / 4 : 0;
  int n = (mode & 1) ? PacketizeH265(&stream, au.data(), au.size(), lengthPrefixed, 0, true, ps, psLength, ps,
                                     psLength, ps, psLength, &sink)
                     : PacketizeH264(&stream, au.data(), au.size(), lengthPrefixed, 0, true, ps, psLength, ps,
                                     psLength, &sink);
  int queued = 0;
  while (VideoPacketSlot* slot = VideoQueuePeek(queue.get())) {
    if (slot->length > kMaxRtpPacketBytes || slot->headerLength != RtpHeaderSize(&stream)) __builtin_trap();
    VideoQueuePop(queue.get());
    queued++;
  }
  if (n > 0 && n != queued) __builtin_trap();
  return 0;
}
