// The video send queue: a lock-free single-producer single-consumer ring of RTP packets built
// in place by the packetiser (capture thread, under the session lock) and drained by the
// network thread. The producer publishes a slot with a release store of the write index after
// filling it; the consumer frees it with a release store of the read index.
#pragma once

#include <atomic>
#include <cstdint>

constexpr std::uint32_t kVideoQueueSlots = 1024;
constexpr int kMaxDatagramBytes = 1500;
// What a slot offers one RTP packet: the datagram less room for the SRTP tag and slack.
constexpr int kMaxRtpPacketBytes = 1468;

struct VideoPacketSlot {
  std::uint8_t packet[kMaxDatagramBytes];
  std::uint16_t length;
  std::uint8_t headerLength;
  std::uint8_t transportSeqOffset;  // 0 = none
  std::uint64_t enqueueMs;
};

struct VideoPacketQueue {
  VideoPacketSlot slots[kVideoQueueSlots];
  std::atomic<std::uint32_t> writeIndex;
  std::atomic<std::uint32_t> readIndex;
  std::atomic<std::uint64_t> drops;  // both sides count, so a fetch-add
};

void VideoQueueInit(VideoPacketQueue* queue);
// The next free slot, or null (a drop counted) when every slot is in use. Producer side.
VideoPacketSlot* VideoQueueReserve(VideoPacketQueue* queue);
void VideoQueueCommit(VideoPacketQueue* queue, VideoPacketSlot* slot, std::uint16_t length,
                      std::uint8_t headerLength, std::uint8_t transportSeqOffset, std::uint64_t enqueueMs);
// Consumer side: the oldest packet or null; Pop frees it.
VideoPacketSlot* VideoQueuePeek(VideoPacketQueue* queue);
void VideoQueuePop(VideoPacketQueue* queue);
// Frees every queued packet; returns how many there were.
std::uint32_t VideoQueuePopAll(VideoPacketQueue* queue);
