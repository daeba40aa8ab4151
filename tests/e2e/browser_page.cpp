/*
 * Turns page operations into JSON commands for the browser driver and its replies back into
 * values. Command and Cdp build different command objects, and both pass through Answer, which
 * sends the text, checks "ok" and takes out "value". Open issues the command and then polls the
 * page until its script is usable.
 */
#include "tests/e2e/browser_page.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "foundation/json_parser.h"
#include "foundation/json_writer.h"
#include "tests/support/wait_until.h"

namespace brindle::test {

using namespace std::chrono_literals;

BrowserPage::BrowserPage(const std::string& netns, const std::filesystem::path& profile,
                         const std::string& resolverRules)
    // No sound server for the browser: what it plays must never reach the sink the host records.
    : browser_({"ip", "netns", "exec", netns, "env", "PULSE_SERVER=unix:/nonexistent/native"}, profile,
               {"--ignore-certificate-errors", "--autoplay-policy=no-user-gesture-required",
                "--host-resolver-rules=" + resolverRules}) {}

JsonValue BrowserPage::Answer(const JsonValue& command, const std::string& what, bool failureCounts) {
  const JsonValue reply = ParseJson(browser_.Send(SerializeJson(command, false)));
  // A reply without "ok" counts as a failure too, with "no reply" as the text if it names no
  // error.
  if (!ReadJsonBoolMember(reply, "ok", false)) {
    if (failureCounts) ADD_FAILURE() << what.substr(0, 200) << ": " << ReadJsonStringMember(reply, "error", "no reply");
    return {};
  }
  // Writing the member out and parsing it again gives the caller a value that does not depend on
  // the local reply.
  return ParseJson(SerializeJson(GetJsonMember(reply, "value"), false));
}

JsonValue BrowserPage::Command(const std::string& name, const std::string& argument, bool failureCounts) {
  JsonValue command = MakeJsonObject();
  SetJsonStringMember(command, name.c_str(), argument);
  return Answer(command, name + " " + argument, failureCounts);
}

JsonValue BrowserPage::Cdp(const std::string& method, const std::string& params) {
  JsonValue command = MakeJsonObject();
  SetJsonStringMember(command, "cdp", method);
  SetJsonMember(command, "params", ParseJson(params));
  return Answer(command, method, true);
}

bool BrowserPage::Open(const std::string& url) {
  if (!HasJsonValue(Command("open", url))) return false;
  return WaitUntil([&] {
    // An evaluation that fails between documents gives an empty value, which reads as false and is
    // tried again until the 30 s are up.
    return ReadJsonBool(EvalWhileLoading("document.readyState === 'complete' && typeof startSession === 'function'"),
                        false);
  }, 30s);
}

void BrowserPage::Kill() {
  // The check matters because kill() with 0 or -1 would signal a whole group of processes instead
  // of one.
  if (browser_.browserPid() > 0) kill(browser_.browserPid(), SIGKILL);
}

}  // namespace brindle::test
