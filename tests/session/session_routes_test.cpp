/*
 * Requests are built by hand and passed straight to the offer, control-state and session handlers,
 * with no server between. The fixture holds the host state those handlers share, and a test checks
 * both the reply and what is left in that state. Several tests replace a seam with a lambda that
 * acts in the middle of an offer, deleting the session, changing the passcode or holding a thread,
 * to pin down what the offer answers when the state changes under it. The last test calls the
 * field parsers and the id generator directly.
 */
#include "session/session_routes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "host/http/direct_cookie.h"
#include "platform/base/machine_model.h"
#include "platform/winmm/timer_periods.h"
#include "tests/rtc/sdp_test_offers.h"
#include "tests/session/session_fakes.h"
#include "tests/session/session_route_state.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

constexpr char kClient[] = "100.64.0.2";
constexpr char kOtherClient[] = "100.64.0.3";
constexpr char kDirectClient[] = "192.168.1.20";

// The reply is kept both parsed and as raw text, since some tests pin the exact bytes and the
// member order. Error() gives "" when the body has no error member.
struct Reply {
  int status;
  JsonValue body;
  std::string text;
  std::string Error() const { return ReadJsonStringMember(body, "error", ""); }
};

class SessionRoutesTest : public ::testing::Test {
 protected:
  SessionRoutesTest() {
    // Starts out idle, so a test can see that a session's opening clears the value.
    state_.idleSince = std::chrono::steady_clock::now();
    state_.tailnet.ipv4 = "100.64.0.1";
    TailnetPeer peer;
    peer.dns = "client.example.ts.net";
    peer.tailscaleIPs = {kClient};
    peer.relay = "fra";
    state_.tailnet.peers.push_back(peer);
    DisplayInfo display;
    display.id = "DISPLAY1";
    display.desktopRect = RECT{0, 0, 1920, 1080};
    state_.displays = {display};
    state_.direct = {.enabled = true, .port = 7444, .token = "0123456789abcdef0123456789abcdef"};
    // The machine folder has to be the scoped one by now, which holds because root_ is declared
    // first.
    std::ofstream(platform::MachineFolder("network") + "/adapters")
        << "2\t6\tup\thardware\taa:bb:cc:dd:ee:ff\t192.168.1.1\t192.168.1.10/24\tEthernet\n";
  }
  // Ends the sessions under the host mutex while the rest of state_ and the fakes are still whole;
  // member destruction starts only after this body.
  ~SessionRoutesTest() override {
    std::lock_guard lock(state_.hostMutex);
    state_.sessions.clear();
  }

  // Builds a request as it arrives by one of two ways. A direct one comes from the client's own
  // address with the passcode cookie; the other comes from loopback, with the client named in
  // X-Forwarded-For. A null client leaves that header out, which makes the caller local for
  // state_.isLocal.
  HttpRequest Request(const std::string& method, const std::string& path, const std::string& body, const char* client,
                      bool direct = false) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.body = body;
    if (direct) {
      request.remoteAddress = client;
      // The cookie is derived from the token as it is now, so a request built before a token
      // change carries the old one.
      request.headers = {{"host", "192.168.1.10:7444"}, {"cookie", std::string(kDirectCookieName) + "=" + DirectCookieValue(state_.direct.token)}};
    } else {
      request.remoteAddress = "127.0.0.1";
      request.headers = {{"host", "server.example.ts.net:7443"}};
      if (client != nullptr) request.headers.push_back({"x-forwarded-for", client});
    }
    // Does the router's part, as the handlers are called directly: the first pattern that matches
    // fills pathParam, and || skips the rest. A path such as /api/offer matches none.
    MatchRoutePattern("/api/sessions/{session}", path, &request.pathParam) ||
        MatchRoutePattern("/api/sessions/{session}/stats", path, &request.pathParam) ||
        MatchRoutePattern("/api/sessions/{session}/stream", path, &request.pathParam) ||
        MatchRoutePattern("/api/sessions/{session}/display", path, &request.pathParam) ||
        MatchRoutePattern("/api/sessions/{session}/audio", path, &request.pathParam);
    return request;
  }

  // Picks the handler by path, with the session handler for whatever is left. The direct flag has
  // to equal the one given to Request(), because the handler gets it separately from the headers.
  Reply Send(HttpRequest request, bool direct = false) {
    HttpResponse response;
    if (request.path == "/api/offer") {
      HandleOfferRequest(state_.context, direct, request, response);
    } else if (request.path == "/api/control-state") {
      HandleControlState(state_.context, direct, request, response);
    } else {
      HandleSessionRequest(state_.context, direct, request, response);
    }
    return Reply{response.status, ParseJson(response.body), response.body};
  }

  Reply PostOffer(const std::string& body, const char* client = kClient, bool direct = false) {
    return Send(Request("POST", "/api/offer", body, client, direct), direct);
  }

  // The extra text goes in just before the closing brace, so it must begin with a comma, as in
  // ,"codec":"h265". The SDP passes through the JSON writer because its line breaks need escaping.
  static std::string OfferBody(const std::string& extra = "") {
    JsonValue sdp = MakeJsonString(rtc_test::StandardOffer());
    return R"({"fps":60,"displayID":"DISPLAY1","sdp":)" + SerializeJson(sdp, false) + extra + "}";
  }

  std::size_t SessionCount() {
    std::lock_guard lock(state_.hostMutex);
    return state_.sessions.size();
  }
  // Gives the first session's id, or "" when there is none. The lock ends on return, so a handler
  // called with the id can take the mutex itself.
  std::string OnlySessionId() {
    std::lock_guard lock(state_.hostMutex);
    return state_.sessions.empty() ? std::string() : state_.sessions.front().sessionId;
  }

  // The order matters: root_ is ready before the constructor writes the adapters file, and on the
  // way out state_ goes before fakes_, to which the sessions' pipelines and sound sources refer.
  test::ScopedMachineRoot root_;
  test::SessionFakes fakes_;
  test::SessionRouteState state_;
};

// Each body goes wrong at one step of the offer. Several lack later fields too, which fixes the
// order of the checks: without fps and sdp the answer is about the frame rate, without displayID
// and sdp it is about the display.
TEST_F(SessionRoutesTest, OfferBodiesToStatusAndMessage) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"not JSON", "{fps", 400, "Invalid JSON body"},
      {"not an object", "[1]", 400, "Expected an offer object"},
      {"no fps", R"({"displayID":"DISPLAY1"})", 400, "Unsupported frame rate"},
      {"fps with a fraction", R"({"fps":60.0,"displayID":"DISPLAY1"})", 400, "Unsupported frame rate"},
      {"fps 45", R"({"fps":45,"displayID":"DISPLAY1"})", 400, "Unsupported frame rate"},
      {"bitrate as text", R"({"fps":30,"maxBitrateMbps":"8","displayID":"DISPLAY1"})", 400,
       "Expected an integer bitrate limit"},
      {"no display", R"({"fps":30})", 400, "Missing displayID"},
      {"empty display", R"({"fps":30,"displayID":""})", 404, "Display unavailable"},
      {"unknown display", R"({"fps":30,"displayID":"DISPLAY7"})", 404, "Display unavailable"},
      {"no sdp", R"({"fps":30,"displayID":"DISPLAY1"})", 400, "Missing sdp"},
      {"bad sdp", R"({"fps":30,"displayID":"DISPLAY1","sdp":"v=0"})", 400, nullptr},
      {"explicit H.265 without an encoder", OfferBody(R"(,"codec":"h265")"), 400, "Unsupported host codec: H265"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = PostOffer(c.body);
    EXPECT_EQ(reply.status, c.status) << reply.text;
    // A null error means that only the status is fixed, as for the malformed SDP.
    if (c.error != nullptr) {
      EXPECT_EQ(reply.Error(), c.error);
    }
    EXPECT_EQ(SessionCount(), 0u);  // a failed offer leaves no entry
  }
  EXPECT_EQ(state_.lastSessionError, "Unsupported host codec: H265");  // the last FailOffer
  EXPECT_NE(state_.lastSessionErrorAt, 0u);
}

// The body is valid in all three offers, so the refusals come from the addresses alone: first no
// X-Forwarded-For, then a remote caller while the host has no tailnet IPv4 address.
TEST_F(SessionRoutesTest, LocalAndAddresslessOffersAreRefused) {
  EXPECT_EQ(PostOffer(OfferBody(), nullptr).status, 403);
  EXPECT_EQ(PostOffer(OfferBody(), nullptr).Error(), "Open Brindle from another tailnet device");
  state_.tailnet.ipv4.clear();
  const Reply reply = PostOffer(OfferBody());
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.Error(), "No Tailscale IPv4 address");
}

// Follows one session from offer to deletion. The requests share its id, so a step that closed it
// too early would make the later ones fail.
TEST_F(SessionRoutesTest, AnOfferOpensASessionBoundToItsAddress) {
  const Reply reply = PostOffer(OfferBody(R"(,"maxWidth":320,"maxHeight":16384,"hevcLevel":153)"));
  ASSERT_EQ(reply.status, 200) << reply.text;
  const std::string id = ReadJsonStringMember(reply.body, "sessionID", "");
  // 32 upper-case hex digits and four hyphens make 36 characters.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  EXPECT_NE(ReadJsonStringMember(reply.body, "sdp", "").find("a=ice-ufrag:"), std::string::npos);
  EXPECT_FALSE(state_.idleSince.has_value());
  ASSERT_EQ(fakes_.PipelineRequests().size(), 1u);
  // The offer's maxWidth of 320 has to reach the pipeline request unchanged.
  EXPECT_EQ(fakes_.PipelineRequests()[0].levelLimits.clientMaxWidth, 320);

  const Reply stats = Send(Request("GET", "/api/sessions/" + id + "/stats", "", kClient));
  EXPECT_EQ(stats.status, 200);
  // The path is reported as relayed through "fra", the relay of the peer entry that holds kClient.
  EXPECT_EQ(ReadJsonStringMember(stats.body, "networkPath", ""), "relay:fra");
  // Position 1 is right behind the opening brace, so these two members must come first and in this
  // order.
  EXPECT_EQ(stats.text.find("\"encoderImplementation\":\"\",\"powerEfficientEncoder\":false"), 1u) << stats.text;

  // Another client gets the same answer as for a closed session, so it can't tell that the id
  // exists. Its DELETE must have no effect either, as the requests below still need the session.
  for (const char* method : {"GET", "DELETE"}) {
    const std::string path = std::string("/api/sessions/") + id + (method == std::string("GET") ? "/stats" : "");
    const Reply other = Send(Request(method, path, "", kOtherClient));
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.Error(), "Session closed");
  }
  EXPECT_EQ(Send(Request("POST", "/api/sessions/" + id + "/stream", R"({"fps":90})", kClient)).status, 200);
  // 90 is accepted above and 91 is not.
  EXPECT_EQ(Send(Request("POST", "/api/sessions/" + id + "/stream", R"({"fps":91})", kClient)).status, 400);
  EXPECT_EQ(Send(Request("POST", "/api/sessions/" + id + "/display", R"({"displayId":"DISPLAY1"})", kClient)).status, 200);
  EXPECT_EQ(Send(Request("POST", "/api/sessions/" + id + "/display", R"({"displayId":""})", kClient)).Error(),
            "Missing displayId");
  // This body spells the member displayID where the ones above use displayId. DISPLAY1 is the only
  // display in the state, so DISPLAY5 gives 404.
  EXPECT_EQ(Send(Request("POST", "/api/sessions/" + id + "/display", R"({"displayID":"DISPLAY5"})", kClient)).status, 404);
  EXPECT_EQ(Send(Request("POST", "/api/sessions/" + id + "/audio", R"({"sdp":5})", kClient)).Error(), "Missing sdp");
  JsonValue renegotiation = MakeJsonObject();
  SetJsonStringMember(renegotiation, "sdp", rtc_test::StandardOffer());
  const Reply audio = Send(Request("POST", "/api/sessions/" + id + "/audio", SerializeJson(renegotiation, false), kClient));
  EXPECT_EQ(audio.status, 200) << audio.text;

  const Reply deleted = Send(Request("DELETE", "/api/sessions/" + id, "", kClient));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.text, "{}");
  EXPECT_EQ(SessionCount(), 0u);
}

TEST_F(SessionRoutesTest, TheNinthOfferIsRefused) {
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PostOffer(OfferBody()).status, 200);
  const Reply ninth = PostOffer(OfferBody());
  EXPECT_EQ(ninth.status, 429);
  EXPECT_EQ(ninth.Error(), "Host session limit reached");
}

// With seven sessions open, both offers find a free slot when they start. The held one comes back
// to a full list of eight and has to be refused then, so the limit must be checked again when the
// session is entered.
TEST_F(SessionRoutesTest, TwoOffersRaceForTheLastSlot) {
  for (int i = 0; i < 7; ++i) ASSERT_EQ(PostOffer(OfferBody()).status, 200);
  // The first offer is held inside its session's construction until the second has finished.
  std::atomic<bool> holding{false}, release{false};
  std::atomic<int> calls{0};
  // Replaced only after the seven offers, so that calls counts the racing ones: the first call
  // gets 0 and waits, the second gets 1 and passes.
  GetSessionSeams().steadyNow = [&] {  // read once in a session's construction
    if (calls++ == 0) {
      holding = true;
      while (!release) std::this_thread::yield();
    }
    return std::chrono::steady_clock::now();
  };
  // Taken with seven sessions open. The winner adds one period, and a session left over from the
  // loser would make it two.
  const std::int64_t timersBefore = platform::OutstandingTimerPeriods();
  Reply first{};
  std::thread racer([&] { first = PostOffer(OfferBody()); });
  while (!holding) std::this_thread::yield();
  EXPECT_EQ(PostOffer(OfferBody()).status, 200);
  release = true;
  // The thread writes first without a lock, so it may be read only after the join.
  racer.join();
  EXPECT_EQ(first.status, 429);
  EXPECT_EQ(SessionCount(), 8u);
  EXPECT_EQ(platform::OutstandingTimerPeriods(), timersBefore + 1);  // the loser's session is gone
}

// The offer prefers H.265 to make the negotiation call the probe. By then the session is already
// listed, and the offer has to notice afterwards that its entry has gone.
TEST_F(SessionRoutesTest, DeleteWhileNegotiatingNeverAnswers200) {
  // The H.265 probe runs inside the negotiation: the session is deleted right then.
  GetSessionSeams().probeHevcEncoderSupport = [&] {
    // OnlySessionId() locks hostMutex on the offer's own thread, so the probe must be called with
    // that mutex free, or this would deadlock.
    const Reply deleted = Send(Request("DELETE", "/api/sessions/" + OnlySessionId(), "", kClient));
    EXPECT_EQ(deleted.status, 200);
    return false;
  };
  const Reply reply = PostOffer(OfferBody(R"(,"preferredCodec":"h265")"));
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.Error(), "Session closed");
  EXPECT_EQ(SessionCount(), 0u);
}

// The peer is asked once the session is listed but before negotiation. Answering false lets the
// offer go on, so the 404 can come only from the deletion.
TEST_F(SessionRoutesTest, DeleteBeforeNegotiationEndsTheOffer) {
  GetSessionSeams().peerViewing = [&](const std::string&, bool) {
    Send(Request("DELETE", "/api/sessions/" + OnlySessionId(), "", kClient));
    return false;
  };
  const Reply reply = PostOffer(OfferBody());
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.Error(), "Session closed");
}

// The seam must be given the DNS name of the peer that owns the caller's address, along with the
// offer's switchDirection. A true answer refuses the offer and takes its entry away again.
TEST_F(SessionRoutesTest, ReverseControlThroughThePeer) {
  std::string askedHost;
  bool askedSwitch = false;
  GetSessionSeams().peerViewing = [&](const std::string& host, bool switchDirection) {
    askedHost = host;
    askedSwitch = switchDirection;
    return true;
  };
  const Reply reply = PostOffer(OfferBody(R"(,"switchDirection":true)"));
  EXPECT_EQ(reply.status, 409);
  EXPECT_EQ(reply.text, R"({"code":"reverse-control","error":"The other desktop is controlling this one."})");
  EXPECT_EQ(askedHost, "client.example.ts.net");
  EXPECT_TRUE(askedSwitch);
  EXPECT_EQ(SessionCount(), 0u);
}

// GET only reports whether the caller has sessions here, while POST ends the caller's own: of
// three sessions kClient's two go, and kOtherClient's one stays and still counts as viewing.
TEST_F(SessionRoutesTest, ControlStateReportsAndSwitchesTheDirection) {
  ASSERT_EQ(PostOffer(OfferBody()).status, 200);
  ASSERT_EQ(PostOffer(OfferBody()).status, 200);
  ASSERT_EQ(PostOffer(OfferBody(), kOtherClient).status, 200);
  EXPECT_EQ(Send(Request("GET", "/api/control-state", "", kClient)).text, R"({"viewing":true})");
  EXPECT_EQ(Send(Request("POST", "/api/control-state", "", kClient)).text, R"({"viewing":false})");
  EXPECT_EQ(SessionCount(), 1u);
  EXPECT_EQ(Send(Request("GET", "/api/control-state", "", kClient)).text, R"({"viewing":false})");
  EXPECT_EQ(Send(Request("GET", "/api/control-state", "", kOtherClient)).text, R"({"viewing":true})");
}

TEST_F(SessionRoutesTest, DirectOffersNeedTheCookieThroughout) {
  const Reply reply = PostOffer(OfferBody(), kDirectClient, true);
  ASSERT_EQ(reply.status, 200) << reply.text;
  EXPECT_EQ(SessionCount(), 1u);
  {
    std::lock_guard lock(state_.hostMutex);
    EXPECT_EQ(state_.sessions.front().hostAddress, "192.168.1.10");
    EXPECT_TRUE(state_.sessions.front().direct);
  }
  // The passcode changes while the offer negotiates: the cookie no longer opens the session.
  GetSessionSeams().probeHevcEncoderSupport = [&] {
    // The handlers share the token under this mutex, and taking it here works only because the
    // probe runs without it.
    std::lock_guard lock(state_.hostMutex);
    state_.direct.token = "fedcba9876543210fedcba9876543210";
    return false;
  };
  // Built before the probe changes the token, so it carries the cookie of the old passcode. It is
  // good when the offer starts and stale when the negotiation ends.
  HttpRequest request = Request("POST", "/api/offer", OfferBody(R"(,"preferredCodec":"h265")"), kDirectClient, true);
  const Reply revoked = Send(request, true);
  EXPECT_EQ(revoked.status, 401);
  EXPECT_EQ(revoked.Error(), "Authentication required.");
  EXPECT_EQ(SessionCount(), 1u);  // the revoked offer's entry is gone
  // PostOffer() makes a fresh cookie from the new token, so this 401 comes from direct access
  // being off.
  state_.direct.enabled = false;
  EXPECT_EQ(PostOffer(OfferBody(), kDirectClient, true).status, 401);
}

// The limit is clamped to 1 to 50 Mbps and returned in bits per second: 0 and -3 give 1000000, 500
// gives 50000000. Null and an absent member mean the maximum, while text and fractions are errors.
TEST(SessionFieldsTest, FrameRateBitrateAndIds) {
  std::string error;
  std::int32_t value = 0;
  const JsonValue body = ParseJson(R"({"a":0,"b":500,"c":null,"d":"5","e":2.5,"f":-3})");
  struct Row {
    const char* key;
    bool ok;
    std::int32_t bits;
  };
  for (const Row& row : {Row{"a", true, 1000000}, Row{"b", true, 50000000}, Row{"c", true, 50000000},
                         Row{"d", false, 0}, Row{"e", false, 0}, Row{"f", true, 1000000}, Row{"absent", true, 50000000}}) {
    SCOPED_TRACE(row.key);
    // Copies the row's value to the name the parser reads. For "absent" nothing is copied, so the
    // parser gets an empty object.
    JsonValue object = MakeJsonObject();
    if (JsonRef member = FindJsonMember(body, row.key)) {
      SetJsonMember(object, "maxBitrateMbps", ParseJson(SerializeJson(member, false)));
    }
    EXPECT_EQ(ParseMaxBitrate(object, value, error), row.ok);
    if (row.ok) {
      EXPECT_EQ(value, row.bits);
    }
  }
  // An empty reference stands for a body without fps.
  EXPECT_FALSE(ParseFrameRate(JsonRef(), value, error));
  EXPECT_EQ(error, "Unsupported frame rate");
  std::string first, second;
  ASSERT_TRUE(NewSessionId(first, error));
  ASSERT_TRUE(NewSessionId(second, error));
  EXPECT_NE(first, second);
  // Eight and four digits, each group with its hyphen, fill indexes 0 to 13, so 14 is the first
  // digit of the third group.
  EXPECT_EQ(first[14], '4');  // version 4
  EXPECT_EQ(first[8], '-');
}

}  // namespace
}  // namespace brindle
