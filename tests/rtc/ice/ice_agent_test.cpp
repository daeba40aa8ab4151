/*
 * Drives an IceAgent without a socket: tests hand it datagrams built as a browser would send them,
 * with clock values passed in by hand. What the agent does in return goes through hooks into
 * FakeSession, so a test reads the outcome from session_ and from the agent's own fields. Receive
 * is the inbound path. BrowserResponseToLastCheck can only answer a check already recorded in
 * session_.sent, because it copies the transaction ID from there, so a check has to go out first.
 */
#include "rtc/ice/ice_agent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rtc/ice/ice_address.h"
#include "tests/rtc/ice/stun_test_support.h"

namespace {

using namespace brindle::stun_test;

constexpr char kHostUfrag[] = "HostUfrg";
constexpr char kHostPwd[] = "HostPassword0123456789ab";
constexpr char kBrowserUfrag[] = "brws";
constexpr char kBrowserPwd[] = "browserPassword012345678";

// One datagram the agent sent. The bytes are copied because the pointer given to the hook belongs
// to the caller.
struct Sent {
  std::vector<std::uint8_t> bytes;
  Address to;
};

// The session around the agent: records what the agent asks of it.
struct FakeSession {
  std::vector<Sent> sent;
  // An input rather than a record: tests set it to 1 to make the agent act as it does once SRTP is
  // up.
  int srtpReady = 0;
  int consentRevoked = 0;
  int resetRtt = 0;
  std::vector<double> rtts;

  // Reports the full length as sent. Copying the address with the agent's own toLength lets a test
  // see which socket address form was used.
  static int Send(void* self, const std::uint8_t* data, std::size_t length, const sockaddr* to, int toLength) {
    Sent s;
    s.bytes.assign(data, data + length);
    std::memcpy(&s.to.storage, to, static_cast<size_t>(toLength));
    s.to.length = toLength;
    static_cast<FakeSession*>(self)->sent.push_back(s);
    return static_cast<int>(length);
  }
  static int SrtpReady(void* self) { return static_cast<FakeSession*>(self)->srtpReady; }
  static void ConsentRevoked(void* self) { ++static_cast<FakeSession*>(self)->consentRevoked; }
  static void RttSample(void* self, double rttMs) { static_cast<FakeSession*>(self)->rtts.push_back(rttMs); }
  static void ResetRtt(void* self) { ++static_cast<FakeSession*>(self)->resetRtt; }
};

class IceAgentTest : public testing::Test {
 protected:
  void SetUp() override {
    // &session_ comes back as `self` in each hook, which is how the static functions find the
    // fixture's session.
    const IceAgentHooks hooks{&session_, FakeSession::Send, FakeSession::SrtpReady, FakeSession::ConsentRevoked,
                              FakeSession::RttSample, FakeSession::ResetRtt};
    // `true` makes this a dual-stack agent, so IPv4 peers appear as IPv4-mapped IPv6 addresses.
    // The separate IPv4 test at the end passes false.
    IceAgentInit(agent(), hooks, true, kHostUfrag, kHostPwd, 0x1122334455667788ull);
    // A fatal failure in SetUp keeps the test body from running without credentials.
    ASSERT_EQ(IceSetRemoteCredentials(agent(), kBrowserUfrag, kBrowserPwd), 0);
  }

  IceAgent* agent() { return agent_.get(); }

  // A check from the browser, as it would send it to the host.
  std::vector<std::uint8_t> BrowserRequest(bool useCandidate, const std::string& username = "HostUfrg:brws") {
    std::uint8_t txid[12];
    // Gives each request its own ID: the counter grows by one per byte, so the first request gets
    // 1, 3, 5 ... 23 and the second 13, 15, 17 ... 35.
    for (int i = 0; i < 12; ++i) txid[i] = static_cast<std::uint8_t>(++txidCounter_ + i);
    StunBuilder builder(kStunBindingRequest, txid);
    builder.Text(kStunAttrUsername, username).Attribute(kStunAttrPriority, {0x6e, 0x7f, 0x1e, 0xff});
    // Has to be added before the integrity attribute, since the parser ignores a USE-CANDIDATE
    // that follows it.
    if (useCandidate) builder.Attribute(kStunAttrUseCandidate, {});
    // A request is keyed with the password of the side that receives it, here the host's. The
    // fingerprint goes last because nothing may follow it.
    builder.Integrity(kHostPwd).Fingerprint();
    return builder.bytes();
  }

  // The browser's answer to the host's last check sent to `peer`.
  std::vector<std::uint8_t> BrowserResponseToLastCheck(const Address& peer, int errorCode = 0) {
    // Searches from the newest datagram back. Type 0x0001 is a binding request, so the agent's own
    // responses (0x0101) are passed over.
    for (auto it = session_.sent.rbegin(); it != session_.sent.rend(); ++it) {
      if (it->bytes[0] != 0x00 || it->bytes[1] != 0x01 || !SockaddrEqual(it->to.get(), peer.get())) continue;
      // The transaction ID follows the 2-byte type, 2-byte length and 4-byte cookie.
      const std::uint8_t* txid = it->bytes.data() + 8;
      if (errorCode != 0) {
        StunBuilder error(kStunBindingError, txid);
        // Keyed with the browser's password, which the agent holds as its remote password and uses
        // to verify answers.
        error.Attribute(kStunAttrErrorCode, ErrorCodeValue(errorCode)).Integrity(kBrowserPwd).Fingerprint();
        return error.bytes();
      }
      std::uint8_t out[kStunMaxSuccessBytes];
      // The mapped address in an answer is the host's own as the browser sees it, not the
      // browser's.
      const Address host = Ipv4("100.64.0.1", 40000);
      const int length = StunBuildBindingSuccess(txid, host.get(), host.length, kBrowserPwd, 0, out, sizeof(out));
      return std::vector<std::uint8_t>(out, out + length);
    }
    // This does not stop the test: the caller goes on with an empty datagram.
    ADD_FAILURE() << "no check was sent to that peer";
    return {};
  }

  // Takes two clocks because the agent keeps them apart: milliseconds for consent, microseconds
  // for the round trip.
  int Receive(const std::vector<std::uint8_t>& datagram, const Address& from, std::uint64_t nowMs = 1000,
              std::uint64_t nowUs = 1000000) {
    SOCKADDR_STORAGE converted{};
    int length = 0;
    EXPECT_EQ(ToSocketFamily(true, from.get(), from.length, &converted, &length), 0);
    return IceHandleStun(agent(), datagram.data(), datagram.size(), reinterpret_cast<const sockaddr*>(&converted),
                         length, nowMs, nowUs);
  }

  bool Selected(const Address& peer) {
    return agent()->selectedSet && SockaddrEqual(reinterpret_cast<const sockaddr*>(&agent()->selected.address), peer.get());
  }

  FakeSession session_;
  std::unique_ptr<IceAgent> agent_ = std::make_unique<IceAgent>();
  int txidCounter_ = 0;
  const Address a_ = Ipv4("100.64.0.10", 5000);
  const Address b_ = Ipv4("100.64.0.11", 5001);
  const Address c_ = Ipv6("fd7a:115c:a1e0::12", 5002);
};

TEST_F(IceAgentTest, FirstRequestSelectsItsSourceWithoutNomination) {
  // 64 bytes are the 20-byte header, 12 for the IPv4 mapped address, 24 for the SHA-1 integrity
  // and 8 for the fingerprint.
  EXPECT_EQ(Receive(BrowserRequest(false), a_, 1234), 64);
  ASSERT_EQ(session_.sent.size(), 1u);
  EXPECT_EQ(session_.sent[0].bytes[0], 0x01);  // Binding success response...
  EXPECT_TRUE(SockaddrEqual(session_.sent[0].to.get(), a_.get()));  // ...back to the source.
  EXPECT_TRUE(Selected(a_));
  EXPECT_EQ(agent()->nominated, 0);
  EXPECT_EQ(agent()->iceConnected.load(), 1);
  // Selecting the pair starts the consent clock at the time of the request.
  EXPECT_EQ(agent()->lastConsentMs, 1234u);
  EXPECT_EQ(session_.resetRtt, 1);

  // Requests do not refresh consent once connected; USE-CANDIDATE from the same source nominates.
  Receive(BrowserRequest(false), a_, 5000);
  EXPECT_EQ(agent()->lastConsentMs, 1234u);
  Receive(BrowserRequest(true), a_, 6000);
  EXPECT_EQ(agent()->nominated, 1);
  EXPECT_EQ(agent()->lastConsentMs, 1234u);
}

TEST_F(IceAgentTest, WrongUsernameGetsNoResponse) {
  // The halves of the username are swapped. USE-CANDIDATE is set to show that a rejected request
  // cannot nominate either.
  EXPECT_EQ(Receive(BrowserRequest(true, "brws:HostUfrg"), a_), -2);
  EXPECT_TRUE(session_.sent.empty());
  EXPECT_FALSE(agent()->selectedSet);
  EXPECT_EQ(agent()->iceConnected.load(), 0);
}

TEST_F(IceAgentTest, NominationBeforeSrtpMovesThePair) {
  Receive(BrowserRequest(false), a_);
  Receive(BrowserRequest(false), b_);  // Without USE-CANDIDATE nothing changes.
  EXPECT_TRUE(Selected(a_));
  // srtpReady is still 0, so the nomination moves the pair at once instead of waiting behind a
  // backup.
  Receive(BrowserRequest(true), b_, 2000);
  EXPECT_TRUE(Selected(b_));
  EXPECT_EQ(agent()->nominated, 1);
  EXPECT_EQ(agent()->backupPending, 0);
  EXPECT_EQ(agent()->lastConsentMs, 2000u);
  // One reset for selecting a_ and one for the move to b_: before SRTP, a new pair starts its
  // round-trip measurement afresh.
  EXPECT_EQ(session_.resetRtt, 2);
}

TEST_F(IceAgentTest, NominationAfterSrtpMakesABackupThatTakesOverWhenItAnswers) {
  Receive(BrowserRequest(true), a_);
  session_.srtpReady = 1;
  // Drops the traffic with a_, so the indexes below count only what the request from c_ caused.
  session_.sent.clear();
  Receive(BrowserRequest(true), c_, 3000);
  EXPECT_TRUE(Selected(a_));
  EXPECT_EQ(agent()->backupPending, 1);
  ASSERT_EQ(session_.sent.size(), 2u);  // The response, then a check to the backup at once.
  EXPECT_EQ(session_.sent[1].bytes[1], 0x01);
  EXPECT_TRUE(SockaddrEqual(session_.sent[1].to.get(), c_.get()));
  // While a backup waits for its answer, checks run at the fast interval. They fall back to the
  // consent interval once it takes over.
  EXPECT_EQ(IceCheckIntervalMs(agent()), kIceFastCheckIntervalMs);

  EXPECT_EQ(Receive(BrowserResponseToLastCheck(c_), c_, 3100), 0);
  EXPECT_TRUE(Selected(c_));
  EXPECT_EQ(agent()->backupPending, 0);
  EXPECT_EQ(agent()->lastConsentMs, 3100u);
  EXPECT_EQ(session_.resetRtt, 1);  // SRTP was up: the move keeps the measured round trip.
  EXPECT_EQ(IceCheckIntervalMs(agent()), kIceConsentIntervalMs);
}

TEST_F(IceAgentTest, ConsentResponsesRefreshAndMeasureTheRoundTrip) {
  Receive(BrowserRequest(true), a_);
  // Sent at 10,000,000 us and answered at 10,012,345 us: the difference of 12,345 us is reported
  // as 12.345 ms.
  IceSendChecks(agent(), 10'000'000);
  ASSERT_EQ(session_.sent.back().bytes[1], 0x01);
  EXPECT_EQ(Receive(BrowserResponseToLastCheck(a_), a_, 9000, 10'012'345), 0);
  EXPECT_EQ(agent()->lastConsentMs, 9000u);
  ASSERT_EQ(session_.rtts.size(), 1u);
  EXPECT_DOUBLE_EQ(session_.rtts[0], 12.345);
  // The slot was cleared: the same response again matches nothing.
  EXPECT_EQ(Receive(BrowserResponseToLastCheck(a_), a_), -5);
  // A response sent the same microsecond still counts as a (tiny) round trip.
  IceSendChecks(agent(), 20'000'000);
  Receive(BrowserResponseToLastCheck(a_), a_, 9500, 20'000'000);
  EXPECT_DOUBLE_EQ(session_.rtts.back(), 0.001);

  // Consent was last refreshed at 9500. It still holds exactly kIceConsentTimeoutMs later and
  // lapses one millisecond after that.
  EXPECT_FALSE(IceConsentExpired(agent(), 9500 + kIceConsentTimeoutMs));
  EXPECT_TRUE(IceConsentExpired(agent(), 9501 + kIceConsentTimeoutMs));
}

TEST_F(IceAgentTest, ResponsesFromElsewhereAreDropped) {
  ASSERT_EQ(IceAddRemoteCandidate(agent(), "100.64.0.10", 5000), 0);
  IceSendChecks(agent(), 1);
  const std::vector<std::uint8_t> response = BrowserResponseToLastCheck(a_);
  // Being refused from b_ does not use up the pending slot, so the same bytes still match when
  // they come from a_.
  EXPECT_EQ(Receive(response, b_), -5);
  EXPECT_FALSE(agent()->selectedSet);
  // From the checked address it selects the pair (our check came back first).
  EXPECT_EQ(Receive(response, a_, 777), 0);
  EXPECT_TRUE(Selected(a_));
  EXPECT_EQ(agent()->iceConnected.load(), 1);
  EXPECT_EQ(agent()->lastConsentMs, 777u);
}

TEST_F(IceAgentTest, ForbiddenRevokesConsentOnlyOnTheSelectedPair) {
  Receive(BrowserRequest(true), a_);
  session_.srtpReady = 1;
  Receive(BrowserRequest(true), b_);  // b becomes the backup.
  ASSERT_EQ(agent()->backupPending, 1);

  IceSendChecks(agent(), 1);
  // 487 is a role conflict, not a withdrawal of consent, so the pair and the session are left as
  // they are.
  EXPECT_EQ(Receive(BrowserResponseToLastCheck(a_, 487), a_), 0);
  EXPECT_EQ(session_.consentRevoked, 0);
  // A 403 from the backup only discards the backup, because media still flows over a_.
  EXPECT_EQ(Receive(BrowserResponseToLastCheck(b_, 403), b_), 0);
  EXPECT_EQ(agent()->backupPending, 0);
  EXPECT_EQ(session_.consentRevoked, 0);
  IceSendChecks(agent(), 2);
  EXPECT_EQ(Receive(BrowserResponseToLastCheck(a_, 403), a_), 0);
  EXPECT_EQ(session_.consentRevoked, 1);
}

TEST_F(IceAgentTest, ChecksGoToCandidatesThenToThePair) {
  ASSERT_EQ(IceAddRemoteCandidate(agent(), "100.64.0.10", 5000), 0);
  ASSERT_EQ(IceAddRemoteCandidate(agent(), "fd7a:115c:a1e0::12", 5002), 0);
  // With no pair selected, each candidate gets one check, in the order added.
  IceSendChecks(agent(), 1);
  ASSERT_EQ(session_.sent.size(), 2u);
  EXPECT_TRUE(SockaddrEqual(session_.sent[0].to.get(), a_.get()));
  EXPECT_EQ(session_.sent[0].to.length, static_cast<int>(sizeof(sockaddr_in6)));  // Dual-stack form.
  EXPECT_TRUE(SockaddrEqual(session_.sent[1].to.get(), c_.get()));
  EXPECT_EQ(IceCheckIntervalMs(agent()), kIceFastCheckIntervalMs);

  Receive(BrowserRequest(false), c_);
  session_.sent.clear();
  // Once c_ is selected, the candidate a_ is no longer checked.
  IceSendChecks(agent(), 2);
  ASSERT_EQ(session_.sent.size(), 1u);
  EXPECT_TRUE(SockaddrEqual(session_.sent[0].to.get(), c_.get()));
  EXPECT_EQ(IceCheckIntervalMs(agent()), kIceConsentIntervalMs);

  // The host's request as the browser checks it: USERNAME browser:host, the browser's password.
  std::uint8_t response[kStunMaxSuccessBytes];
  StunMessageInfo info{};
  const Address host = Ipv4("100.64.0.1", 40000);
  EXPECT_GT(StunHandleMessage(session_.sent[0].bytes.data(), session_.sent[0].bytes.size(), host.get(), host.length,
                              kBrowserUfrag, kBrowserPwd, kHostUfrag, kHostPwd, nullptr, 0, response, sizeof(response),
                              &info),
            0);
}

TEST_F(IceAgentTest, TheRingOverwritesItsOldestSlot) {
  ASSERT_EQ(IceAddRemoteCandidate(agent(), "100.64.0.10", 5000), 0);
  std::uint8_t first[12];
  for (int i = 0; i < 33; ++i) {
    // One candidate means one check per call, sent at 100 to 132. The 33rd finds 32 slots full and
    // wraps to slot 0, which then holds time 132 while nextCheck moves to 1.
    IceSendChecks(agent(), 100 + i);
    if (i == 0) std::memcpy(first, agent()->checks[0].transactionId, 12);
  }
  EXPECT_EQ(agent()->checkCount, 32);
  EXPECT_EQ(agent()->nextCheck, 1);
  EXPECT_EQ(agent()->checks[0].sendTimeUs, 132u);
  EXPECT_NE(std::memcmp(agent()->checks[0].transactionId, first, 12), 0);
  // An all-zero ID marks a free slot, so a live check must not carry one.
  for (const IcePendingCheck& check : agent()->checks) EXPECT_FALSE(StunTxidIsZero(check.transactionId));
}

TEST_F(IceAgentTest, TailnetOnlyRefusesOtherPeers) {
  agent()->tailnetOnly.store(1);
  EXPECT_EQ(IceAddRemoteCandidate(agent(), "192.168.1.5", 5000), -1);
  EXPECT_EQ(IceAddRemoteCandidate(agent(), "100.101.102.103", 5000), 0);
  // A host name is refused as well. Refused candidates take no slot, which leaves the count at 1.
  EXPECT_EQ(IceAddRemoteCandidate(agent(), "host.local", 5000), -1);
  EXPECT_EQ(agent()->candidateCount, 1);
  const Address lan = Ipv4("192.168.1.5", 5000);
  Receive(BrowserRequest(true), lan);
  EXPECT_FALSE(agent()->selectedSet);
  // Each entry point refuses the address itself, so a caller cannot get round the rule by skipping
  // the candidate list.
  EXPECT_EQ(IceSelectPair(agent(), lan.get(), lan.length), -1);
  EXPECT_EQ(IceSetBackupPair(agent(), lan.get(), lan.length), -1);
  EXPECT_EQ(IceSendCheck(agent(), lan.get(), lan.length, 1), -1);
  // The flag is read at each call, so clearing it after setup is enough to let the same address
  // in.
  agent()->tailnetOnly.store(0);
  EXPECT_EQ(IceSelectPair(agent(), lan.get(), lan.length), 0);
}

TEST_F(IceAgentTest, StoresAtMostSixteenCandidates) {
  for (int i = 0; i < 20; ++i) {
    const std::string address = "100.64.1." + std::to_string(i + 1);
    EXPECT_EQ(IceAddRemoteCandidate(agent(), address.c_str(), 5000), i < 16 ? 0 : -1);
  }
  EXPECT_EQ(agent()->candidateCount, 16);
}

TEST(IceAgentIpv4Socket, KeepsIpv4AddressesAndRefusesIpv6) {
  auto agent = std::make_unique<IceAgent>();
  // Empty hooks suffice because nothing below sends.
  IceAgentInit(agent.get(), IceAgentHooks{}, false, kHostUfrag, kHostPwd, 1);
  EXPECT_EQ(IceAddRemoteCandidate(agent.get(), "100.64.0.10", 5000), 0);
  // The plain sockaddr_in is kept here, where the dual-stack agent stores a sockaddr_in6.
  EXPECT_EQ(agent->candidates[0].length, static_cast<int>(sizeof(sockaddr_in)));
  EXPECT_EQ(IceAddRemoteCandidate(agent.get(), "fd7a:115c:a1e0::12", 5002), -1);
  EXPECT_EQ(IceSetRemoteCredentials(agent.get(), "", kBrowserPwd), -1);
  EXPECT_EQ(IceSetRemoteCredentials(agent.get(), std::string(257, 'u').c_str(), kBrowserPwd), -1);
}

}  // namespace
