// The display routes on a real RandR server (Xorg with the dummy driver) with the virtual display
// driver's stand-in: refusals with their exact texts, a physical mode change and its restore
// state, the virtual display's mode and removal, and the session follow-up that switches only the
// requester's own session while the others hear that the desktop changed.
#include <gtest/gtest.h>

#include <memory>

#include "capture/displays/display_list.h"
#include "capture/virtual_display/virtual_display_control.h"
#include "capture/virtual_display/virtual_display_devices.h"
#include "platform/advapi32/process_token.h"
#include "foundation/json_parser.h"
#include "host/host_api_routes.h"
#include "tests/host/host_state_fixture.h"
#include "tests/support/test_environment.h"
#include "tests/support/virtual_display_driver_standin.h"
#include "tests/support/xorg_dummy_server.h"

namespace brindle {
namespace {

HttpRequest Request(const char* method, const std::string& id, std::string body = {}) {
  HttpRequest request;
  request.method = method;
  request.pathParam = id;
  request.remoteAddress = "127.0.0.1";
  request.headers = {{"host", "box.tail1234.ts.net:7443"}, {"x-forwarded-for", "100.64.0.9"}};
  request.body = std::move(body);
  return request;
}

std::string ErrorText(const HttpResponse& response) {
  return ReadJsonStringMember(ParseJsonString(response.body), "error", "");
}

// DUMMY2 (\\.\DISPLAY3) is the physical monitor; the stand-in drives DUMMY1 (\\.\DISPLAY2).
class DisplayRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::XorgDummyServer>();
    ASSERT_TRUE(server_->started());
    display_ = std::make_unique<test::ScopedVariable>("DISPLAY", server_->displayName());
    ASSERT_TRUE(server_->ShowOutput("DUMMY2", {{1920, 1080, 60}, {1280, 720, 60}, {1024, 768, 60}}, true));
    fixture_.captureTargets = EnumerateDisplays;
  }
  HttpResponse Modes(const char* method, const std::string& id, std::string body = {}) {
    HttpRequest request = Request(method, id, std::move(body));
    HttpResponse response;
    HandleDisplayModes(fixture_.context, false, request, response);
    return response;
  }
  HttpResponse Remove(const std::string& id) {
    HttpRequest request = Request("DELETE", id);
    HttpResponse response;
    HandleRemoveVirtualDisplay(fixture_.context, request, response);
    return response;
  }
  HttpResponse Add(std::string body) {
    HttpRequest request = Request("POST", "", std::move(body));
    HttpResponse response;
    HandleAddVirtualDisplay(fixture_.context, request, response);
    return response;
  }
  void AddSession(const std::string& id, const std::string& client, const std::string& displayId) {
    DisplayInfo display;
    display.id = displayId;
    auto session = std::make_shared<RemoteSession>(fixture_.hevcProbe, display, 30, 10000000, false);
    fixture_.sessions.push_back(SessionEntry{.sessionId = id, .clientAddress = client, .displayId = displayId,
                                             .session = session});
  }

  test::ScopedMachineRoot machine_;
  std::unique_ptr<test::XorgDummyServer> server_;
  std::unique_ptr<test::ScopedVariable> display_;
  test::HostStateFixture fixture_;
};

TEST_F(DisplayRoutesTest, RefusalsCarryTheirTexts) {
  struct Case {
    const char* name;
    const char* method;
    std::string id;
    std::string body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"unknown display", "GET", "DISPLAY9", "", 404, "Display unavailable"},
      {"no virtual display yet", "POST", "virtual", R"({"width": 1280, "height": 720})", 404, "Display unavailable"},
      {"not JSON", "POST", "DISPLAY3", "{", 400, "Invalid JSON body"},
      {"not an object", "POST", "DISPLAY3", "[1280, 720]", 400, "Expected a mode request"},
      {"width 0", "POST", "DISPLAY3", R"({"width": 0, "height": 720})", 400, "Invalid display dimensions"},
      {"width 32,769", "POST", "DISPLAY3", R"({"width": 32769, "height": 720})", 400, "Invalid display dimensions"},
      {"height as text", "POST", "DISPLAY3", R"({"width": 1280, "height": "720"})", 400, "Invalid display dimensions"},
      {"no such mode", "POST", "DISPLAY3", R"({"width": 1366, "height": 768})", 422,
       "This monitor does not support that resolution at a compatible refresh rate."},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const HttpResponse response = Modes(item.method, item.id, item.body);
    EXPECT_EQ(response.status, item.status) << response.body;
    EXPECT_EQ(ErrorText(response), item.error);
  }
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
  const HttpResponse physical = Remove("DISPLAY3");
  EXPECT_EQ(physical.status, 404);
  EXPECT_EQ(ErrorText(physical), "Virtual display not found.");

  fixture_.displayControlEnabled = false;
  EXPECT_EQ(ErrorText(Modes("GET", "DISPLAY3")), "Physical display modes unavailable");
  EXPECT_EQ(ErrorText(Remove("DISPLAY3")), "Virtual displays unavailable");
}

TEST_F(DisplayRoutesTest, APhysicalChangeAnswersTheChangedDisplayAndArmsTheRestore) {
  const HttpResponse list = Modes("GET", "DISPLAY3");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, R"([{"width":1920,"height":1080},{"width":1280,"height":720},{"width":1024,"height":768}])");

  fixture_.displayModesDirty = false;
  fixture_.idleSince = std::chrono::steady_clock::now();
  const HttpResponse changed = Modes("POST", "DISPLAY3", R"({"width": 640, "height": 360, "hiDPI": true})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1280x720_60");
  const JsonValue reply = ParseJsonString(changed.body);
  EXPECT_EQ(ReadJsonStringMember(reply, "id", ""), "DISPLAY3");
  EXPECT_EQ(ReadJsonInt64Member(reply, "pixelWidth", 0), 1280);
  EXPECT_TRUE(ReadJsonBoolMember(reply, "canRestore", false));
  EXPECT_FALSE(FindJsonMember(reply, "reconnectRequired"));
  EXPECT_TRUE(fixture_.displayModesDirty);
  EXPECT_FALSE(fixture_.idleSince.has_value());

  const HttpResponse restored = Modes("POST", "DISPLAY3", R"({"restore": true})");
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60");
  EXPECT_FALSE(ReadJsonBoolMember(ParseJsonString(restored.body), "canRestore", true));
}

TEST_F(DisplayRoutesTest, OnlyTheRequestersOwnSessionIsSwitched) {
  AddSession("mine", "100.64.0.9", "DISPLAY3");
  AddSession("theirs", "100.64.0.77", "DISPLAY3");
  // The requester's session has no transport yet, so its switch fails: the client must reconnect.
  const HttpResponse changed = Modes("POST", "DISPLAY3", R"({"width": 1280, "height": 720, "sessionID": "mine"})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_TRUE(ReadJsonBoolMember(ParseJsonString(changed.body), "reconnectRequired", false));
  EXPECT_EQ(fixture_.sessions.size(), 2u) << "nobody is taken out";

  // A request naming a session of another client switches nothing.
  const HttpResponse other = Modes("POST", "DISPLAY3", R"({"width": 1024, "height": 768, "sessionID": "theirs"})");
  ASSERT_EQ(other.status, 200) << other.body;
  EXPECT_FALSE(FindJsonMember(ParseJsonString(other.body), "reconnectRequired"));
}

TEST_F(DisplayRoutesTest, TheVirtualDisplaysModeAndRemoval) {
  test::VirtualDisplayDriverStandIn driver(*server_, {});
  std::string error;
  ASSERT_TRUE(SetVirtualDisplayMode(1920, 1080, false, &error)) << error;

  EXPECT_EQ(ErrorText(Modes("POST", "virtual", R"({"width": 0, "height": 720})")), "Invalid display dimensions");
  EXPECT_EQ(ErrorText(Modes("POST", "virtual", R"({"width": 32769, "height": 720})")), "Invalid display dimensions");
  const HttpResponse changed = Modes("POST", "virtual", R"({"width": 1280, "height": 720})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  const JsonValue reply = ParseJsonString(changed.body);
  EXPECT_EQ(ReadJsonStringMember(reply, "id", ""), "DISPLAY2");
  EXPECT_EQ(ReadJsonStringMember(reply, "name", ""), "Virtual Display");
  EXPECT_EQ(ReadJsonInt64Member(reply, "pixelWidth", 0), 1280);
  EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60") << "the physical monitor is untouched";

  AddSession("on the virtual display", "100.64.0.9", "DISPLAY2");
  AddSession("on the physical one", "100.64.0.9", "DISPLAY3");
  const HttpResponse removed = Remove("virtual");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.body, "{}");
  ASSERT_EQ(fixture_.sessions.size(), 1u);
  EXPECT_EQ(fixture_.sessions[0].sessionId, "on the physical one");
  EXPECT_EQ(ErrorText(Remove("virtual")), "Virtual display not found.");
}

TEST_F(DisplayRoutesTest, AddingRefusesBadRequestsAndAHostThatCannotInstallTheDriver) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", "{", 400, "Invalid JSON body"},
      {"not an object", "[1920, 1080]", 400, "Expected a virtual display request"},
      {"width 639", R"({"width": 639})", 400, "Invalid display dimensions"},
      {"height 32,769", R"({"height": 32769})", 400, "Invalid display dimensions"},
      {"width as text", R"({"width": "1920"})", 400, "Invalid display dimensions"},
      {"a fraction", R"({"width": 1280.5, "height": 720})", 400, "Invalid display dimensions"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const HttpResponse response = Add(item.body);
    EXPECT_EQ(response.status, item.status) << response.body;
    EXPECT_EQ(ErrorText(response), item.error);
  }

  // No driver and no administrator: the host says how to get one, with a code the client knows.
  const test::ScopedVariable unelevated = test::ScopedAccountMark(platform::kElevatedVariable, false);
  const HttpResponse missing = Add("{}");
  EXPECT_EQ(missing.status, 412);
  const JsonValue reply = ParseJsonString(missing.body);
  EXPECT_EQ(ReadJsonStringMember(reply, "error", ""),
            "Virtual Display Driver is not installed. Click Add Virtual Display in the Brindle panel on Windows to "
            "install it in one click.");
  EXPECT_EQ(ReadJsonStringMember(reply, "code", ""), "vdd-not-installed");

  fixture_.displayControlEnabled = false;
  EXPECT_EQ(Add("{}").status, 404);
  EXPECT_EQ(ErrorText(Add("{}")), "Virtual displays unavailable");
}

TEST_F(DisplayRoutesTest, AnElevatedHostWhoseDriverDownloadFailsAnswers500) {
  // The build's release servers are reserved names that resolve nowhere.
  const test::ScopedVariable elevated = test::ScopedAccountMark(platform::kElevatedVariable, true);
  const test::ScopedTempDir temp;
  const test::ScopedVariable tmpdir("TMPDIR", temp.path().string());
  const HttpResponse response = Add("{}");
  EXPECT_EQ(response.status, 500) << response.body;
  EXPECT_NE(ErrorText(response), "");
  EXPECT_FALSE(IsVirtualDisplayDriverInstalled());
}

TEST_F(DisplayRoutesTest, AddingShowsTheVirtualDisplayAtTheSizeAskedFor) {
  test::VirtualDisplayDriverStandIn driver(*server_, {});
  struct Case {
    const char* name;
    std::string body;
    int width, height;
  };
  const Case cases[] = {
      {"no members", "{}", 1920, 1080},
      {"null width", R"({"width": null, "height": 720})", 1920, 720},
      {"hiDPI", R"({"width": 1000, "height": 700, "hiDPI": true})", 2000, 1400},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const HttpResponse response = Add(item.body);
    ASSERT_EQ(response.status, 200) << response.body;
    const JsonValue reply = ParseJsonString(response.body);
    EXPECT_EQ(ReadJsonStringMember(reply, "id", ""), "DISPLAY2");
    EXPECT_EQ(ReadJsonStringMember(reply, "name", ""), "Virtual Display");
    EXPECT_TRUE(ReadJsonBoolMember(reply, "isVirtual", false));
    EXPECT_EQ(ReadJsonInt64Member(reply, "pixelWidth", 0), item.width);
    EXPECT_EQ(ReadJsonInt64Member(reply, "pixelHeight", 0), item.height);
    EXPECT_EQ(server_->CurrentMode("DUMMY1"),
              "vdd_" + std::to_string(item.width) + "x" + std::to_string(item.height) + "_60");
    EXPECT_EQ(server_->CurrentMode("DUMMY2"), "1920x1080_60") << "the physical monitor is untouched";
  }
}

}  // namespace
}  // namespace brindle
