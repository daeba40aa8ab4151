/*
 * Checks the STUN parser and builders against the RFC 5769 samples and against messages assembled
 * with StunBuilder, most of them breaking a single rule. Inbound messages mostly go through
 * Handle, which calls StunHandleMessage with fixed credentials. A positive result is the length of
 * the response written, 0 means handled with nothing to send, and a negative code names the kind
 * of failure. Responses additionally need a ring of pending checks, filled by Pending, that holds
 * their transaction ID and peer.
 */
#include "rtc/ice/stun_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/rtc/ice/stun_test_support.h"

namespace {

using namespace brindle::stun_test;

// RFC 5769 section 2: the three short-term-credential samples and their password.
const std::vector<std::uint8_t> kSampleRequest = Hex(
    "00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74"
    "00 24 00 04 6e 00 01 ff 80 29 00 08 93 2f f9 b1 51 26 3b 36"
    "00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20"
    "00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2"
    "80 28 00 04 e5 7a 3b cf");
// The mapped address is XORed with the cookie 21 12 a4 42: port a1 47 becomes 80 55, which is
// 32853, and e1 12 a6 43 becomes c0 00 02 01, which is 192.0.2.1.
const std::vector<std::uint8_t> kSampleIpv4Response = Hex(
    "01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 08 00 01 a1 47 e1 12 a6 43"
    "00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
    "80 28 00 04 c0 7d 4c 96");
// For IPv6 the XOR runs over the cookie and then the transaction ID: 01 13 a9 fa becomes 20 01 0d
// b8, and the other 12 bytes are combined with the ID.
const std::vector<std::uint8_t> kSampleIpv6Response = Hex(
    "01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
    "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
    "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9"
    "00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41"
    "80 28 00 04 c8 fb 0b 4c");
constexpr char kSamplePassword[] = "VOgYmcXo6WrTqBz/QlBxDz";
// The same ID stands at bytes 8 to 19 of all three samples.
const std::uint8_t kSampleTxid[12] = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};

// Our side of the RFC sample: the sample's USERNAME "evtj:h6vY" names us "evtj".
constexpr char kLocalUfrag[] = "evtj";
constexpr char kRemoteUfrag[] = "h6vY";
constexpr char kRemotePassword[] = "remote-password-0123456789";

// `response` stays empty unless `result` is positive.
struct Handled {
  int result;
  StunMessageInfo info;
  std::vector<std::uint8_t> response;
};

// Requests are verified with the local password and responses with the remote one. Both default to
// the sample password so that either kind of sample passes, and a test overrides `remotePwd` to
// make only responses fail.
Handled Handle(const std::vector<std::uint8_t>& message, const Address& source,
               const std::vector<IcePendingCheck>& ring = {}, const char* remotePwd = kSamplePassword) {
  Handled h{};
  std::uint8_t response[kStunMaxSuccessBytes];
  h.result = StunHandleMessage(message.data(), message.size(), source.get(), source.length, kLocalUfrag,
                               kSamplePassword, kRemoteUfrag, remotePwd, ring.data(), static_cast<int>(ring.size()),
                               response, sizeof(response), &h.info);
  if (h.result > 0) h.response.assign(response, response + h.result);
  return h;
}

// Builds a ring slot as if a check with this ID had gone to `peer`. The address copy is bounded by
// the slot's own field.
IcePendingCheck Pending(const std::uint8_t* txid, const Address& peer) {
  IcePendingCheck check{};
  std::memcpy(check.transactionId, txid, 12);
  std::memcpy(&check.peer, &peer.storage, sizeof(check.peer));
  check.sendTimeUs = 1000;
  return check;
}

TEST(StunMessage, Crc32IsTheIsoHdlcCrc) {
  const std::string check = "123456789";
  // 0xCBF43926 is the published check value of this CRC for the digits 1 to 9. STUN's FINGERPRINT
  // is computed from the same CRC.
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  // With no input, the all-ones start value and the final inversion cancel out to 0.
  EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(""), 0), 0u);
}

TEST(StunMessage, AcceptsTheRfc5769SampleRequest) {
  const Address source = Ipv4("192.0.2.1", 32853);
  const Handled h = Handle(kSampleRequest, source);
  // 20 header, 12 mapped address, 24 integrity and 8 fingerprint make 64 bytes.
  ASSERT_EQ(h.result, 64);
  EXPECT_EQ(h.info.isRequest, 1);
  EXPECT_EQ(h.info.useCandidate, 0);
  // -1 means no ring slot was involved, as with any request.
  EXPECT_EQ(h.info.pendingIndex, -1);
  // The response to it carries the same address as the RFC's sample response.
  const std::vector<std::uint8_t> xorMapped(kSampleIpv4Response.begin() + 36, kSampleIpv4Response.begin() + 48);
  // Our response puts the mapped address right after the header, at 20. The sample has a 16-byte
  // SOFTWARE attribute in front of it, hence 36 there.
  EXPECT_EQ(std::vector<std::uint8_t>(h.response.begin() + 20, h.response.begin() + 32), xorMapped);
  // The response has to echo the request's ID, or the sender could not match it to its check.
  EXPECT_EQ(std::memcmp(h.response.data() + 8, kSampleTxid, 12), 0);
}

TEST(StunMessage, AcceptsTheRfc5769SampleResponses) {
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* message;
    Address peer;
    // Where the mapped address attribute starts in the sample and how long it is with its 4-byte
    // header: 12 bytes for IPv4, 24 for IPv6.
    int xorOffset;
    int xorLength;
  };
  const Case cases[] = {
      {"IPv4", &kSampleIpv4Response, Ipv4("192.0.2.1", 32853), 36, 12},
      {"IPv6", &kSampleIpv6Response, Ipv6("2001:db8:1234:5678:11:2233:4455:6677", 32853), 36, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first slot has the right peer but another ID, so index 1 is reported only if the ID is
    // compared too.
    const std::vector<IcePendingCheck> ring = {Pending(Hex("01 02 03 04 05 06 07 08 09 0a 0b 0c").data(), c.peer),
                                               Pending(kSampleTxid, c.peer)};
    const Handled h = Handle(*c.message, c.peer, ring);
    EXPECT_EQ(h.result, 0);
    EXPECT_EQ(h.info.isSuccess, 1);
    EXPECT_EQ(h.info.pendingIndex, 1);
    // Our own success response for the same transaction and peer encodes the address alike.
    std::uint8_t built[kStunMaxSuccessBytes];
    const int length = StunBuildBindingSuccess(kSampleTxid, c.peer.get(), c.peer.length, kSamplePassword, 0, built,
                                               sizeof(built));
    ASSERT_GT(length, 0);
    // Only this attribute can be compared: the sample's SOFTWARE attribute changes the length and
    // thereby the integrity and fingerprint.
    EXPECT_EQ(std::vector<std::uint8_t>(built + 20, built + 20 + c.xorLength),
              std::vector<std::uint8_t>(c.message->begin() + c.xorOffset, c.message->begin() + c.xorOffset + c.xorLength));
  }
}

TEST(StunMessage, ChecksTheRfc5769IntegrityAndFingerprint) {
  // MESSAGE-INTEGRITY at 76, FINGERPRINT at 100 in the sample request.
  EXPECT_TRUE(StunCheckIntegritySha1(kSampleRequest.data(), 76, kSamplePassword));
  // Differs from the sample password only in the case of the last letter.
  EXPECT_FALSE(StunCheckIntegritySha1(kSampleRequest.data(), 76, "VOkJxbRl1RmTxUk/WvJxBT"));
  EXPECT_TRUE(StunCheckFingerprint(kSampleRequest.data(), 100));
  std::vector<std::uint8_t> flipped = kSampleRequest;
  // Byte 30 lies inside the SOFTWARE text (24 to 39), which both the integrity and the fingerprint
  // cover, so both must fail.
  flipped[30] ^= 0x01;
  EXPECT_FALSE(StunCheckFingerprint(flipped.data(), 100));
  EXPECT_FALSE(StunCheckIntegritySha1(flipped.data(), 76, kSamplePassword));
}

TEST(StunMessage, BuildsTheHostsRequestByTheTable) {
  const std::uint8_t txid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::uint8_t out[kStunMaxRequestBytes];
  // The fixed part is 76 bytes: header 20, USERNAME header 4, PRIORITY 8, the 0x8029 attribute 12,
  // integrity 24 and fingerprint 8. The padded username comes on top.
  const int length = StunBuildBindingRequest("browserUfrag", "hostUfrg", "browser-password-1234567", 0x0102030405060708ull,
                                             txid, out, sizeof(out));
  // "browserUfrag:hostUfrg" is 21 bytes, padded to 24.
  ASSERT_EQ(length, 76 + 24);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x01);
  // The length field leaves out the 20-byte header.
  EXPECT_EQ((out[2] << 8) | out[3], length - 20);
  // The username starts at 24, after its attribute header. Comparing 24 bytes also proves that the
  // padding is zero.
  EXPECT_EQ(std::memcmp(out + 24, "browserUfrag:hostUfrg\0\0\0", 24), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(out + 48, out + 56), Hex("00 24 00 04 6e 00 01 ff"));
  EXPECT_EQ(std::vector<std::uint8_t>(out + 56, out + 68), Hex("80 29 00 08 01 02 03 04 05 06 07 08"));
  EXPECT_EQ(std::vector<std::uint8_t>(out + 68, out + 72), Hex("00 08 00 14"));
  EXPECT_EQ(std::vector<std::uint8_t>(out + 92, out + 96), Hex("80 28 00 04"));

  // The browser, checking it with its own credentials, accepts it.
  std::uint8_t response[kStunMaxSuccessBytes];
  StunMessageInfo info{};
  const Address host = Ipv4("100.64.0.7", 50000);
  // The roles are turned round: the browser's name and password are now the local ones. A request
  // needs no ring, so null with a count of 0 will do.
  EXPECT_EQ(StunHandleMessage(out, length, host.get(), host.length, "browserUfrag", "browser-password-1234567",
                              "hostUfrg", "host-password-0123456789", nullptr, 0, response, sizeof(response), &info),
            64);
  EXPECT_EQ(info.isRequest, 1);

  // The USERNAME must stay below 520 bytes and the request within 640.
  const std::string longUfrag(511, 'u');  // 511 + ":" + 8 = 520 bytes.
  EXPECT_EQ(StunBuildBindingRequest(longUfrag.c_str(), "hostUfrg", "pw", 1, txid, out, sizeof(out)), -1);
  // One character fewer gives 510 + 1 + 8 = 519 bytes, the longest username allowed, padded to
  // 520. The request is then 596 bytes.
  EXPECT_EQ(StunBuildBindingRequest(longUfrag.c_str() + 1, "hostUfrg", "pw", 1, txid, out, sizeof(out)), 76 + 520);
  const std::string fits(256, 'u');
  // 256 + 1 + 8 = 265 bytes, padded to 268, make a request of 344. It fits the full buffer, while
  // the next line offers only 100 bytes and must get -1.
  EXPECT_GT(StunBuildBindingRequest(fits.c_str(), "hostUfrg", "pw", 1, txid, out, sizeof(out)), 0);
  EXPECT_EQ(StunBuildBindingRequest(fits.c_str(), "hostUfrg", "pw", 1, txid, out, 100), -1);
  EXPECT_EQ(StunBuildBindingRequest(nullptr, "hostUfrg", "pw", 1, txid, out, sizeof(out)), -1);
}

TEST(StunMessage, SuccessResponsesHaveTheTableLengths) {
  struct Case {
    const char* name;
    Address peer;
    int sha256;
    int length;
    int family;
  };
  // IPv6 adds 12 bytes of address, and SHA-256 adds 12 because its digest is 32 bytes instead of
  // 20: 64, 76, 76 and 88. A mapped IPv4 peer must be encoded as IPv4, since that is the address
  // it really has.
  const Case cases[] = {
      {"IPv4 SHA-1", Ipv4("192.0.2.1", 4000), 0, 64, 1},
      {"IPv6 SHA-1", Ipv6("fd7a:115c:a1e0::1", 4000), 0, 76, 2},
      {"IPv4 SHA-256", Ipv4("192.0.2.1", 4000), 1, 76, 1},
      {"IPv6 SHA-256", Ipv6("fd7a:115c:a1e0::1", 4000), 1, 88, 2},
      {"mapped IPv4 is IPv4", Ipv6("::ffff:192.0.2.1", 4000), 0, 64, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t out[kStunMaxSuccessBytes];
    const int length = StunBuildBindingSuccess(kSampleTxid, c.peer.get(), c.peer.length, "pw", c.sha256, out, sizeof(out));
    ASSERT_EQ(length, c.length);
    // The family byte follows the header (20), the attribute header (4) and one reserved byte.
    EXPECT_EQ(out[25], c.family);
    EXPECT_EQ(((out[2] << 8) | out[3]) + 20, length);
    // The integrity attribute comes straight after the mapped address: 20 + 12 = 32 for IPv4, 20 +
    // 24 = 44 for IPv6.
    const int integrityAt = c.family == 1 ? 32 : 44;
    EXPECT_EQ((out[integrityAt] << 8) | out[integrityAt + 1], c.sha256 ? 0x001C : 0x0008);
    EXPECT_TRUE(c.sha256 ? StunCheckIntegritySha256(out, integrityAt, "pw") : StunCheckIntegritySha1(out, integrityAt, "pw"));
    // The fingerprint attribute is the last 8 bytes, and the check takes the offset where it
    // starts.
    EXPECT_TRUE(StunCheckFingerprint(out, length - 8));
    // A buffer one byte too small is refused, not filled in part.
    EXPECT_EQ(StunBuildBindingSuccess(kSampleTxid, c.peer.get(), c.peer.length, "pw", c.sha256, out, length - 1), -1);
  }
}

TEST(StunMessage, ResponseMirrorsTheRequestsIntegrityKind) {
  const Address source = Ipv4("192.0.2.1", 32853);
  for (const bool sha256 : {false, true}) {
    SCOPED_TRACE(sha256 ? "SHA-256" : "SHA-1");
    StunBuilder request(kStunBindingRequest, kSampleTxid);
    request.Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword, sha256).Fingerprint();
    const Handled h = Handle(request.bytes(), source);
    ASSERT_EQ(h.result, sha256 ? 76 : 64);
    // The source is IPv4, so the integrity attribute is at 32, with its type first and then its
    // value length.
    EXPECT_EQ((h.response[32] << 8) | h.response[33], sha256 ? 0x001C : 0x0008);
    EXPECT_EQ((h.response[34] << 8) | h.response[35], sha256 ? 32 : 20);
  }
  // Both kinds (SHA-1 first, as RFC 8489 section 14.6 orders them): the response uses SHA-256.
  StunBuilder both(kStunBindingRequest, kSampleTxid);
  both.Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).Integrity(kSamplePassword, true).Fingerprint();
  EXPECT_EQ(Handle(both.bytes(), source).result, 76);
}

// Result codes of requests that break one rule each.
TEST(StunMessage, RequestResultCodes) {
  const Address source = Ipv4("192.0.2.1", 32853);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> message;
    int result;
  };
  // Each call returns a fresh builder, so no case inherits attributes from another.
  auto base = [] { return StunBuilder(kStunBindingRequest, kSampleTxid); };
  std::vector<Case> cases;
  // The codes sort the failures: -1 for a malformed message, -2 for a username that is not ours,
  // -3 for missing or bad integrity or no usable username, -4 for a bad or misplaced fingerprint.
  cases.push_back({"valid", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).Fingerprint().bytes(), 64});
  cases.push_back({"no fingerprint", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).bytes(), 64});
  cases.push_back({"reversed username", base().Text(kStunAttrUsername, "h6vY:evtj").Integrity(kSamplePassword).bytes(), -2});
  // The username has to match in full, so a shortened one fails like a reversed one.
  cases.push_back({"username prefix", base().Text(kStunAttrUsername, "evtj:h6v").Integrity(kSamplePassword).bytes(), -2});
  // 520 bytes is the first length over the limit, so this counts as malformed and not as a
  // mismatch.
  cases.push_back({"username of 520", base().Text(kStunAttrUsername, std::string(520, 'x')).Integrity(kSamplePassword).bytes(), -1});
  cases.push_back({"no username", base().Integrity(kSamplePassword).Fingerprint().bytes(), -3});
  // What follows the integrity attribute is not covered by it, so this username counts as absent.
  cases.push_back({"username after integrity", base().Integrity(kSamplePassword).Text(kStunAttrUsername, "evtj:h6vY").bytes(), -3});
  cases.push_back({"no integrity", base().Text(kStunAttrUsername, "evtj:h6vY").bytes(), -3});
  // Unlike the case above, the fingerprint arrives with no integrity before it, and that yields -4
  // instead of -3.
  cases.push_back({"no integrity, fingerprint", base().Text(kStunAttrUsername, "evtj:h6vY").Fingerprint().bytes(), -4});
  cases.push_back({"wrong integrity", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword, false, true).bytes(), -3});
  cases.push_back({"integrity with another password", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity("other").bytes(), -3});
  cases.push_back({"two SHA-1 integrities", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).Integrity(kSamplePassword).bytes(), -3});
  // The reverse of the allowed order: SHA-1 may come before SHA-256 but not after it.
  cases.push_back({"SHA-1 after SHA-256", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword, true).Integrity(kSamplePassword).bytes(), -3});
  cases.push_back({"two SHA-256 integrities", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword, true).Integrity(kSamplePassword, true).bytes(), -3});
  // 16 bytes where a SHA-1 digest has 20.
  cases.push_back({"short integrity", base().Text(kStunAttrUsername, "evtj:h6vY").Attribute(kStunAttrMessageIntegrity, std::vector<std::uint8_t>(16)).bytes(), -3});
  cases.push_back({"wrong fingerprint", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).Fingerprint(true).bytes(), -4});
  cases.push_back({"attribute after fingerprint", base().Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).Fingerprint().Text(0x8022, "x").bytes(), -4});
  // Unknown attributes may stand before and after the integrity. The 2-byte value "xy" also makes
  // the parser step over padding.
  cases.push_back({"unknown attributes are skipped", base().Text(0x8022, "software").Text(kStunAttrUsername, "evtj:h6vY").Text(0xC057, "xy").Integrity(kSamplePassword).Text(0x8022, "late").Fingerprint().bytes(), 64});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handled h = Handle(c.message, source);
    EXPECT_EQ(h.result, c.result);
    // A rejected request must not be flagged as one, or a caller reading only `info` would act on
    // it.
    EXPECT_EQ(h.info.isRequest, c.result > 0 ? 1 : 0);
  }
}

TEST(StunMessage, UseCandidateCountsOnlyBeforeIntegrity) {
  const Address source = Ipv4("192.0.2.1", 32853);
  StunBuilder before(kStunBindingRequest, kSampleTxid);
  before.Text(kStunAttrUsername, "evtj:h6vY").Attribute(kStunAttrUseCandidate, {}).Integrity(kSamplePassword).Fingerprint();
  EXPECT_EQ(Handle(before.bytes(), source).info.useCandidate, 1);
  StunBuilder after(kStunBindingRequest, kSampleTxid);
  // Anyone could append an attribute here without knowing the password, so the request stays valid
  // but does not nominate.
  after.Text(kStunAttrUsername, "evtj:h6vY").Integrity(kSamplePassword).Attribute(kStunAttrUseCandidate, {});
  const Handled h = Handle(after.bytes(), source);
  EXPECT_EQ(h.result, 64);
  EXPECT_EQ(h.info.useCandidate, 0);
}

TEST(StunMessage, MalformedMessages) {
  const Address source = Ipv4("192.0.2.1", 32853);
  std::vector<std::vector<std::uint8_t>> cases;
  cases.push_back(std::vector<std::uint8_t>(kSampleRequest.begin(), kSampleRequest.begin() + 19));  // Short header.
  std::vector<std::uint8_t> cookie = kSampleRequest;
  // The magic cookie starts with 0x21.
  cookie[4] = 0x22;
  cases.push_back(cookie);
  std::vector<std::uint8_t> oddLength = kSampleRequest;
  // 0x57 is 87, and a STUN length must be a multiple of 4.
  oddLength[3] = 0x57;
  cases.push_back(oddLength);
  std::vector<std::uint8_t> pastEnd = kSampleRequest;
  // 0x5C is 92, a multiple of 4 but four more than the 88 bytes that follow the header, so only
  // the bounds check can catch it.
  pastEnd[3] = 0x5C;
  cases.push_back(pastEnd);
  std::vector<std::uint8_t> overrun = kSampleRequest;
  // 96 bytes from offset 24 would end at 120, past the message's 108, although the header's own
  // length is still right.
  overrun[22] = 0x00;  // SOFTWARE claims 0x60 bytes.
  overrun[23] = 0x60;
  cases.push_back(overrun);
  std::vector<std::uint8_t> noCredentials = kSampleRequest;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Handle(cases[i], source).result, -1);
  }
  // Bytes beyond the message length are ignored.
  std::vector<std::uint8_t> trailing = kSampleRequest;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(Handle(trailing, source).result, 64);
  // Other message types are left alone.
  std::vector<std::uint8_t> indication = kSampleRequest;
  // The changed type byte also breaks the integrity, yet the result is 0 and not -3: the type is
  // looked at first.
  indication[1] = 0x11;  // Binding indication.
  EXPECT_EQ(Handle(indication, source).result, 0);
  // A request needs all three local credentials.
  StunMessageInfo info{};
  EXPECT_EQ(StunHandleMessage(kSampleRequest.data(), kSampleRequest.size(), source.get(), source.length, kLocalUfrag,
                              nullptr, kRemoteUfrag, nullptr, nullptr, 0, nullptr, 0, &info),
            -1);
  // Without a response buffer a valid request is only reported.
  EXPECT_EQ(StunHandleMessage(kSampleRequest.data(), kSampleRequest.size(), source.get(), source.length, kLocalUfrag,
                              kSamplePassword, kRemoteUfrag, nullptr, nullptr, 0, nullptr, 0, &info),
            0);
  // The remote password was null as well, which shows that a request does not need it.
  EXPECT_EQ(info.isRequest, 1);
}

TEST(StunMessage, ResponsesMustMatchAPendingCheck) {
  const Address peer = Ipv4("192.0.2.1", 32853);
  const std::vector<IcePendingCheck> ring = {Pending(kSampleTxid, peer)};
  // In turn: nothing pending, another port, another address, and no remote password to verify
  // with. All count as unmatched.
  EXPECT_EQ(Handle(kSampleIpv4Response, peer, {}).result, -5);
  EXPECT_EQ(Handle(kSampleIpv4Response, Ipv4("192.0.2.1", 32854), ring).result, -5);
  EXPECT_EQ(Handle(kSampleIpv4Response, Ipv4("192.0.2.2", 32853), ring).result, -5);
  EXPECT_EQ(Handle(kSampleIpv4Response, peer, ring, nullptr).result, -5);
  // ID and peer match here, so the message gets as far as the integrity check and fails there
  // instead.
  EXPECT_EQ(Handle(kSampleIpv4Response, peer, ring, "wrong").result, -3);
  // The same peer seen as an IPv4-mapped address on the dual-stack socket.
  EXPECT_EQ(Handle(kSampleIpv4Response, Ipv6("::ffff:192.0.2.1", 32853), ring).result, 0);
  // A cleared slot matches nothing.
  std::vector<IcePendingCheck> cleared = ring;
  std::memset(cleared[0].transactionId, 0, 12);
  EXPECT_EQ(Handle(kSampleIpv4Response, peer, cleared).result, -5);
}

TEST(StunMessage, ErrorResponseCodes) {
  const Address peer = Ipv4("192.0.2.1", 32853);
  const std::vector<IcePendingCheck> ring = {Pending(kSampleTxid, peer)};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> value;
    bool afterIntegrity;
    int result;
    int code;
  };
  // The code is class * 100 + number, taken from the third and fourth bytes. The class must be 3
  // to 6 and the number at most 99. Only the low three bits of the third byte count: 0xFC gives 4,
  // so with number 1 the result is 401.
  const Case cases[] = {
      {"403", ErrorCodeValue(403), false, 0, 403},
      {"487", ErrorCodeValue(487), false, 0, 487},
      {"300", ErrorCodeValue(300), false, 0, 300},
      {"699", ErrorCodeValue(699), false, 0, 699},
      {"class 2", ErrorCodeValue(299), false, -1, 0},
      {"class 7", {0, 0, 7, 0}, false, -1, 0},
      {"number 100", {0, 0, 4, 100}, false, -1, 0},
      {"too short", {0, 0, 4}, false, -1, 0},
      {"reason phrase", {0, 0, 4, 3, 'O', 'o', 'p', 's'}, false, 0, 403},
      {"class bits only", {0xFF, 0xFF, 0xFC, 1}, false, 0, 401},
      {"code after integrity", ErrorCodeValue(403), true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StunBuilder error(kStunBindingError, kSampleTxid);
    if (c.afterIntegrity) {
      // An ERROR-CODE behind the integrity is not authenticated. It is treated as missing, which
      // makes the error response malformed.
      error.Integrity(kSamplePassword).Attribute(kStunAttrErrorCode, c.value);
    } else {
      error.Attribute(kStunAttrErrorCode, c.value).Integrity(kSamplePassword).Fingerprint();
    }
    const Handled h = Handle(error.bytes(), peer, ring);
    EXPECT_EQ(h.result, c.result);
    // The code stays 0 when the message is rejected, so a value out of range never reaches the
    // caller.
    EXPECT_EQ(h.info.errorCode, c.code);
    EXPECT_EQ(h.info.isSuccess, 0);
  }
  // An ERROR-CODE in a success response is not read.
  StunBuilder success(kStunBindingSuccess, kSampleTxid);
  success.Attribute(kStunAttrErrorCode, ErrorCodeValue(403)).Integrity(kSamplePassword);
  const Handled h = Handle(success.bytes(), peer, ring);
  EXPECT_EQ(h.result, 0);
  EXPECT_EQ(h.info.isSuccess, 1);
  EXPECT_EQ(h.info.errorCode, 0);
}

TEST(StunMessage, SmallHelpers) {
  std::uint8_t out[8];
  WriteBe64(out, 0x0102030405060708ull);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), Hex("0102030405060708"));
  const std::uint8_t zero[12] = {};
  EXPECT_TRUE(StunTxidIsZero(zero));
  EXPECT_FALSE(StunTxidIsZero(kSampleTxid));
  EXPECT_TRUE(ConstTimeEqual(kSampleTxid, kSampleTxid, 12));
  EXPECT_FALSE(ConstTimeEqual(kSampleTxid, zero, 12));
  // With a length of 0 no byte is compared, so even differing buffers count as equal.
  EXPECT_TRUE(ConstTimeEqual(kSampleTxid, zero, 0));
}

}  // namespace
