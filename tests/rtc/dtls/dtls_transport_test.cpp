/*
 * Runs the server side of the DTLS transport against a real OpenSSL client, then checks handshake,
 * keys, application data, closing and loss. The fixture joins the two: the context sends through
 * the client's Transmit callback, and Pump feeds the client's datagrams back in until a test's
 * condition holds. Those conditions look at the result of each step: 1 for a finished handshake, 2
 * for application input waiting to be read, 0 for nothing to report, negative for failure.
 * DtlsSetup has to come before any input, and writing needs a finished handshake.
 */
#include "rtc/dtls/dtls_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/rtc/openssl_dtls_client.h"
#include "tests/support/hex.h"

namespace {

using brindle::test::BytesToHex;

constexpr int kHandshakeTimeoutMs = 10000;

std::string Lower(std::string text) {
  // The cast to unsigned char matters because tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// OpenSSL's exported 60 bytes as we must have split them (RFC 5764 section 4.2).
std::string ExpectedKeyingMaterial(const RtcSrtpKeys& keys) {
  // We are the DTLS server, so our local half is the server's. Each half stores a 16-byte key
  // followed by a 14-byte salt, while the exporter gives both keys first and then both salts: 16 +
  // 16 + 14 + 14 = 60 bytes.
  const std::uint8_t* server = keys.localMasterKeySalt;
  const std::uint8_t* client = keys.remoteMasterKeySalt;
  return BytesToHex(client, 16) + BytesToHex(server, 16) + BytesToHex(client + 16, 14) + BytesToHex(server + 16, 14);
}

std::string ExportedByOpenssl(const std::string& output) {
  std::size_t at = output.find("Keying material: ");
  if (at == std::string::npos) return {};
  at += std::strlen("Keying material: ");
  std::size_t end = output.find_first_of("\r\n", at);
  // If no line end follows, end is npos and substr takes the rest of the text.
  std::string hex = output.substr(at, end - at);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
  return hex;
}

class DtlsHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = DtlsContextCreate();
    ASSERT_NE(context_, nullptr);
  }
  // Frees the context while client_, whose address it holds as callback argument, still exists;
  // members are destroyed only after TearDown.
  void TearDown() override { DtlsContextFree(context_); }

  void SetUpServer(const std::string& expectedFingerprint) {
    ASSERT_EQ(DtlsSetup(context_, 1, expectedFingerprint.c_str(), OpensslDtlsClient::Transmit, &client_), 0);
  }
  // Runs the handshake to its end: the last result (1 on success).
  int Handshake(const OpensslDtlsClient::Deliver& deliver = {}) {
    // -100 marks a client that did not start, apart from the transport's own codes that the tests
    // expect, such as -1, -4 and -10.
    if (!client_.Start()) return -100;
    return client_.Pump(context_, kHandshakeTimeoutMs, [](int r) { return r == 1 || r < 0; }, deliver);
  }
  // Reads application records until `wanted` appears in them.
  std::string ReadUntil(const std::string& wanted) {
    std::string received;
    client_.Pump(context_, kHandshakeTimeoutMs, [&](int r) {
      // Only result 2 means there is something to read. Other results keep the pump going unless
      // they are negative, which ends the wait early.
      if (r != 2) return r < 0;
      std::uint8_t buffer[kDtlsReadBufferBytes];
      int n;
      while ((n = DtlsRead(context_, buffer, sizeof(buffer))) > 0) received.append(reinterpret_cast<char*>(buffer), n);
      // Searches all the text gathered so far, since the wanted words may be spread over several
      // records.
      return received.find(wanted) != std::string::npos;
    });
    // On a timeout or failure this is whatever had arrived, so the caller has to check it for the
    // wanted text.
    return received;
  }
  bool WaitForOutput(const std::string& wanted) {
    // Up to 200 rounds of 25 ms, about 5 seconds. Pumping between looks keeps the context served
    // while the client's output catches up.
    for (int i = 0; i < 200; ++i) {
      if (client_.OutputSoFar().find(wanted) != std::string::npos) return true;
      client_.Pump(context_, 25, {});
    }
    return false;
  }

  DtlsContext* context_ = nullptr;
  OpensslDtlsClient client_;
};

TEST_F(DtlsHandshakeTest, CompletesWithOpensslAndExportsItsKeyingMaterial) {
  // The offer's fingerprint may come in lower case.
  SetUpServer(Lower(client_.fingerprint()));
  ASSERT_EQ(Handshake(), 1) << client_.OutputSoFar();
  EXPECT_EQ(client_.keys.profile, kSrtpProfileAes128CmSha1_80);
  // 30 bytes are a 16-byte AES-128 key and a 14-byte salt.
  EXPECT_EQ(client_.keys.localMasterKeySaltLength, 30);
  EXPECT_EQ(client_.keys.remoteMasterKeySaltLength, 30);
  ASSERT_TRUE(WaitForOutput("Keying material: "));
  std::string output = client_.OutputSoFar();
  EXPECT_NE(output.find("SRTP Extension negotiated, profile=SRTP_AES128_CM_SHA1_80"), std::string::npos) << output;
  EXPECT_NE(output.find("ECDHE-ECDSA-AES128-GCM-SHA256"), std::string::npos) << output;
  EXPECT_EQ(ExportedByOpenssl(output), ExpectedKeyingMaterial(client_.keys));

  client_.SendLine("ping from openssl");
  EXPECT_NE(ReadUntil("ping from openssl").find("ping from openssl"), std::string::npos);
  const std::string reply = "pong from brindle\n";
  EXPECT_EQ(DtlsWrite(context_, reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()),
            static_cast<int>(reply.size()));
  EXPECT_TRUE(WaitForOutput("pong from brindle"));

  // close_notify ends the record layer once; afterwards the context is not usable.
  client_.CloseInput();
  int closeResult = 0;
  // The peer's close arrives as queued input, result 2, and only the read that reaches it returns
  // the -10. ReadUntil would lose that code, so the read is done here.
  client_.Pump(context_, kHandshakeTimeoutMs, [&](int r) {
    if (r != 2) return false;
    std::uint8_t buffer[kDtlsReadBufferBytes];
    closeResult = DtlsRead(context_, buffer, sizeof(buffer));
    return closeResult < 0;
  });
  EXPECT_EQ(closeResult, -10);
  std::uint8_t buffer[kDtlsReadBufferBytes];
  EXPECT_EQ(DtlsRead(context_, buffer, sizeof(buffer)), -1);
  EXPECT_EQ(DtlsWrite(context_, buffer, 10), -1);
}

TEST_F(DtlsHandshakeTest, WriteLimitsAndABlockedWrite) {
  SetUpServer(client_.fingerprint());
  // Before the handshake there is no cipher to work out an overhead from, and the limit is 0.
  EXPECT_EQ(DtlsMaxWritePayload(context_), 0u);
  ASSERT_EQ(Handshake(), 1) << client_.OutputSoFar();
  // MTU 1,200 less the record header (13), explicit nonce (8) and GCM tag (16).
  EXPECT_EQ(DtlsMaxWritePayload(context_), 1163u);
  std::vector<std::uint8_t> packet(1501, 'x');
  EXPECT_EQ(DtlsWrite(context_, packet.data(), 1501), -1);
  EXPECT_EQ(DtlsWrite(context_, packet.data(), 1164), -1);
  EXPECT_EQ(DtlsWrite(context_, packet.data(), 0), -1);
  // Index 1162 is the last of the 1,163 bytes sent; the newline ends the line in the client's
  // output.
  packet[1162] = '\n';
  EXPECT_EQ(DtlsWrite(context_, packet.data(), 1163), 1163);

  // From here the transport refuses datagrams. The first write still reports its full length
  // because its record is kept for later; a second one gets 0 and must be tried again by the
  // caller.
  client_.failSends = true;
  const std::string blocked = "blocked write\n";
  EXPECT_EQ(DtlsWrite(context_, reinterpret_cast<const std::uint8_t*>(blocked.data()), blocked.size()),
            static_cast<int>(blocked.size()));
  EXPECT_EQ(DtlsWrite(context_, packet.data(), 10), 0);  // still blocked: not taken
  EXPECT_EQ(DtlsFlushPending(context_), 0);
  client_.failSends = false;
  EXPECT_EQ(DtlsFlushPending(context_), 1);
  // Flushing with nothing left waiting also gives 1, so 1 means "nothing pending", not "something
  // was sent".
  EXPECT_EQ(DtlsFlushPending(context_), 1);
  EXPECT_TRUE(WaitForOutput("blocked write"));
}

TEST_F(DtlsHandshakeTest, WrongPeerFingerprintFailsAfterTheHandshake) {
  std::string wrong = client_.fingerprint();
  // Swaps one hex digit for another that surely differs, so the text stays well formed and only
  // the comparison can fail.
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  SetUpServer(wrong);
  EXPECT_EQ(Handshake(), -4);
  RtcSrtpKeys keys;
  // The failure is final: a further step on the same context is refused with -1.
  EXPECT_EQ(DtlsHandshakeStep(context_, &keys), -1);
}

TEST_F(DtlsHandshakeTest, MissingExpectedFingerprintFails) {
  // Setup accepts an empty fingerprint, but the handshake then fails with the same -4 as a
  // mismatch. Leaving it out does not switch the check off.
  SetUpServer("");
  EXPECT_EQ(Handshake(), -4);
}

TEST_F(DtlsHandshakeTest, RetransmitsADroppedFlight) {
  SetUpServer(client_.fingerprint());
  // Recovery depends on the handshake timer being served while Pump waits, since nothing else
  // makes the lost flight go out again.
  client_.dropNext = 1;  // the first flight datagram is lost
  ASSERT_EQ(Handshake(), 1) << client_.OutputSoFar();
  // Both flights fit one datagram each: two sends without loss, the lost one went out again.
  EXPECT_GE(client_.sends, 3);
}

// Splits the first ClientHello into three fragments sent as separate datagrams in the order
// 2, 3, 1, as a browser with a large ClientHello does.
TEST_F(DtlsHandshakeTest, ReassemblesAFragmentedClientHello) {
  SetUpServer(client_.fingerprint());
  bool split = false;
  int consumed = 0;
  int result = Handshake([&](const std::uint8_t* data, std::size_t length) {
    // Only the first ClientHello is split: a handshake record (22) with message type 1 and the
    // full 25 bytes of headers. Everything else goes straight to DtlsInput.
    if (split || length < 25 || data[0] != 22 || data[13] != 1) return DtlsInput(context_, data, length, &client_.keys);
    split = true;
    std::size_t body = length - 25;
    // For a 200-byte body the cuts are 0, 66, 133 and 200, giving pieces of 66, 67 and 67 bytes.
    // The last cut is the body length itself, so rounding loses nothing.
    std::size_t cuts[4] = {0, body / 3, 2 * body / 3, body};
    std::vector<std::vector<std::uint8_t>> fragments;
    for (int i = 0; i < 3; ++i) {
      std::size_t offset = cuts[i];
      std::size_t fragmentLength = cuts[i + 1] - cuts[i];
      // Copying all 25 header bytes keeps the total length and message sequence, which tie the
      // three pieces to one message; only the per-fragment fields are rewritten below.
      std::vector<std::uint8_t> d(data, data + 25);
      d[11] = static_cast<std::uint8_t>((12 + fragmentLength) >> 8);  // record length
      d[12] = static_cast<std::uint8_t>(12 + fragmentLength);
      d[10] = static_cast<std::uint8_t>(data[10] + i);  // record sequence numbers differ
      d[19] = static_cast<std::uint8_t>(offset >> 16);
      d[20] = static_cast<std::uint8_t>(offset >> 8);
      d[21] = static_cast<std::uint8_t>(offset);
      d[22] = static_cast<std::uint8_t>(fragmentLength >> 16);
      d[23] = static_cast<std::uint8_t>(fragmentLength >> 8);
      d[24] = static_cast<std::uint8_t>(fragmentLength);
      d.insert(d.end(), data + 25 + offset, data + 25 + offset + fragmentLength);
      fragments.push_back(d);
    }
    int r = DtlsInput(context_, fragments[1].data(), fragments[1].size(), &client_.keys);
    consumed += r == 0;
    r = DtlsInput(context_, fragments[2].data(), fragments[2].size(), &client_.keys);
    consumed += r == 0;
    // Fragments wait in the reassembly buffer, so none of them may show up as queued input.
    EXPECT_FALSE(DtlsHasQueuedInput(context_));
    // The piece at offset 0 comes last and completes the message. Its result goes back to Pump,
    // which then carries on with the handshake as usual.
    return DtlsInput(context_, fragments[0].data(), fragments[0].size(), &client_.keys);
  });
  EXPECT_TRUE(split);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(result, 1) << client_.OutputSoFar();
}

// With 33 records waiting, the oldest has been pushed out of the ring.
TEST_F(DtlsHandshakeTest, FullReceiveRingDropsTheOldest) {
  SetUpServer(client_.fingerprint());
  ASSERT_EQ(Handshake(), 1) << client_.OutputSoFar();
  int queued = 0;
  for (int i = 1; i <= 33; ++i) {
    client_.SendLine("m" + std::to_string(i));
    // Waits until each line has been queued before sending the next, so that every line is a
    // record of its own and 33 lines fill 33 places.
    client_.Pump(context_, 2000, [&](int r) {
      queued += r == 2;
      return queued >= i;
    });
  }
  ASSERT_EQ(queued, 33);
  EXPECT_TRUE(DtlsHasQueuedInput(context_));
  std::string received;
  std::uint8_t buffer[kDtlsReadBufferBytes];
  int n;
  while ((n = DtlsRead(context_, buffer, sizeof(buffer))) > 0) received.append(reinterpret_cast<char*>(buffer), n);
  EXPECT_FALSE(DtlsHasQueuedInput(context_));
  // The newline in the search text keeps m10 to m19 from matching. With m1 gone and m2 first, 32
  // records were kept.
  EXPECT_EQ(received.find("m1\n"), std::string::npos) << received;
  EXPECT_EQ(received.rfind("m2\n", 0), 0u) << received;
  EXPECT_NE(received.find("m33\n"), std::string::npos) << received;
}

TEST(DtlsTransportTest, UnusableContextsAndArguments) {
  RtcSrtpKeys keys;
  std::uint8_t data[32] = {22};
  EXPECT_EQ(DtlsInput(nullptr, data, sizeof(data), &keys), -1);
  EXPECT_EQ(DtlsHandshakeStep(nullptr, &keys), -1);
  // A missing context is an error elsewhere, but the timer just has nothing to do and returns 0.
  EXPECT_EQ(DtlsTimerStep(nullptr, &keys), 0);
  EXPECT_EQ(DtlsRead(nullptr, data, sizeof(data)), -1);
  EXPECT_EQ(DtlsWrite(nullptr, data, sizeof(data)), -1);
  EXPECT_EQ(DtlsFlushPending(nullptr), -1);
  EXPECT_FALSE(DtlsHasQueuedInput(nullptr));
  EXPECT_EQ(DtlsMaxWritePayload(nullptr), 0u);
  DtlsContext* context = DtlsContextCreate();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(DtlsInput(context, data, sizeof(data), &keys), -1);  // not configured
  EXPECT_EQ(DtlsSetup(context, 0, "AA", OpensslDtlsClient::Transmit, nullptr), -1);  // client role
  // The refused client role leaves the context usable, so a second setup as server succeeds on it.
  ASSERT_EQ(DtlsSetup(context, 1, "AA", OpensslDtlsClient::Transmit, nullptr), 0);
  EXPECT_EQ(DtlsInput(context, nullptr, 4, &keys), -1);
  EXPECT_EQ(DtlsInput(context, data, 0, &keys), 0);
  std::vector<std::uint8_t> large(2049, 22);
  // An empty or oversized datagram is dropped with 0 rather than -1, so a stray packet does not
  // look like a failed connection.
  EXPECT_EQ(DtlsInput(context, large.data(), large.size(), &keys), 0);
  EXPECT_FALSE(DtlsHasQueuedInput(context));
  DtlsContextFree(context);
  DtlsContextFree(nullptr);
}

}  // namespace
