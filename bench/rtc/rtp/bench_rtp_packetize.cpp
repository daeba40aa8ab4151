// Packetising and protecting a 1080p H.264 stream on one core: ffmpeg (libx264, 10 Mbit/s)
// encodes two seconds of a test pattern once; each pass packetises every access unit into the
// send queue and does what the pump does per packet (history copy, transport-wide number, SRTP).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rtc/byte_order.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/nal_unit.h"
#include "rtc/rtp/rtx_history.h"
#include "rtc/srtp/srtp_session.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the encoder through the shell, reads its file into memory, deletes it and cuts the stream
// into access units. When the command fails the list is empty, which the benchmark reports as a
// skip.
std::vector<Bytes> EncodeAccessUnits() {
  std::string path = "/tmp/bench_rtp_packetize_" + std::to_string(getpid()) + ".h264";
  // aud=1 makes x264 write the delimiters the split below depends on. -bf 0 leaves out B-frames,
  // so frames come in display order and their timestamps can rise by a fixed step.
  std::string command = "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v 60 "
                        "-pix_fmt yuv420p -c:v libx264 -preset veryfast -b:v 10M -bf 0 -g 60 -x264-params aud=1 "
                        "-f h264 -y " + path;
  std::vector<Bytes> units;
  if (std::system(command.c_str()) != 0) return units;
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes stream;
  for (int c; f && (c = std::fgetc(f)) != EOF;) stream.push_back(static_cast<std::uint8_t>(c));
  if (f) std::fclose(f);
  std::remove(path.c_str());
  // Access units start at their delimiters (type 9).
  NalCursor cursor = MakeNalCursor(stream.data(), stream.size(), false);
  const std::uint8_t* nal;
  std::size_t size;
  while (NextNalUnit(&cursor, &nal, &size)) {
    // The low five bits of the first byte are the NAL type. The empty test gives NAL units ahead
    // of a first delimiter a unit to go into.
    if ((nal[0] & 0x1F) == 9 || units.empty()) units.emplace_back();
    units.back().insert(units.back().end(), {0, 0, 0, 1});
    units.back().insert(units.back().end(), nal, nal + size);
  }
  return units;
}

void BM_PacketizeAndProtect1080p(benchmark::State& state) {
  // The library may enter this function several times while it settles the iteration count; the
  // static keeps the encoder to one run.
  static const std::vector<Bytes> units = EncodeAccessUnits();
  if (units.empty()) {
    state.SkipWithError("ffmpeg with libx264 is needed");
    return;
  }
  auto queue = std::make_unique<VideoPacketQueue>();
  auto history = std::make_unique<RtxHistorySlot[]>(kRtxHistorySlots);
  VideoQueueInit(queue.get());
  RtpStream stream;
  RtpStreamInit(&stream, 0x12345678, 96, 1180);
  RtpSetPlayoutDelayExtId(&stream, 4);
  RtpSetTransportCcExtId(&stream, 3);
  RtcSrtpKeys keys{};
  keys.profile = kSrtpProfileAes128CmSha1_80;
  keys.localMasterKeySaltLength = keys.remoteMasterKeySaltLength = kSrtpMasterKeySaltBytes;
  for (int i = 0; i < kSrtpMasterKeySaltBytes; ++i) keys.localMasterKeySalt[i] = keys.remoteMasterKeySalt[i] = i;
  SrtpSession* srtp = SrtpSessionCreate(&keys);
  std::uint16_t transportSeq = 1;
  std::uint32_t timestamp = 0;
  std::int64_t packets = 0, bytes = 0;
  for (auto _ : state) {
    for (const Bytes& au : units) {
      FramePacketSink sink = MakeFramePacketSink(queue.get(), nullptr, &stream, 0);
      // 3000 ticks are one frame of the 90 kHz RTP clock at 30 fps. The timestamp runs on from
      // pass to pass.
      PacketizeH264(&stream, au.data(), au.size(), false, timestamp += 3000, false, nullptr, 0, nullptr, 0, &sink);
      while (VideoPacketSlot* slot = VideoQueuePeek(queue.get())) {
        // The history copy comes first because SRTP encrypts in place: taken later, it would hold
        // ciphertext. The transport number must also be in before protection, since the
        // authentication tag covers the header.
        RtxHistoryStore(history.get(), slot, 0);
        WriteBe16(slot->packet + slot->transportSeqOffset, transportSeq++);
        // Protecting lengthens this local copy by the tag, so the byte total counts protected
        // packets.
        std::size_t length = slot->length;
        if (SrtpProtectRtp(srtp, slot->packet, &length, kMaxDatagramBytes) != 0) state.SkipWithError("protect failed");
        benchmark::DoNotOptimize(slot->packet[length - 1]);
        packets++;
        bytes += static_cast<std::int64_t>(length);
        VideoQueuePop(queue.get());
      }
    }
  }
  state.SetItemsProcessed(packets);
  state.SetBytesProcessed(bytes);
  state.counters["frames_per_pass"] = static_cast<double>(units.size());
  SrtpSessionFree(srtp);
}
BENCHMARK(BM_PacketizeAndProtect1080p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
