/*
 * Compares the name of the desktop receiving input with that of the calling thread's desktop,
 * ignoring case, and leaves all three flags false with a nonzero error when either name can't be
 * read.
 */
#include "capture/pipeline/input_desktop_state.h"

#include <string>

#include "foundation/input_desktop.h"
#include "foundation/path_normalization.h"
#include "platform/windows.h"

namespace brindle {

InputDesktopState GetInputDesktopState() {
  InputDesktopState state;
  HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (input == nullptr) {
    state.error = GetLastError();
    // An error of 0 would read as success, so a failure without a code gets a general one.
    if (state.error == 0) state.error = ERROR_GEN_FAILURE;
    return state;
  }
  std::uint32_t inputError = 0;
  std::uint32_t threadError = 0;
  const std::u16string inputName = GetDesktopName(input, &inputError);
  // The thread's desktop handle belongs to the system and is not closed.
  const std::u16string threadName = GetDesktopName(GetThreadDesktop(GetCurrentThreadId()), &threadError);
  // Closed before the name check, so both returns below are covered.
  CloseDesktop(input);
  if (inputName.empty() || threadName.empty()) {
    // The input desktop's error takes precedence over the thread's.
    state.error = inputError != 0 ? inputError : threadError;
    if (state.error == 0) state.error = ERROR_GEN_FAILURE;
    return state;
  }
  state.sameDesktop = EqualsIgnoringCase(inputName, threadName);
  state.differentDesktop = !state.sameDesktop;
  state.secureDesktop = !EqualsIgnoringCase(inputName, u"Default");
  return state;
}

}  // namespace brindle
