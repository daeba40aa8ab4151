// Independent oracle for the packetisers: a stream encoded by ffmpeg (libx264, libx265) is
// packetised by us and sent unencrypted to a loopback port, where ffmpeg receives it from an SDP
// description and decodes it; every frame must match a direct decode of the source.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rtc/byte_order.h"
#include "rtc/rtp/h264_packetizer.h"
#include "rtc/rtp/h265_packetizer.h"
#include "rtc/rtp/nal_unit.h"
#include "tests/rtc/command_output.h"

// POSIX has the program declare this itself. It hands our environment on to the spawned ffmpeg.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kFrames = 45;
// The receiver stops after this many frames, so that it never waits for a frame that the end of
// the stream leaves incomplete. It decodes on one thread (frame threads would hold frames back)
// and without a reorder queue (loopback does not reorder; the queue would wait on a lost packet).
constexpr int kComparedFrames = 40;

// The encoder name goes to ffmpeg, while format serves both as its container name and as the file
// extension. The rtpName stands in the SDP, where H.265 has a different spelling from ffmpeg's
// "hevc".
struct Codec {
  const char* name;
  const char* encoder;
  const char* format;
  const char* rtpName;
  bool hevc;
};

// H.265 keeps the type in the six bits above the lowest one, H.264 in the low five: 0x26 gives 19
// and 0x65 gives 5. The unit must have at least one byte.
int NalType(const Bytes& unit, bool hevc) { return hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F; }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frame hashes of a framemd5 listing.
std::vector<std::string> Hashes(const std::string& listing) {
  std::vector<std::string> out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Keeps what follows the last comma. Timestamps are dropped, so the received stream may start
    // at another time than the file and still compare equal.
    out.push_back(line.substr(line.rfind(',') + 1));
  }
  return out;
}

// The access units of an Annex-B stream, split at the access unit delimiters.
std::vector<std::vector<Bytes>> AccessUnits(const Bytes& stream, bool hevc) {
  std::vector<std::vector<Bytes>> units;
  NalCursor c = MakeNalCursor(stream.data(), stream.size(), false);
  const std::uint8_t* nal;
  std::size_t size;
  while (NextNalUnit(&c, &nal, &size)) {
    Bytes unit(nal, nal + size);
    // Type 35 is the access unit delimiter of H.265 and 9 that of H.264. The split needs an
    // encoder that writes them. The check for an empty list gives units ahead of the first
    // delimiter a place to go.
    if (NalType(unit, hevc) == (hevc ? 35 : 9) || units.empty()) units.emplace_back();
    units.back().push_back(unit);
  }
  return units;
}

Bytes Join(const std::vector<Bytes>& units, bool lengthPrefixed) {
  Bytes out;
  for (const auto& u : units) {
    std::uint8_t prefix[4] = {0, 0, 0, 1};
    // Start code and length are both four bytes, so the length simply overwrites the start code.
    if (lengthPrefixed) WriteBe32(prefix, static_cast<std::uint32_t>(u.size()));
    out.insert(out.end(), prefix, prefix + 4);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Binds to port 0 to let the kernel choose, reads the choice back and closes the socket so that
// ffmpeg can take the port. The number is rounded down to even, 40001 to 40000 for example,
// because RTP by custom uses an even port and RTCP the odd one above. Returns 0 when no attempt
// gives a port above 1024.
int FreeUdpPortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    int port = ntohs(a.sin_port) & ~1;
    if (port > 1024) return port;
  }
  return 0;
}

// Tries to bind the port and takes failure as a sign that another socket holds it. The probe is
// closed at once, or it would itself keep ffmpeg out.
bool PortTaken(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  bool taken = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0;
  close(fd);
  return taken;
}

// ffmpeg reading the RTP stream, killed if it outlives its deadline.
class Receiver {
 public:
  Receiver(const std::string& sdpPath, const std::string& outPath) {
    // The whitelist is needed because an SDP file makes ffmpeg open udp and rtp inputs. With
    // passthrough it neither repeats nor drops frames to even out the rate, which would shift the
    // hashes against the direct decode.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-reorder_queue_size", "0",
                                     "-protocol_whitelist", "file,udp,rtp",
                                     "-i", sdpPath, "-frames:v", std::to_string(kComparedFrames), "-fps_mode", "passthrough",
                                     "-f", "framemd5", "-y", outPath};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn
    // has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Receiver() {
    // Runs also when a failed ASSERT leaves the test early, so ffmpeg doesn't outlive it. The
    // waitpid after the kill collects the child, which would otherwise stay as a zombie.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  // True when ffmpeg exited with 0 within the time.
  bool Wait(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status;
      // WNOHANG makes this a poll, repeated every 20 ms up to the limit.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is collected and its pid may be given to another process, so the destructor
        // must not signal it.
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Encodes a test picture, decodes it directly for reference hashes, starts the receiver and then
// sends the packetised frames to it. It returns void because the ASSERT macros need that.
void RunRoundTrip(const Codec& codec) {
  // The process id keeps test runs in parallel out of each other's files.
  std::string dir = testing::TempDir() + "rtp_ffmpeg_" + codec.name + "_" + std::to_string(getpid()) + "/";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::string source = dir + "source." + codec.format;
  // The later steps rely on these options. The delimiters let AccessUnits split the stream, and
  // repeated headers put the parameter sets into each keyframe. Without B-frames, decoding order
  // is display order, so timestamps can simply rise with the frame index.
  std::string params = codec.hevc ? " -x265-params aud=1:bframes=0:keyint=15:repeat-headers=1:log-level=error"
                                  : " -bf 0 -g 15 -x264-params aud=1:repeat-headers=1";
  CommandOutput("timeout 120 ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v " +
                            std::to_string(kFrames) + " -pix_fmt yuv420p -c:v " + codec.encoder + params + " -f " +
                            codec.format + " -y " + source);
  std::vector<std::string> direct =
      Hashes(CommandOutput("timeout 120 ffmpeg -nostdin -loglevel error -i " + source + " -f framemd5 -"));
  ASSERT_EQ(direct.size(), static_cast<std::size_t>(kFrames));

  int port = FreeUdpPortPair();
  ASSERT_GT(port, 0);
  std::string sdpPath = dir + "receive.sdp";
  // Packetization mode 1 allows the FU-A and STAP-A packets that the H.264 packetiser makes.
  std::ofstream(sdpPath) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=oracle\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                         << "m=video " << port << " RTP/AVP 96\r\na=rtpmap:96 " << codec.rtpName << "/90000\r\n"
                         << (codec.hevc ? "" : "a=fmtp:96 packetization-mode=1\r\n");
  std::string received = dir + "received.md5";
  Receiver receiver(sdpPath, received);
  ASSERT_TRUE(receiver.running());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // A datagram sent before ffmpeg has bound its port would be lost, and with it the first
  // keyframe.
  while (!PortTaken(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(PortTaken(port)) << "ffmpeg did not open its port";

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  auto queue = std::make_unique<VideoPacketQueue>();
  VideoQueueInit(queue.get());
  RtpStream stream;
  RtpStreamInit(&stream, 0x42424242, 96, 1180);
  RtpSetPlayoutDelayExtId(&stream, 5);
  RtpSetTransportCcExtId(&stream, 3);
  auto aus = AccessUnits(ReadFile(source), codec.hevc);
  ASSERT_EQ(aus.size(), static_cast<std::size_t>(kFrames));
  int fragmented = 0;
  for (std::size_t i = 0; i < aus.size(); ++i) {
    // Keyframes go with their parameter sets out of band (STAP-A, AP) and the rest length-prefixed
    // for H.264, Annex-B for H.265; delta frames the other way round.
    std::vector<Bytes> rest, sets[3];
    bool keyframe = false;
    for (const auto& u : aus[i]) {
      int t = NalType(u, codec.hevc);
      // Slot 0 is for the VPS, 1 for the SPS and 2 for the PPS. H.265 types 32 to 34 map straight
      // onto them; H.264 types 7 and 8 go to 1 and 2 and leave slot 0 empty.
      int set = codec.hevc ? (t >= 32 && t <= 34 ? t - 32 : -1) : (t == 7 ? 1 : t == 8 ? 2 : -1);
      if (set >= 0) {
        sets[set].push_back(u);
        // The presence of parameter sets is what marks a keyframe here, which holds because the
        // encoder repeats them at each one.
        keyframe = true;
      } else {
        rest.push_back(u);
      }
    }
    bool lengthPrefixed = keyframe != codec.hevc;
    Bytes data = Join(rest, lengthPrefixed);
    // 90000 ticks per second at 30 frames per second make 3000 per frame.
    std::uint32_t timestamp = static_cast<std::uint32_t>(i * 3000);
    FramePacketSink sink = MakeFramePacketSink(queue.get(), nullptr, &stream, 0);
    int n;
    if (codec.hevc) {
      // Takes the first unit of each kind, so a keyframe must bring a VPS, an SPS and a PPS.
      n = PacketizeH265(&stream, data.data(), data.size(), lengthPrefixed, timestamp, keyframe,
                        keyframe ? sets[0][0].data() : nullptr, keyframe ? sets[0][0].size() : 0,
                        keyframe ? sets[1][0].data() : nullptr, keyframe ? sets[1][0].size() : 0,
                        keyframe ? sets[2][0].data() : nullptr, keyframe ? sets[2][0].size() : 0, &sink);
    } else {
      n = PacketizeH264(&stream, data.data(), data.size(), lengthPrefixed, timestamp, keyframe,
                        keyframe ? sets[1][0].data() : nullptr, keyframe ? sets[1][0].size() : 0,
                        keyframe ? sets[2][0].data() : nullptr, keyframe ? sets[2][0].size() : 0, &sink);
    }
    ASSERT_GT(n, 0) << "frame " << i;
    // Unfragmented, a frame needs one packet per remaining unit and one more for aggregated
    // parameter sets. A higher count is taken as fragmentation.
    if (n > static_cast<int>(rest.size()) + (keyframe ? 1 : 0)) fragmented++;
    // Emptied after each frame, so the queue never has to hold more than one.
    while (VideoPacketSlot* slot = VideoQueuePeek(queue.get())) {
      ASSERT_EQ(sendto(fd, slot->packet, slot->length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                static_cast<ssize_t>(slot->length));
      VideoQueuePop(queue.get());
    }
    // Spreads the load so that the receiving socket's buffer can keep up, while still running
    // faster than the 33 ms of real time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(fd);
  EXPECT_GT(fragmented, 0) << "the stream never needed fragmentation";
  // The listing is read after ffmpeg has exited, since before that it may be incomplete.
  ASSERT_TRUE(receiver.Wait(std::chrono::seconds(30))) << "ffmpeg did not decode the stream";
  std::ifstream in(received);
  std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> got = Hashes(listing);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kComparedFrames));
  for (int i = 0; i < kComparedFrames; ++i) EXPECT_EQ(got[i], direct[i]) << "frame " << i;
  // A failed ASSERT returns before this line and leaves the files in place.
  system(("rm -rf " + dir).c_str());
}

}  // namespace

TEST(RtpFfmpeg, H264FramesDecodeIdentically) {
  RunRoundTrip({"h264", "libx264", "h264", "H264", false});
}

TEST(RtpFfmpeg, H265FramesDecodeIdentically) {
  RunRoundTrip({"h265", "libx265", "hevc", "H265", true});
}
