// The page of headless Chromium (tests/support/devtools_browser.h) in a network namespace of a
// whole-system test's own, driven by JSON values: open a page of the host's, evaluate expressions,
// send DevTools commands, one at a time.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/json_value.h"
#include "tests/support/devtools_browser.h"

namespace brindle::test {

class BrowserPage {
 public:
  // `resolverRules` maps the host's names ("MAP name address") for this browser.
  BrowserPage(const std::string& netns, const std::filesystem::path& profile, const std::string& resolverRules);

  // The value of the command's answer; failures are recorded (unless only waited through) and give
  // an empty value.
  JsonValue Command(const std::string& name, const std::string& argument, bool failureCounts = true);
  JsonValue Eval(const std::string& expression) { return Command("eval", expression); }
  // For waits on a page that is still loading: between two documents there is no context to
  // evaluate in, which only means "not yet".
  JsonValue EvalWhileLoading(const std::string& expression) { return Command("eval", expression, false); }
  // A DevTools command to the page; `params` is a JSON object text.
  JsonValue Cdp(const std::string& method, const std::string& params);
  // Opens a page of the host's and waits until it has loaded with its startSession function.
  bool Open(const std::string& url);
  void Close() { Command("close", "1"); }
  // The browser dies (the driver stays, and ends it when this goes).
  void Kill();

 private:
  JsonValue Answer(const JsonValue& command, const std::string& what, bool failureCounts);

  DevToolsBrowser browser_;
};

}  // namespace brindle::test
