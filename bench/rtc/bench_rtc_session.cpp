// The network thread's CPU time per second of one session carrying a 10 Mbit/s 1080p H.264
// stream at 30 fps (one 4x keyframe a second), Opus every 20 ms and a data-channel message every
// 100 ms, to a scripted browser on loopback; and so the number of such sessions one core carries.
// Then the same thread under a flood from a hostile sender.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "rtc/rtc_session.h"
#include "tests/rtc/datagram_flood.h"
#include "tests/rtc/scripted_browser.h"

using namespace brindle::rtc_test;

namespace {

constexpr double kVideoBps = 10e6;
constexpr int kFps = 30;
constexpr int kSeconds = 5;

double ThreadCpuSeconds(std::thread& thread) {
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Access units of 1080p at 10 Mbit/s: a keyframe four times the size of the others, every second.
std::vector<std::vector<std::uint8_t>> Frames() {
  const double perSecond = kVideoBps / 8;
  const std::size_t delta = static_cast<std::size_t>(perSecond / (kFps + 3));
  std::mt19937 random(7);
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < kFps; ++i) {
    std::vector<std::uint8_t> au = {0, 0, 0, 1, static_cast<std::uint8_t>(i == 0 ? 0x65 : 0x41)};
    au.resize(i == 0 ? 4 * delta : delta);
    for (std::size_t k = 5; k < au.size(); ++k) au[k] = static_cast<std::uint8_t>(random() | 1);
    frames.push_back(std::move(au));
  }
  return frames;
}

// A session with the given bitrate bounds (0: the defaults), connected through ICE and DTLS to
// openssl s_client behind the scripted browser; no session when it does not connect.
struct Connection {
  Connection(std::uint32_t minBitrate, std::uint32_t maxBitrate) : session(Create(minBitrate, maxBitrate, &connected)) {
    const char* hosts[] = {"127.0.0.1"};
    char answer[16384];
    if (session && RtcHandleOffer(session, OfferForPeer(client.fingerprint(), peer.port()).c_str(), hosts, 1, answer,
                                  sizeof(answer)) == 0 &&
        ConnectThroughOpenssl(session, peer, client, connected))
      return;
    RtcSessionClose(session);
    session = nullptr;
  }
  ~Connection() {
    RtcSessionClose(session);
    client.Finish(100);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  static RtcSession* Create(std::uint32_t minBitrate, std::uint32_t maxBitrate, std::atomic<int>* connected) {
    RtcSessionConfig config{};
    config.userData = connected;
    config.onConnected = [](void* c) { static_cast<std::atomic<int>*>(c)->store(1); };
    config.minBitrate = minBitrate;
    config.maxBitrate = maxBitrate;
    return RtcSessionCreate(&config);
  }

  std::atomic<int> connected{0};
  OpensslDtlsClient client;
  RtcSession* session;  // made before the peer: the session starts Winsock, which the peer's socket needs
  BrowserIcePeer peer;
};

void BM_SessionNetworkThread(benchmark::State& state) {
  for (auto _ : state) {
    // The estimator has no feedback here: bounds that let the whole stream through the pacer.
    Connection c(12000000, 25000000);
    if (!c.session) {
      state.SkipWithError("no connection");
      return;
    }
    RtcSession* s = c.session;
    BrowserIcePeer& peer = c.peer;
    const auto frames = Frames();
    std::atomic<bool> stop{false};
    const double cpuBefore = ThreadCpuSeconds(s->thread);
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] {
      const std::uint8_t opus[160] = {0xFC};
      const std::uint8_t message[200] = {'x'};
      for (std::uint64_t tick = 0; !stop; ++tick) {  // 10 ms ticks
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tick * 10));
        if (tick % 2 == 0) RtcSendAudio(s, opus, sizeof(opus), static_cast<std::uint32_t>(tick * 480));
        if (tick % 10 == 0) RtcSendData(s, message, sizeof(message));
        const std::uint64_t frame = tick * kFps / 100;
        if (tick * kFps % 100 < static_cast<std::uint64_t>(kFps)) {
          RtcVideoFrame f{};
          const auto& au = frames[frame % frames.size()];
          f.data = au.data();
          f.size = au.size();
          f.keyframe = frame % kFps == 0;
          f.rtpTimestamp = static_cast<std::uint32_t>(frame * 3000);
          RtcSendVideoFrame(s, &f);
        }
      }
    });
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(kSeconds)) peer.Drain(s, 50, nullptr);
    stop = true;
    // The producer's CPU (packetising, the SPSC rings, the wake-ups) belongs to the session too.
    const double producerCpu = ThreadCpuSeconds(producer);
    producer.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuSeconds(s->thread) - cpuBefore;
    RtcStats stats{};
    RtcGetStats(s, &stats);
    const double packets = static_cast<double>(stats.videoPackets + stats.audioPackets + stats.senderReportsSent);
    state.counters["cpu_ms_per_s"] = cpu * 1000 / wall;
    state.counters["cpu_us_per_packet"] = packets > 0 ? cpu * 1e6 / packets : 0;
    state.counters["sessions_per_core"] = cpu > 0 ? wall / cpu : 0;
    state.counters["sessions_per_core_with_producer"] = cpu + producerCpu > 0 ? wall / (cpu + producerCpu) : 0;
    state.counters["video_Mbps_sent"] = static_cast<double>(stats.videoBytes) * 8 / wall / 1e6;
    state.counters["frames_sent"] = static_cast<double>(stats.framesSent);
    state.counters["queue_drops"] = static_cast<double>(stats.queueDrops);
    state.counters["audio_packets"] = static_cast<double>(stats.audioPackets);
    state.counters["packets_received"] = peer.videoPackets + peer.audioPackets;
  }
}
BENCHMARK(BM_SessionNetworkThread)->Iterations(1)->Unit(benchmark::kSecond);

// A connected session under a flood from another port: forged checks of 1,476 bytes (right
// USERNAME, wrong MESSAGE-INTEGRITY) or SRTCP-looking junk of 1,200 bytes, at range(1) datagrams a
// second (0: as fast as three threads send). The network thread's CPU, and the sender reports
// that still go out every 500 ms.
void BM_SessionUnderFlood(benchmark::State& state) {
  for (auto _ : state) {
    Connection c(0, 0);
    if (!c.session) {
      state.SkipWithError("no connection");
      return;
    }
    RtcSession* s = c.session;
    BrowserIcePeer& peer = c.peer;
    std::vector<std::uint8_t> au = {0, 0, 0, 1, 0x65, 0x11};
    RtcVideoFrame frame{};
    frame.data = au.data();
    frame.size = au.size();
    frame.keyframe = 1;
    RtcSendVideoFrame(s, &frame);  // sender reports from now on
    peer.Drain(s, 100, nullptr);

    std::vector<std::uint8_t> datagram;
    if (state.range(0) == 0) {
      datagram = ForgedCheck(s, 1476);
    } else {
      datagram.assign(1200, 0x5A);
      datagram[0] = 0x80;
      datagram[1] = 200;
    }
    const auto perSecond = static_cast<std::uint64_t>(state.range(1));
    peer.senderReports = 0;
    const double cpuBefore = ThreadCpuSeconds(s->thread);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    {
      DatagramFlood flood(s->localPort, datagram, perSecond ? 1 : 3, perSecond);
      peer.Drain(s, kSeconds * 1000, nullptr);
      flood.Stop();
      sent = flood.sent();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuSeconds(s->thread) - cpuBefore;
    state.counters["cpu_ms_per_s"] = cpu * 1000 / wall;
    state.counters["flood_per_s"] = static_cast<double>(sent) / wall;
    state.counters["sender_reports_per_s"] = peer.senderReports / wall;
  }
}
BENCHMARK(BM_SessionUnderFlood)
    ->ArgNames({"rtcp", "per_s"})
    ->Args({0, 0})
    ->Args({0, 100000})
    ->Args({1, 0})
    ->Args({1, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
