#include "rtc/srtp/srtp_session.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/hex.h"

namespace {

using brindle::test::HexToBytes;

// RFC 3711 appendix B.3.
TEST(SrtpKdfTest, DerivesThePublishedSessionKeys) {
  const auto masterKey = HexToBytes("E1F97A0D3E018BE0D64FA32C06DE4139");
  const auto masterSalt = HexToBytes("0EC675AD498AFEEBB6960B3AABE6");
  struct Case {
    std::uint8_t label;
    const char* expected;
  };
  const Case cases[] = {{0, "C61E7A93744F39EE10734AFE3FF7A087"},
                        {1, "CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"},
                        {2, "30CBBC08863D8C85D49DB34A9AE1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::uint8_t> expected = HexToBytes(c.expected);
    std::vector<std::uint8_t> out(expected.size());
    ASSERT_EQ(SrtpKdf(masterKey.data(), masterSalt.data(), c.label, out.data(), out.size()), 0);
    EXPECT_EQ(out, expected);
  }
}

TEST(SrtpGuessRocTest, FollowsAppendixA) {
  struct Case {
    std::uint32_t roc;
    std::uint16_t highest;
    std::uint16_t sequence;
    bool ok;
    std::uint32_t guess;
  };
  const Case cases[] = {
      {0, 65535, 0, true, 1},     {0, 40000, 7000, true, 1},  {0, 40000, 7500, true, 0},
      {1, 5, 65535, true, 0},     {0, 5, 65535, false, 0},    {0xFFFFFFFFu, 65000, 3, false, 0},
      {3, 100, 200, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.roc) + "/" + std::to_string(c.highest) + "/" + std::to_string(c.sequence));
    std::uint32_t guess = 12345;
    EXPECT_EQ(SrtpGuessRoc(c.roc, c.highest, c.sequence, &guess), c.ok);
    if (c.ok) {
      EXPECT_EQ(guess, c.guess);
    }
  }
}

TEST(RtpParseHeaderTest, AcceptsCsrcsAndExtensionsThatFit) {
  std::uint8_t packet[40] = {0x80, 96, 0x12, 0x34, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF};
  std::size_t header = 0;
  std::uint16_t seq = 0;
  std::uint32_t ssrc = 0;
  ASSERT_TRUE(RtpParseHeader(packet, 12, &header, &seq, &ssrc));
  EXPECT_EQ(header, 12u);
  EXPECT_EQ(seq, 0x1234);
  EXPECT_EQ(ssrc, 0xDEADBEEFu);
  packet[0] = 0x92;  // two CSRCs and an extension of one word
  packet[20] = 0xBE;
  packet[21] = 0xDE;
  packet[23] = 1;
  ASSERT_TRUE(RtpParseHeader(packet, 28, &header, &seq, &ssrc));
  EXPECT_EQ(header, 28u);
  EXPECT_FALSE(RtpParseHeader(packet, 27, &header, &seq, &ssrc));
  packet[0] = 0x40;
  EXPECT_FALSE(RtpParseHeader(packet, 28, &header, &seq, &ssrc));
}

class LibSrtp {
 public:
  // Receives what our outbound direction sends (key: our local half) and sends what our
  // inbound direction expects (key: our remote half).
  LibSrtp(const RtcSrtpKeys& keys, bool encryptRtcp = true) {
    srtp_init();
    std::memcpy(receiveKey_, keys.localMasterKeySalt, 30);
    std::memcpy(sendKey_, keys.remoteMasterKeySalt, 30);
    receiver_ = Create(ssrc_any_inbound, receiveKey_, true);
    sender_ = Create(ssrc_any_outbound, sendKey_, encryptRtcp);
  }
  ~LibSrtp() {
    if (receiver_ != nullptr) srtp_dealloc(receiver_);
    if (sender_ != nullptr) srtp_dealloc(sender_);
  }
  srtp_t receiver() { return receiver_; }
  srtp_t sender() { return sender_; }

 private:
  static srtp_t Create(srtp_ssrc_type_t type, std::uint8_t* key, bool encryptRtcp) {
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    if (!encryptRtcp) policy.rtcp.sec_serv = sec_serv_auth;
    policy.ssrc.type = type;
    policy.key = key;
    policy.window_size = 128;
    srtp_t session = nullptr;
    EXPECT_EQ(srtp_create(&session, &policy), srtp_err_status_ok);
    return session;
  }
  std::uint8_t receiveKey_[30];
  std::uint8_t sendKey_[30];
  srtp_t receiver_ = nullptr;
  srtp_t sender_ = nullptr;
};

RtcSrtpKeys TestKeys() {
  RtcSrtpKeys keys{};
  keys.profile = kSrtpProfileAes128CmSha1_80;
  for (int i = 0; i < 30; ++i) {
    keys.localMasterKeySalt[i] = static_cast<std::uint8_t>(0x10 + i * 7);
    keys.remoteMasterKeySalt[i] = static_cast<std::uint8_t>(0xA0 ^ (i * 13));
  }
  keys.localMasterKeySaltLength = 30;
  keys.remoteMasterKeySaltLength = 30;
  return keys;
}

std::vector<std::uint8_t> RtpPacket(std::uint32_t ssrc, std::uint16_t seq, std::size_t payload, std::uint8_t csrcs = 0,
                                    bool extension = false) {
  std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(0x80 | (extension ? 0x10 : 0) | csrcs), 96,
                                 static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq), 0, 1, 2, 3,
                                 static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                                 static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
  for (int i = 0; i < csrcs * 4; ++i) p.push_back(static_cast<std::uint8_t>(i));
  if (extension) {
    const std::uint8_t ext[] = {0xBE, 0xDE, 0x00, 0x01, 0x10, 0xAA, 0x00, 0x00};
    p.insert(p.end(), ext, ext + sizeof(ext));
  }
  for (std::size_t i = 0; i < payload; ++i) p.push_back(static_cast<std::uint8_t>(seq + i * 31));
  return p;
}

class SrtpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = TestKeys();
    session_ = SrtpSessionCreate(&keys_);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override { SrtpSessionFree(session_); }

  // Protects with ours; returns the protected bytes (empty on failure).
  std::vector<std::uint8_t> Protect(const std::vector<std::uint8_t>& plain) {
    std::vector<std::uint8_t> buffer(plain.size() + 64);
    std::memcpy(buffer.data(), plain.data(), plain.size());
    std::size_t length = plain.size();
    if (SrtpProtectRtp(session_, buffer.data(), &length, buffer.size()) != 0) return {};
    EXPECT_EQ(length, plain.size() + 10);
    buffer.resize(length);
    return buffer;
  }
  srtp_err_status_t LibUnprotect(LibSrtp& lib, std::vector<std::uint8_t> packet, std::vector<std::uint8_t>* plain) {
    int length = static_cast<int>(packet.size());
    srtp_err_status_t status = srtp_unprotect(lib.receiver(), packet.data(), &length);
    packet.resize(static_cast<std::size_t>(length));
    *plain = packet;
    return status;
  }

  RtcSrtpKeys keys_;
  SrtpSession* session_ = nullptr;
};

TEST_F(SrtpSessionTest, LibsrtpUnprotectsOurRtp) {
  LibSrtp lib(keys_);
  struct Case {
    std::size_t payload;
    std::uint8_t csrcs;
    bool extension;
  };
  const Case cases[] = {{0, 0, false}, {1, 0, false}, {15, 1, false}, {16, 0, true}, {160, 2, true}, {1188, 0, false}};
  std::uint16_t seq = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.payload) + " bytes, " + std::to_string(c.csrcs) + " CSRCs");
    std::vector<std::uint8_t> plain = RtpPacket(0x11223344, seq++, c.payload, c.csrcs, c.extension);
    std::vector<std::uint8_t> protectedPacket = Protect(plain);
    ASSERT_FALSE(protectedPacket.empty());
    std::vector<std::uint8_t> recovered;
    ASSERT_EQ(LibUnprotect(lib, protectedPacket, &recovered), srtp_err_status_ok);
    EXPECT_EQ(recovered, plain);
  }
}

TEST_F(SrtpSessionTest, SequenceWrapRaisesTheRolloverCounter) {
  LibSrtp lib(keys_);
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint16_t seq = static_cast<std::uint16_t>(65534 + i);  // 65534, 65535, 0, 1
    SCOPED_TRACE(seq);
    std::vector<std::uint8_t> plain = RtpPacket(0xCAFE0001, seq, 100);
    std::vector<std::uint8_t> protectedPacket = Protect(plain);
    ASSERT_FALSE(protectedPacket.empty());
    std::vector<std::uint8_t> recovered;
    ASSERT_EQ(LibUnprotect(lib, protectedPacket, &recovered), srtp_err_status_ok);
    EXPECT_EQ(recovered, plain);
  }
}

TEST_F(SrtpSessionTest, TamperedPacketFailsAuthenticationAtLibsrtp) {
  LibSrtp lib(keys_);
  std::vector<std::uint8_t> protectedPacket = Protect(RtpPacket(0x01020304, 7, 200));
  ASSERT_FALSE(protectedPacket.empty());
  for (std::size_t position : {std::size_t{3}, std::size_t{40}, protectedPacket.size() - 1}) {
    SCOPED_TRACE(position);
    std::vector<std::uint8_t> tampered = protectedPacket;
    tampered[position] ^= 0x01;
    std::vector<std::uint8_t> recovered;
    EXPECT_EQ(LibUnprotect(lib, tampered, &recovered), srtp_err_status_auth_fail);
  }
}

TEST_F(SrtpSessionTest, NeverProtectsTheSameIndexTwice) {
  EXPECT_FALSE(Protect(RtpPacket(5, 100, 20)).empty());
  EXPECT_TRUE(Protect(RtpPacket(5, 100, 20)).empty());
  EXPECT_FALSE(Protect(RtpPacket(5, 164, 20)).empty());
  EXPECT_TRUE(Protect(RtpPacket(5, 100, 20)).empty());   // 64 behind the highest
  EXPECT_FALSE(Protect(RtpPacket(5, 101, 20)).empty());  // 63 behind, not yet sent
  EXPECT_TRUE(Protect(RtpPacket(5, 101, 20)).empty());
}

TEST_F(SrtpSessionTest, SeventeenthOutboundStreamIsRefused) {
  for (std::uint32_t ssrc = 1; ssrc <= 16; ++ssrc) EXPECT_FALSE(Protect(RtpPacket(ssrc, 1, 10)).empty()) << ssrc;
  EXPECT_TRUE(Protect(RtpPacket(17, 1, 10)).empty());
  EXPECT_FALSE(Protect(RtpPacket(3, 2, 10)).empty());
}

TEST_F(SrtpSessionTest, ProtectRefusesBadArguments) {
  std::vector<std::uint8_t> packet = RtpPacket(1, 1, 20);
  std::size_t length = packet.size();
  packet.resize(packet.size() + 9);
  EXPECT_EQ(SrtpProtectRtp(session_, packet.data(), &length, packet.size()), -1);  // no room for the tag
  length = 11;
  packet.resize(64);
  EXPECT_EQ(SrtpProtectRtp(session_, packet.data(), &length, packet.size()), -1);
  EXPECT_EQ(SrtpProtectRtp(nullptr, packet.data(), &length, packet.size()), -1);
  RtcSrtpKeys shortKeys = keys_;
  shortKeys.remoteMasterKeySaltLength = 29;
  EXPECT_EQ(SrtpSessionCreate(&shortKeys), nullptr);
  EXPECT_EQ(SrtpSessionCreate(nullptr), nullptr);
}

std::vector<std::uint8_t> SenderReport(std::uint32_t ssrc, std::size_t length) {
  std::vector<std::uint8_t> p(length, 0x5A);
  p[0] = 0x80;
  p[1] = 200;
  p[2] = 0;
  p[3] = static_cast<std::uint8_t>(length / 4 - 1);
  p[4] = static_cast<std::uint8_t>(ssrc >> 24);
  p[5] = static_cast<std::uint8_t>(ssrc >> 16);
  p[6] = static_cast<std::uint8_t>(ssrc >> 8);
  p[7] = static_cast<std::uint8_t>(ssrc);
  return p;
}

TEST_F(SrtpSessionTest, LibsrtpUnprotectsOurRtcpWithIndexesFromZero) {
  LibSrtp lib(keys_);
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::uint8_t> plain = SenderReport(0x0BADF00D, 28);
    std::vector<std::uint8_t> buffer = plain;
    buffer.resize(plain.size() + 14);
    std::size_t length = plain.size();
    ASSERT_EQ(SrtpProtectRtcp(session_, buffer.data(), &length, buffer.size()), 0);
    ASSERT_EQ(length, plain.size() + 14);
    const std::uint8_t* trailer = buffer.data() + plain.size();
    EXPECT_EQ(trailer[0], 0x80);  // E flag
    EXPECT_EQ(trailer[3], i);
    int libLength = static_cast<int>(length);
    ASSERT_EQ(srtp_unprotect_rtcp(lib.receiver(), buffer.data(), &libLength), srtp_err_status_ok);
    buffer.resize(static_cast<std::size_t>(libLength));
    EXPECT_EQ(buffer, plain);
  }
}

TEST_F(SrtpSessionTest, RtcpProtectLengthLimits) {
  std::vector<std::uint8_t> buffer(200, 0);
  std::vector<std::uint8_t> report = SenderReport(9, 116);
  std::memcpy(buffer.data(), report.data(), report.size());
  std::size_t length = 115;
  EXPECT_EQ(SrtpProtectRtcp(session_, buffer.data(), &length, buffer.size()), -1);
  length = 7;
  EXPECT_EQ(SrtpProtectRtcp(session_, buffer.data(), &length, buffer.size()), -1);
  length = 114;
  EXPECT_EQ(SrtpProtectRtcp(session_, buffer.data(), &length, 127), -1);  // no room for the trailer
  EXPECT_EQ(SrtpProtectRtcp(session_, buffer.data(), &length, 128), 0);
}

class SrtcpInboundTest : public SrtpSessionTest {
 protected:
  // Protects with libsrtp as the browser would.
  std::vector<std::uint8_t> LibProtect(LibSrtp& lib, const std::vector<std::uint8_t>& plain) {
    std::vector<std::uint8_t> buffer(plain.size() + SRTP_MAX_TRAILER_LEN);
    std::memcpy(buffer.data(), plain.data(), plain.size());
    int length = static_cast<int>(plain.size());
    EXPECT_EQ(srtp_protect_rtcp(lib.sender(), buffer.data(), &length), srtp_err_status_ok);
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
  }
  int Unprotect(std::vector<std::uint8_t>* packet) {
    std::size_t length = packet->size();
    int result = SrtpUnprotectRtcp(session_, packet->data(), &length);
    if (result == 0) packet->resize(length);
    return result;
  }
};

TEST_F(SrtcpInboundTest, DecryptsLibsrtpRtcpAndRefusesReplayAndTampering) {
  LibSrtp lib(keys_);
  std::vector<std::uint8_t> plain = SenderReport(0x12345678, 52);
  std::vector<std::uint8_t> first = LibProtect(lib, plain);
  std::vector<std::uint8_t> second = LibProtect(lib, plain);
  std::vector<std::uint8_t> replayed = first;
  std::vector<std::uint8_t> tampered = second;
  tampered[20] ^= 0x80;

  EXPECT_EQ(Unprotect(&tampered), -1);
  ASSERT_EQ(Unprotect(&first), 0);
  EXPECT_EQ(first, plain);
  EXPECT_EQ(Unprotect(&replayed), -1);
  ASSERT_EQ(Unprotect(&second), 0);
  EXPECT_EQ(second, plain);
}

TEST_F(SrtcpInboundTest, AcceptsUnencryptedAndHeaderOnlyPackets) {
  LibSrtp authOnly(keys_, false);
  std::vector<std::uint8_t> plain = SenderReport(0x0A0B0C0D, 28);
  std::vector<std::uint8_t> packet = LibProtect(authOnly, plain);
  EXPECT_EQ(packet[plain.size()] & 0x80, 0);  // E flag clear
  ASSERT_EQ(Unprotect(&packet), 0);
  EXPECT_EQ(packet, plain);

  LibSrtp lib(keys_);
  std::vector<std::uint8_t> headerOnly = SenderReport(0x77, 8);
  std::vector<std::uint8_t> small = LibProtect(lib, headerOnly);
  ASSERT_EQ(small.size(), 22u);
  ASSERT_EQ(Unprotect(&small), 0);
  EXPECT_EQ(small, headerOnly);

  std::vector<std::uint8_t> tooShort(21, 0x80);
  EXPECT_EQ(Unprotect(&tooShort), -1);
}

}  // namespace
