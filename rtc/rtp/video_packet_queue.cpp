/*
 * A ring of packet slots between one producer and one consumer, without locks. The producer fills
 * the slot from VideoQueueReserve and publishes it with VideoQueueCommit; the consumer reads
 * through VideoQueuePeek and frees with VideoQueuePop. Each side stores only its own index.
 */
#include "rtc/rtp/video_packet_queue.h"

void VideoQueueInit(VideoPacketQueue* queue) {
  queue->writeIndex.store(0, std::memory_order_release);
  queue->readIndex.store(0, std::memory_order_release);
  queue->drops.store(0, std::memory_order_release);
}

VideoPacketSlot* VideoQueueReserve(VideoPacketQueue* queue) {
  std::uint32_t write = queue->writeIndex.load(std::memory_order_relaxed);
  std::uint32_t read = queue->readIndex.load(std::memory_order_acquire);
  // The indices run freely and wrap, so the unsigned difference is the fill level: write 1 and
  // read 0xFFFFFFFF give 2.
  if (write - read >= kVideoQueueSlots) {
    queue->drops.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  return &queue->slots[write % kVideoQueueSlots];
}

void VideoQueueCommit(VideoPacketQueue* queue, VideoPacketSlot* slot, std::uint16_t length,
                      std::uint8_t headerLength, std::uint8_t transportSeqOffset, std::uint64_t enqueueMs) {
  slot->length = length;
  slot->headerLength = headerLength;
  slot->transportSeqOffset = transportSeqOffset;
  slot->enqueueMs = enqueueMs;
  // The release store comes last, so a consumer that sees the new index also sees the slot's
  // contents.
  queue->writeIndex.store(queue->writeIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

VideoPacketSlot* VideoQueuePeek(VideoPacketQueue* queue) {
  std::uint32_t read = queue->readIndex.load(std::memory_order_relaxed);
  if (queue->writeIndex.load(std::memory_order_acquire) == read) return nullptr;
  return &queue->slots[read % kVideoQueueSlots];
}

// Call only after a non-null peek: there is no check for empty, and the producer may then reuse
// the slot.
void VideoQueuePop(VideoPacketQueue* queue) {
  queue->readIndex.store(queue->readIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

std::uint32_t VideoQueuePopAll(VideoPacketQueue* queue) {
  std::uint32_t read = queue->readIndex.load(std::memory_order_relaxed);
  std::uint32_t write = queue->writeIndex.load(std::memory_order_acquire);
  queue->readIndex.store(write, std::memory_order_release);
  return write - read;
}
