/*
 * Turns the model file's lines into answers for the capture code: a failure code, a yes or no, or
 * a list of formats. Each query loads the lines anew and looks for its keyword; a missing file
 * gives no lines, so nothing fails or is hidden and the defaults hold. The one state kept between
 * queries is the call count per name, which a mutex guards for all threads.
 */
#include "platform/dxgi/capture_model.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/base/machine_model.h"

namespace brindle::platform {
namespace {

std::vector<std::string> ModelLines() {
  std::ifstream in(MachineRootPath() + "/capture/model");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Base 0 lets the script write hex with 0x or plain decimal. Text that is no number gives 0, which
// reads as success.
HRESULT ParseHresult(const std::string& text) { return static_cast<HRESULT>(std::strtoul(text.c_str(), nullptr, 0)); }

// Calls counted per name since the model's text last changed.
class CallCounts {
 public:
  int Next(const std::string& text, const std::string& call) {
    std::lock_guard lock(mutex_);
    // A change restarts the count of every name, not just the one whose line changed. Comparing
    // and counting under one lock gives two threads different indexes.
    if (text != seenText_) {
      seenText_ = text;
      counts_.clear();
    }
    return ++counts_[call];
  }

 private:
  std::mutex mutex_;
  std::string seenText_;
  std::map<std::string, int> counts_;
};

// The words of the first line that starts with `keyword`, without it; empty when none does.
bool FindLine(const std::vector<std::string>& lines, const std::string& keyword, const std::string& first,
              std::vector<std::string>& words) {
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind != keyword) continue;
    words.clear();
    for (std::string word; fields >> word;) words.push_back(word);
    // An empty `first` accepts the line even without words, so callers that need a value check
    // `words` themselves.
    if (first.empty() || (!words.empty() && words[0] == first)) return true;
  }
  return false;
}

}  // namespace

HRESULT CaptureFault(const std::string& call) {
  static CallCounts counts;
  const std::vector<std::string> lines = ModelLines();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // Counted before any line is matched, so calls that do not fail count too. "fail GetDC
  // 0x887A0005 2" lets the first GetDC through, fails the second and lets the third through.
  const int index = counts.Next(text, call);
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string kind, name, hresult;
    int n = 0;
    if (!(fields >> kind >> name >> hresult) || kind != "fail" || name != call) continue;
    if (!(fields >> n) || n == index) return ParseHresult(hresult);
  }
  return 0;
}

bool CaptureInterfaceHidden(const std::string& interfaceName) {
  std::vector<std::string> words;
  return FindLine(ModelLines(), "hide", interfaceName, words);
}

bool CaptureCompileFails(const std::string& entryPoint) {
  std::vector<std::string> words;
  const std::vector<std::string> lines = ModelLines();
  return FindLine(lines, "fail-compile", entryPoint, words) || FindLine(lines, "fail-compile", "*", words);
}

bool CaptureNv12RenderTargetOnly() {
  std::vector<std::string> words;
  return FindLine(ModelLines(), "nv12-render-target-only", "", words);
}

HRESULT CaptureDeviceRemovedReason() {
  std::vector<std::string> words;
  if (!FindLine(ModelLines(), "device-removed", "", words) || words.empty()) return 0;
  return ParseHresult(words[0]);
}

std::vector<UINT> CaptureHdrFormats() {
  std::vector<std::string> words;
  if (!FindLine(ModelLines(), "hdr-formats", "", words) || words.empty()) return {10, 24, 87};
  std::vector<UINT> formats;
  for (const std::string& word : words) formats.push_back(static_cast<UINT>(std::strtoul(word.c_str(), nullptr, 0)));
  return formats;
}

}  // namespace brindle::platform
