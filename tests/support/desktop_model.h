// Writes the desktops of the machine model (platform/user32/desktop_model.h) for a test: which
// desktop receives input, what OpenInputDesktop and SetThreadDesktop refuse, and the X display of
// a desktop. Use inside a ScopedMachineRoot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindle::test {

void SetDesktopNames(const std::vector<std::string>& names);
void SetInputDesktop(const std::string& name);
void RefuseInputDesktopAccess(const std::vector<std::uint32_t>& masks);
// 0 lets SetThreadDesktop succeed again.
void FailSetThreadDesktop(std::uint32_t error);
void SetDesktopDisplay(const std::string& desktop, const std::string& display);

}  // namespace brindle::test
