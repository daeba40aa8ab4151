// A browser's offer answered and connected through POST "/api/offer" (the HTTP server, the
// session routes, a RemoteSession) against the transport alone (RtcSessionCreate, RtcHandleOffer)
// with the same offer, and in both cases the ICE check and DTLS handshake of openssl s_client
// through the tests' scripted browser until the session reports itself connected.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "foundation/json_parser.h"
#include "foundation/json_value.h"
#include "foundation/json_writer.h"
#include "rtc/rtc_session.h"
#include "session/session_routes.h"
#include "tests/host/http/http_test_client.h"
#include "tests/rtc/scripted_browser.h"

using namespace brindle;
using namespace brindle::rtc_test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// The host state the session routes read, with one display and this machine as its own tailnet.
struct RouteHost {
  // The display's id is the same "DISPLAY1" that OfferRequest sends as displayID, so change both
  // together.
  RouteHost() {
    tailnet.ipv4 = "127.0.0.1";
    DisplayInfo display;
    display.id = "DISPLAY1";
    display.desktopRect = RECT{0, 0, 1920, 1080};
    displays = {display};
  }
  // The list is swapped out under the lock, and because `ended` is declared before `lock` it is
  // destroyed after it. The sessions therefore shut down without hostMutex held, so teardown code
  // that takes the mutex can't deadlock.
  ~RouteHost() {
    SessionList ended;
    std::lock_guard lock(hostMutex);
    ended.swap(sessions);
  }
  // Gives the first session, or null when the list is empty. The shared_ptr is a copy, so the
  // session outlives a later Clear() for as long as the caller holds it.
  std::shared_ptr<RemoteSession> Only() {
    std::lock_guard lock(hostMutex);
    return sessions.empty() ? nullptr : sessions.front().session;
  }
  // Empties the list between iterations, which is what lets Only() find the current iteration's
  // session at the front. The inner scope frees the mutex before `ended` releases the sessions.
  void Clear() {
    SessionList ended;
    {
      std::lock_guard lock(hostMutex);
      ended.swap(sessions);
    }
  }

  std::vector<DisplayInfo> displays;
  const LocalRequestCheck isLocal = [](const HttpRequest&) { return false; };
  // Captures `this`, so the object must stay where it was built; the mutex member already rules
  // out copying and moving.
  const CaptureTargetList targets = [this] { return displays; };
  std::mutex hostMutex;
  SessionList sessions;
  DirectNetworkSettings direct;
  TailnetStatus tailnet;
  HevcProbe probe;
  TransferContext transfer;
  std::optional<Clock::time_point> idleSince;
  std::string lastError;
  std::uint64_t lastErrorAt = 0;
  // Comes last so that everything passed in is already constructed. A mutex can't be copied, so
  // the context refers back into this object, which must outlive any server using it.
  const SessionRouteContext context{isLocal, hostMutex, sessions, direct, tailnet, targets, probe, idleSince, lastError, lastErrorAt, transfer};
};

// Content-Length is the byte count of the serialised body, so the JSON has to be complete before
// the headers are put together.
std::string OfferRequest(const std::string& offer) {
  JsonValue body = MakeJsonObject();
  SetJsonIntMember(body, "fps", 60);
  SetJsonStringMember(body, "displayID", "DISPLAY1");
  SetJsonStringMember(body, "codec", "h264");
  SetJsonStringMember(body, "sdp", offer);
  const std::string text = SerializeJson(body, false);
  return "POST /api/offer HTTP/1.1\r\nHost: box.example.ts.net:7443\r\nX-Forwarded-For: 100.64.0.2\r\n"
         "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\n\r\n" + text;
}

// Per iteration: the answer's time and, when the run connects, the time until connected.
void ReportSpans(benchmark::State& state, double answerSeconds, double connectSeconds, int connected) {
  // Averages over all iterations: 0.25 s in total over 100 runs gives 2.5 ms.
  state.counters["answer_ms"] = benchmark::Counter(answerSeconds * 1000 / static_cast<double>(state.iterations()));
  // Averages over successful connections only: 4.2 s over 28 connected runs gives 150 ms, even if
  // 30 were tried. With none connected the counter is left out, which also avoids dividing by
  // zero.
  if (connected > 0) state.counters["connected_ms"] = benchmark::Counter(connectSeconds * 1000 / connected);
}

void BM_OfferThroughTheRoute(benchmark::State& state) {
  RouteHost host;
  // Declared after `host`, so the server is destroyed first and its routes never outlast the state
  // they use.
  test::RunningServer server([&](HttpServer& s) { RegisterSessionRoutes(s, false, host.context); });
  double answerSeconds = 0, connectSeconds = 0;
  int connected = 0;
  for (auto _ : state) {
    // The DTLS client and ICE peer are new in each iteration and are made before the clock starts,
    // so neither their setup nor building the offer is measured.
    OpensslDtlsClient client;
    BrowserIcePeer peer;
    const std::string request = OfferRequest(OfferForPeer(client.fingerprint(), peer.port()));
    const auto start = Clock::now();
    const auto replies = test::ParseResponses(test::Exchange(server.port(), request));
    const auto answered = Clock::now();
    auto session = host.Only();
    if (replies.empty() || replies.front().status != 200 || !session) {
      state.SkipWithError("offer refused");
      return;
    }
    std::atomic<int> up{0};
    // This is a raw pointer into the session, so the `session` reference is kept until the
    // connection attempt and the watcher thread have both ended.
    RtcSession* transport = session->transport();
    if (state.range(0) == 0) {  // the answer alone
      answerSeconds += Seconds(answered - start);
      state.SetIterationTime(Seconds(answered - start));
      session.reset();
      host.Clear();
      continue;
    }
    // The route offers no callback here, so a thread polls the session's summary and raises `up`,
    // the flag handed to ConnectThroughOpenssl. Polling sleeps at least 200 microseconds between
    // looks, a delay the transport-only run doesn't have. The 20 s limit, counted from `start`,
    // lets join() return even if the session never connects.
    std::thread watch([&] {
      while (up == 0 && Clock::now() - start < std::chrono::seconds(20)) {
        if (session->Summary().connectionState == "connected") up = 1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const bool ok = ConnectThroughOpenssl(transport, peer, client, up);
    // The thread uses `session` and `up` by reference, so it must end before either goes away.
    watch.join();
    const auto done = Clock::now();
    answerSeconds += Seconds(answered - start);
    if (ok) {
      connectSeconds += Seconds(done - start);
      ++connected;
    }
    state.SetIterationTime(Seconds(done - start));
    session.reset();
    host.Clear();
  }
  ReportSpans(state, answerSeconds, connectSeconds, connected);
}

void BM_OfferToTheTransportAlone(benchmark::State& state) {
  double answerSeconds = 0, connectSeconds = 0;
  int connected = 0;
  for (auto _ : state) {
    OpensslDtlsClient client;
    BrowserIcePeer peer;
    const std::string offer = OfferForPeer(client.fingerprint(), peer.port());
    std::atomic<int> up{0};
    RtcSessionConfig config{};
    // The callback gets a pointer to this iteration's `up`, so each path below closes the session
    // before the loop body ends and the flag disappears.
    config.userData = &up;
    config.onConnected = [](void* flag) { static_cast<std::atomic<int>*>(flag)->store(1); };
    config.maxBitrate = 50000000;
    config.minBitrate = 300000;
    config.mtu = 1200;
    config.tailnetOnly = 0;
    const auto start = Clock::now();
    // Creating the session is timed, since the route also creates its own while serving the
    // request.
    RtcSession* session = RtcSessionCreate(&config);
    const char* hosts[] = {"127.0.0.1"};
    std::string answer(32768, '\0');
    // A failed creation becomes -1 without calling RtcHandleOffer, so both failures take the same
    // exit.
    const int result = session ? RtcHandleOffer(session, offer.c_str(), hosts, 1, answer.data(), answer.size()) : -1;
    const auto answered = Clock::now();
    if (result != 0) {
      state.SkipWithError("offer refused");
      RtcSessionClose(session);
      return;
    }
    if (state.range(0) == 0) {  // the answer alone
      answerSeconds += Seconds(answered - start);
      state.SetIterationTime(Seconds(answered - start));
      RtcSessionClose(session);
      continue;
    }
    const bool ok = ConnectThroughOpenssl(session, peer, client, up);
    const auto done = Clock::now();
    answerSeconds += Seconds(answered - start);
    if (ok) {
      connectSeconds += Seconds(done - start);
      ++connected;
    }
    state.SetIterationTime(Seconds(done - start));
    RtcSessionClose(session);
  }
  ReportSpans(state, answerSeconds, connectSeconds, connected);
}

// Argument 0: until the answer (100 runs); 1: until connected (30 runs, each with an openssl peer).
BENCHMARK(BM_OfferThroughTheRoute)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(0)->Iterations(100);
// With manual time the reported figure comes from SetIterationTime alone, leaving the setup and
// teardown inside the loop uncounted.
BENCHMARK(BM_OfferToTheTransportAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(0)->Iterations(100);
BENCHMARK(BM_OfferThroughTheRoute)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1)->Iterations(30);
BENCHMARK(BM_OfferToTheTransportAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
