// SRTP on 1,200-byte packets, ours beside libsrtp2 on OpenSSL in one run: protect of RTP (what
// the host sends) and unprotect of SRTCP (what the host receives), and the physical figure of
// the bare primitives. Prints packets per second and the ratio ours / libsrtp2 for each pair; the
// goal is a ratio of at least 1.
// SHA1_Init and its kin are deprecated in OpenSSL 3 but are its allocation-free SHA-1.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "rtc/srtp/srtp_session.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <srtp2/srtp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPacketBytes = 1200;
// Also the number of packets one receiving session takes before it is replaced.
constexpr std::size_t kBatch = 4096;  // fresh indexes per batch: both sides refuse replays

// Each entry is a 16-byte AES key followed by a 14-byte salt, 30 bytes in all. The two directions
// get different keys, so a session using the wrong one fails authentication.
RtcSrtpKeys BenchKeys() {
  RtcSrtpKeys keys{};
  keys.profile = kSrtpProfileAes128CmSha1_80;
  for (int i = 0; i < 30; ++i) {
    keys.localMasterKeySalt[i] = static_cast<std::uint8_t>(i * 11 + 3);
    keys.remoteMasterKeySalt[i] = static_cast<std::uint8_t>(i * 5 + 100);
  }
  keys.localMasterKeySaltLength = 30;
  keys.remoteMasterKeySaltLength = 30;
  return keys;
}

// Makes a libsrtp session for one direction from the same 30 bytes our session gets. The static
// runs srtp_init once, ahead of the first srtp_create. The caller owns the session and releases it
// with srtp_dealloc.
srtp_t LibSession(const std::uint8_t* key, srtp_ssrc_type_t type) {
  static bool initialised = srtp_init() == srtp_err_status_ok;
  (void)initialised;
  srtp_policy_t policy;
  // Clears the fields not set below, among them the next pointer: srtp_create walks that list
  // until it finds null.
  std::memset(&policy, 0, sizeof(policy));
  // The defaults are AES-128 counter mode with an 80-bit HMAC-SHA1 tag, the profile BenchKeys
  // names, so both libraries do the same work.
  srtp_crypto_policy_set_rtp_default(&policy.rtp);
  srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
  policy.ssrc.type = type;
  policy.key = const_cast<std::uint8_t*>(key);
  policy.window_size = 128;
  srtp_t session = nullptr;
  srtp_create(&session, &policy);
  return session;
}

// Writes a whole fresh packet, since protecting encrypts the last one in place. The header is the
// plain 12 bytes: version 2, no extension, no CSRC. The SSRC stays fixed, so all packets belong to
// one stream, and seq wrapping from 65535 to 0 is an ordinary rollover to the next index.
void FillRtp(std::uint8_t* p, std::uint16_t seq) {
  std::memset(p, 0xAB, kPacketBytes);
  p[0] = 0x80;
  p[1] = 96;
  p[2] = static_cast<std::uint8_t>(seq >> 8);
  p[3] = static_cast<std::uint8_t>(seq);
  std::memset(p + 4, 0, 4);
  p[8] = 0x12;
  p[9] = 0x34;
  p[10] = 0x56;
  p[11] = 0x78;
}

void FillRtcp(std::uint8_t* p) {
  std::memset(p, 0x5A, kPacketBytes);
  p[0] = 0x81;
  p[1] = 205;  // transport feedback, as the browser sends it
  // RTCP gives its length in 32-bit words less one: 1200 / 4 - 1 = 299, stored as 0x01 0x2B.
  p[2] = static_cast<std::uint8_t>((kPacketBytes / 4 - 1) >> 8);
  p[3] = static_cast<std::uint8_t>(kPacketBytes / 4 - 1);
  p[4] = 0x0A;
  p[5] = 0x0B;
  p[6] = 0x0C;
  p[7] = 0x0D;
}

void OursProtectRtp(benchmark::State& state) {
  RtcSrtpKeys keys = BenchKeys();
  SrtpSession* session = SrtpSessionCreate(&keys);
  std::uint8_t packet[kPacketBytes + 16];
  std::uint16_t seq = 0;
  for (auto _ : state) {
    // Filling the packet is timed, here as in the libsrtp and primitive benchmarks, so it weighs
    // on all three figures alike.
    FillRtp(packet, seq++);
    // Set anew for each packet, because protecting raises it by the tag.
    std::size_t length = kPacketBytes;
    if (SrtpProtectRtp(session, packet, &length, sizeof(packet)) != 0) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
  SrtpSessionFree(session);
}

void LibsrtpProtectRtp(benchmark::State& state) {
  RtcSrtpKeys keys = BenchKeys();
  srtp_t session = LibSession(keys.localMasterKeySalt, ssrc_any_outbound);
  // srtp_protect is not told the buffer's size and writes its trailer behind the packet, so the
  // room has to be there beforehand.
  std::uint8_t packet[kPacketBytes + SRTP_MAX_TRAILER_LEN];
  std::uint16_t seq = 0;
  for (auto _ : state) {
    FillRtp(packet, seq++);
    int length = static_cast<int>(kPacketBytes);
    if (srtp_protect(session, packet, &length) != srtp_err_status_ok) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
  srtp_dealloc(session);
}

// A batch of SRTCP packets protected by libsrtp as the browser's would be.
std::vector<std::vector<std::uint8_t>> SrtcpBatch(const RtcSrtpKeys& keys) {
  // The browser sends with what is the remote key on our side, so the sender here takes that one.
  srtp_t sender = LibSession(keys.remoteMasterKeySalt, ssrc_any_outbound);
  std::vector<std::vector<std::uint8_t>> batch(kBatch);
  for (auto& packet : batch) {
    packet.resize(kPacketBytes + SRTP_MAX_TRAILER_LEN);
    FillRtcp(packet.data());
    int length = static_cast<int>(kPacketBytes);
    srtp_protect_rtcp(sender, packet.data(), &length);
    // Cut to the real size: 1200 bytes, a 4-byte SRTCP index and a 10-byte tag make 1214. The
    // index is what tells the otherwise equal packets apart.
    packet.resize(static_cast<std::size_t>(length));
  }
  srtp_dealloc(sender);
  return batch;
}

void OursUnprotectRtcp(benchmark::State& state) {
  RtcSrtpKeys keys = BenchKeys();
  const auto batch = SrtcpBatch(keys);
  SrtpSession* session = nullptr;
  std::uint8_t packet[kPacketBytes + 16];
  // Starting at the end of the batch makes the first iteration create the session.
  std::size_t next = kBatch;
  for (auto _ : state) {
    // A session refuses an index it has already seen, so once the batch is used up a new session
    // with no replay history takes it from the start. 10,000 iterations need three sessions. The
    // clock stands still meanwhile, to keep key set-up out of the figure.
    if (next == kBatch) {
      state.PauseTiming();
      SrtpSessionFree(session);
      session = SrtpSessionCreate(&keys);
      next = 0;
      state.ResumeTiming();
    }
    const auto& source = batch[next++];
    // Unprotecting works in place, so a copy goes in and the batch stays intact for the next
    // round.
    std::memcpy(packet, source.data(), source.size());
    std::size_t length = source.size();
    if (SrtpUnprotectRtcp(session, packet, &length) != 0) state.SkipWithError("unprotect failed");
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
  SrtpSessionFree(session);
}

void LibsrtpUnprotectRtcp(benchmark::State& state) {
  RtcSrtpKeys keys = BenchKeys();
  const auto batch = SrtcpBatch(keys);
  srtp_t session = nullptr;
  std::uint8_t packet[kPacketBytes + SRTP_MAX_TRAILER_LEN];
  std::size_t next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      if (session != nullptr) srtp_dealloc(session);
      // The same keys and batch scheme as in our benchmark; the inbound wildcard accepts the
      // sender's SSRC without listing it.
      session = LibSession(keys.remoteMasterKeySalt, ssrc_any_inbound);
      next = 0;
      state.ResumeTiming();
    }
    const auto& source = batch[next++];
    std::memcpy(packet, source.data(), source.size());
    int length = static_cast<int>(source.size());
    if (srtp_unprotect_rtcp(session, packet, &length) != srtp_err_status_ok) state.SkipWithError("unprotect failed");
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
  srtp_dealloc(session);
}

// The physical figure: only the two primitives one protected packet needs, straight on OpenSSL
// (AES-128 counter mode over the 1,188-byte payload, HMAC-SHA1 over 1,204 bytes from key states
// computed once), with nothing around them.
void PhysicalAesCtrAndHmac(benchmark::State& state) {
  const unsigned char key[16] = {1, 2, 3};
  unsigned char iv[16] = {};
  EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(aes, EVP_aes_128_ctr(), nullptr, key, iv);
  unsigned char block[64];
  SHA_CTX inner;
  SHA_CTX outer;
  // The two 64-byte HMAC pads are hashed once, before the loop. Each packet then starts from
  // copies of these states, which saves two SHA-1 blocks per packet.
  std::memset(block, 0x36, sizeof(block));
  SHA1_Init(&inner);
  SHA1_Update(&inner, block, sizeof(block));
  std::memset(block, 0x5c, sizeof(block));
  SHA1_Init(&outer);
  SHA1_Update(&outer, block, sizeof(block));
  std::uint8_t packet[kPacketBytes + 16];
  std::uint16_t seq = 0;
  for (auto _ : state) {
    FillRtp(packet, seq);
    iv[15] = static_cast<unsigned char>(seq++);
    int out = 0;
    // Null for cipher and key keeps the expanded key and only restarts the counter at the new IV.
    EVP_EncryptInit_ex(aes, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(aes, packet + 12, &out, packet + 12, static_cast<int>(kPacketBytes - 12));
    SHA_CTX work = inner;
    unsigned char digest[20];
    SHA1_Update(&work, packet, kPacketBytes + 4);
    SHA1_Final(digest, &work);
    work = outer;
    SHA1_Update(&work, digest, sizeof(digest));
    SHA1_Final(packet + kPacketBytes, &work);
    benchmark::DoNotOptimize(packet);
  }
  state.SetItemsProcessed(state.iterations());
  EVP_CIPHER_CTX_free(aes);
}

BENCHMARK(PhysicalAesCtrAndHmac);
BENCHMARK(OursProtectRtp);
BENCHMARK(LibsrtpProtectRtp);
BENCHMARK(OursUnprotectRtcp);
BENCHMARK(LibsrtpUnprotectRtcp);

// Prints the usual table, then packets per second of each pair and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // items_per_second exists because each benchmark calls SetItemsProcessed. Rates are kept by
  // name, so a later run of the same name replaces the earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  // Runs after the last benchmark, when both halves of a pair are known whatever their order.
  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintPair("protect RTP", "OursProtectRtp", "LibsrtpProtectRtp");
    // The counts are checked first because operator[] would insert a zero for a benchmark that a
    // filter left out. At 2,000,000/s against 1,000,000/s this prints 1/2.00.
    if (rates_.count("PhysicalAesCtrAndHmac") && rates_.count("OursProtectRtp"))
      std::printf("physical figure %.0f/s: ours protects at 1/%.2f of it\n", rates_["PhysicalAesCtrAndHmac"],
                  rates_["PhysicalAesCtrAndHmac"] / rates_["OursProtectRtp"]);
    PrintPair("unprotect SRTCP", "OursUnprotectRtcp", "LibsrtpUnprotectRtcp");
  }

 private:
  // Prints nothing unless both rates are there. A ratio above 1 means ours is faster: 1,200,000/s
  // against 1,000,000/s gives 1.20.
  void PrintPair(const char* what, const std::string& ours, const std::string& theirs) {
    if (rates_.count(ours) == 0 || rates_.count(theirs) == 0) return;
    std::printf("%s, 1200-byte packets: ours %.0f/s, libsrtp2 %.0f/s, ratio %.2f\n", what, rates_[ours], rates_[theirs],
                rates_[ours] / rates_[theirs]);
  }
  std::map<std::string, double> rates_;
};

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the reporter can be passed in. Initialize comes
// first, as it reads the command-line flags the run depends on.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
