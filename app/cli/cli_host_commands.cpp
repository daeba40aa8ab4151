// url, update, direct and display: requests to the host's routes; direct edits the stored
// settings itself when no host runs.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_output.h"
#include "app/cli/local_host_request.h"
#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "network/direct_addresses.h"
#include "network/direct_network_settings.h"
#include "platform/winhttp/winhttp.h"

namespace brindle {
namespace {

// CliUpdate passes this to both of its requests, so the check and the install each get their own
// 15 s wait for an answer.
constexpr int kUpdateTimeoutMs = 15000;
constexpr int kDirectTimeoutMs = 10000;
constexpr int kDisplayTimeoutMs = 15000;
// Both bounds are inclusive: 640 and 32768 pass, 639 and 32769 do not. The error text in
// CliDisplay spells the two numbers out, so a change here needs the same change there.
constexpr int kMinDisplaySide = 640;
constexpr int kMaxDisplaySide = 32768;
// Shared by CliDirect, for a port that is missing or not a number, and by DirectOffline, for a
// number that IsValidDirectPort turns down.
constexpr char kDirectPortText[] = "Direct port must be between 1024 and 65535 (excluding 7443 and 17581).";

// LocalHostRequest leaves the status at 0 on every path where a WinHTTP call fails, so a reply
// such as 500 still counts as a response and its body can be asked for the reason.
bool Responded(const LocalHostResponse& response) { return response.status != 0; }

// The reply's "error", else the fallback.
std::string ErrorOf(const JsonValue& body, const char* fallback) {
  // The empty default makes a missing "error" and an empty one look the same, so the user gets the
  // fallback text in both cases.
  const std::string error = ReadJsonStringMember(body, "error", "");
  return error.empty() ? fallback : error;
}

// Ends a command that went well: the buffered lines are pushed out before the exit code goes back.
int Succeeded() {
  std::fflush(stdout);
  return 0;
}

// What the user asked of `direct`, kept beside the JSON body so that DirectOffline can apply the
// same request when there is no host to post it to. The port is filled in for "on" alone.
struct DirectRequest {
  std::string action;
  std::optional<int> port;
};

// Loads the stored settings, changes just what the request names, saves them and prints the
// result. Each check that can fail returns before the save, so a rejected port or a failed token
// leaves the stored settings as they were.
int DirectOffline(const DirectRequest& request) {
  DirectNetworkSettings settings = LoadDirectSettings();
  if (request.action == "on") settings.enabled = true;
  if (request.action == "off") settings.enabled = false;
  if (request.port) {
    // The range is checked on the int, before the cast to 16 bits: 72980 would otherwise wrap to
    // 7444 (72980 - 65536) and be stored as a valid port.
    if (!IsValidDirectPort(*request.port)) return PrintCliError(kDirectPortText);
    settings.port = static_cast<std::uint16_t>(*request.port);
  }
  // Turning Direct on for the first time needs a token as much as rotating does. "off" leaves the
  // stored token in place, so a later "on" finds it and the old links keep their token.
  if (request.action == "rotate-token" || (settings.enabled && settings.token.empty())) {
    std::string error;
    settings.token = GenerateDirectToken(&error);
    // An empty token is the sign of failure here; returning now keeps it from being saved over the
    // old one.
    if (settings.token.empty()) return PrintCliError(error.empty() ? "Failed to generate random token" : error);
  }
  std::string error;
  if (!SaveDirectSettings(settings, &error)) {
    return PrintCliError(error.empty() ? "Could not save Direct Network settings." : error);
  }
  std::printf("Direct:   %s (port %d; starts on next `brindle start`)\n", settings.enabled ? "enabled" : "disabled",
              settings.port);
  // After "rotate-token" on a disabled listener the new token is saved but no links are listed.
  if (settings.enabled && !settings.token.empty()) {
    const std::vector<DirectAddress> addresses = ListDirectAddresses();
    if (!addresses.empty()) {
      std::printf("URLs:\n");
      for (const DirectAddress& address : addresses) {
        std::printf("  - %s\n", DirectShareUrl(address.address, settings.port, settings.token).c_str());
      }
    }
  }
  return Succeeded();
}

}  // namespace

// Prints the bare URL on standard output and each failure on standard error, so a script can
// capture the output as it is.
int CliUrl(const std::vector<std::string>&) {
  const JsonValue status = FetchHostStatus();
  if (!HasJsonValue(status)) return PrintCliError(kNotRunningText);
  const std::string url = ReadJsonStringMember(status, "url", "");
  if (!url.empty()) {
    std::printf("%s\n", url.c_str());
    return Succeeded();
  }
  // The host runs but has no URL yet; its own reason is preferred to the general text.
  const std::string networkError = ReadJsonStringMember(status, "networkError", "");
  return PrintCliError(networkError.empty() ? "Tailscale HTTPS URL is not ready yet." : networkError);
}

// Works in two requests: the check, then the install if the check names a different version.
// Success means that the host accepted the install request; the command does not wait for the
// update to finish.
int CliUpdate(const std::vector<std::string>&) {
  const LocalHostResponse check = LocalHostRequest("POST", "/api/update/check", "{\"manual\":true}", kUpdateTimeoutMs);
  if (!Responded(check)) {
    return PrintCliError(ConnectionFailureText(check, "Timed out waiting for Brindle host to check for updates."));
  }
  const JsonValue body = ParseJson(check.body);
  // "ok" defaults to true, so a 200 reply without that member passes and an explicit false fails.
  if (check.status != 200 || !IsJsonValueObject(body) || !ReadJsonBoolMember(body, "ok", true)) {
    return PrintCliError(ErrorOf(body, "Could not check for updates."));
  }
  JsonRef update = FindJsonMember(body, "update");
  // The version at the top of the reply comes first, the one inside "update" is the stand-by; with
  // neither, the text below leaves the version out.
  std::string current = ReadJsonStringMember(body, "currentVersion", "");
  if (current.empty()) current = ReadJsonStringMember(update, "current", "");
  const std::string available = ReadJsonStringMember(update, "available", "");
  // Three things mean there is nothing to install: the flag is false or missing, no version is
  // named, or the named one equals the current one. Versions are compared as text for equality,
  // not for which is newer.
  if (!ReadJsonBoolMember(body, "updateAvailable", false) || available.empty() || available == current) {
    if (current.empty()) {
      std::printf("Up to date.\n");
    } else {
      std::printf("Up to date (%s).\n", current.c_str());
    }
    return Succeeded();
  }
  const LocalHostResponse install = LocalHostRequest("POST", "/api/update/install", "", kUpdateTimeoutMs);
  if (!Responded(install)) {
    return PrintCliError(ConnectionFailureText(install, "Timed out waiting for Brindle host to start update."));
  }
  if (install.status != 200) return PrintCliError(ErrorOf(ParseJson(install.body), "Could not start update."));
  std::printf("Updating %s -> %s...\n", current.c_str(), available.c_str());
  return Succeeded();
}

// Reads the subcommand into a JSON body for the host and a DirectRequest for the offline route,
// then tries the host first. A wrong subcommand or port text returns before anything is sent.
int CliDirect(const std::vector<std::string>& args) {
  if (args.size() < 3) return PrintCliError("Usage: brindle direct on [--port N] | off | rotate-token");
  DirectRequest request{.action = args[2]};
  JsonValue body = MakeJsonObject();
  if (request.action == "on") {
    SetJsonBoolMember(body, "enabled", true);
    // A "--port" the user typed must name a port: a missing or misspelt number is not a request
    // to keep the old one.
    const bool portGiven = std::find(args.begin(), args.end(), "--port") != args.end();
    request.port = OptionIntValue(args, "--port");
    // OptionIntValue gives no value both without the flag and for "--port 80x"; portGiven tells
    // the two apart. A number outside the range, such as 80, passes this line, and DirectOffline
    // checks it when there is no host to connect to.
    if (portGiven && !request.port) return PrintCliError(kDirectPortText);
    // Without "--port" the member is left out of the body rather than sent with a default.
    if (request.port) SetJsonIntMember(body, "port", *request.port);
  } else if (request.action == "off") {
    SetJsonBoolMember(body, "enabled", false);
  } else if (request.action == "rotate-token") {
    SetJsonBoolMember(body, "rotateToken", true);
  } else {
    return PrintCliError("Unknown direct subcommand: " + request.action);
  }
  const LocalHostResponse response = LocalHostRequest("POST", "/api/direct", SerializeJson(body, false), kDirectTimeoutMs);
  if (Responded(response)) {
    const JsonValue reply = ParseJson(response.body);
    if (response.status != 200 || !IsJsonValueObject(reply)) {
      return PrintCliError(ErrorOf(reply, "Could not update Direct Network settings."));
    }
    // What is printed comes from the reply, not from the request, so it shows the state the host
    // reports; a reply without "enabled" reads as disabled.
    const bool enabled = ReadJsonBoolMember(reply, "enabled", false);
    std::printf("Direct:   %s (port %d)\n", enabled ? "enabled" : "disabled",
                static_cast<int>(ReadJsonInt64Member(reply, "port", kDefaultDirectPort)));
    JsonRef urls = FindJsonMember(reply, "urls");
    if (enabled && IsJsonArray(urls) && GetJsonSize(urls) > 0) {
      std::printf("URLs:\n");
      PrintUrlList(urls);
    }
    return Succeeded();
  }
  // Only a refused connection leads to the stored settings. After a timeout a host may be there
  // and still act on the request, so editing the settings behind it could leave the two in
  // disagreement.
  if (response.winHttpError == ERROR_WINHTTP_CANNOT_CONNECT) return DirectOffline(request);
  return PrintCliError(
      ConnectionFailureText(response, "Timed out waiting for Brindle host to update Direct Network settings."));
}

// "remove" sends its request at once and looks at no further arguments; "add" checks all its
// options before it sends anything, so a bad option creates no display.
int CliDisplay(const std::vector<std::string>& args) {
  if (args.size() < 3) return PrintCliError("Usage: brindle display <add|remove> [--width W] [--height H] [--hidpi]");
  const std::string& action = args[2];
  if (action == "remove") {
    const LocalHostResponse response = LocalHostRequest("DELETE", "/api/displays/virtual", "", kDisplayTimeoutMs);
    if (!Responded(response)) return PrintCliError(kNotRunningText);
    if (response.status != 200) return PrintCliError(ErrorOf(ParseJson(response.body), "Could not remove virtual display."));
    std::printf("Display:  removed\n");
    return Succeeded();
  }
  if (action != "add") return PrintCliError("Unknown display action `" + action + "`. Expected `add` or `remove`.");
  // The size requested when an option is left out: `display add --width 2560` asks for 2560x1080.
  int width = 1920;
  int height = 1080;
  bool hiDpi = false;
  // Options start at index 3, after the program, "display" and "add".
  for (std::size_t i = 3; i < args.size(); ++i) {
    // This reference stays bound to the flag when ++i below moves on to its value; the choice
    // between width and height at the end of that branch relies on it.
    const std::string& option = args[i];
    if (option == "--hidpi") {
      hiDpi = true;
    } else if ((option == "--width" || option == "--height") && i + 1 < args.size()) {
      // Text that is not a number becomes 0, which is below the minimum, so one range check
      // rejects both "abc" and 100.
      const int value = ParseIntOption(args[++i]).value_or(0);
      if (value < kMinDisplaySide || value > kMaxDisplaySide) {
        return PrintCliError("Invalid display dimension. Expected an integer between 640 and 32768.");
      }
      (option == "--width" ? width : height) = value;
    } else {
      return PrintCliError("Unknown option `" + option + "`.");
    }
  }
  JsonValue body = MakeJsonObject();
  SetJsonIntMember(body, "width", width);
  SetJsonIntMember(body, "height", height);
  SetJsonBoolMember(body, "hiDPI", hiDpi);
  const LocalHostResponse response = LocalHostRequest("POST", "/api/displays", SerializeJson(body, false), kDisplayTimeoutMs);
  if (!Responded(response)) return PrintCliError(kNotRunningText);
  const JsonValue reply = ParseJson(response.body);
  if (response.status != 200 || !IsJsonValueObject(reply)) {
    return PrintCliError(ErrorOf(reply, "Could not create virtual display."));
  }
  // Each size the reply leaves out is printed as requested: with no sizes in the reply, a 1920 by
  // 1080 request prints "1920x1080 (1920x1080 px)".
  std::printf("Display:  %dx%d (%dx%d px)\n", static_cast<int>(ReadJsonInt64Member(reply, "width", width)),
              static_cast<int>(ReadJsonInt64Member(reply, "height", height)),
              static_cast<int>(ReadJsonInt64Member(reply, "pixelWidth", width)),
              static_cast<int>(ReadJsonInt64Member(reply, "pixelHeight", height)));
  return Succeeded();
}

}  // namespace brindle
