#include "tests/support/desktop_model.h"

#include <fstream>

#include "platform/base/machine_model.h"

namespace brindle::test {
namespace {

void WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  std::ofstream out(platform::MachineFolder("desktops") + "/" + file, std::ios::trunc);
  for (const auto& line : lines) out << line << "\n";
}

}  // namespace

void SetDesktopNames(const std::vector<std::string>& names) { WriteLines("names", names); }
void SetInputDesktop(const std::string& name) { WriteLines("input", {name}); }

void RefuseInputDesktopAccess(const std::vector<std::uint32_t>& masks) {
  std::vector<std::string> lines;
  for (auto mask : masks) lines.push_back(std::to_string(mask));
  WriteLines("refused-access", lines);
}

void FailSetThreadDesktop(std::uint32_t error) {
  WriteLines("set-thread-desktop-error", error == 0 ? std::vector<std::string>{} : std::vector{std::to_string(error)});
}

void SetDesktopDisplay(const std::string& desktop, const std::string& display) {
  WriteLines("display-" + desktop, {display});
}

}  // namespace brindle::test
