// The injector's steps below the record handlers. Every function expects the injector's mutex
// to be held.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/input/input_injector.h"

namespace brindle {

inline constexpr int kBrowserButtons = 5;

// Attaches the calling thread to the input desktop unless it did so less than 500 ms ago
// (always when forced). The time is kept per thread, as desktop attachment is.
void ReattachInputDesktop(InputInjector& injector, bool force);
// SendInput; when nothing was inserted (as after a desktop switch), attaches again and sends
// once more without looking at the second result.
void SendInputs(InputInjector& injector, UINT count, INPUT* inputs);
void SendMouseInput(InputInjector& injector, DWORD flags, LONG dx, LONG dy, DWORD mouseData);
void SendScanKey(InputInjector& injector, std::uint8_t code, bool up);
// Down and up for a named key; an up for a key not held sends nothing.
void SetKey(InputInjector& injector, std::string_view name, bool down);
// Button 0-4 down or up, each only when it changes the held state.
void SetMouseButton(InputInjector& injector, int button, bool down);
// The absolute move to fractions (0..1) of the display.
void MoveToDisplay(InputInjector& injector, double x, double y);
// The wheel events of one record (browser deltas in pixels).
void SendWheel(InputInjector& injector, double dx, double dy);
// The sequence rule: false when the record must be dropped. Moves drop records that are not
// newer; buttons only store newer numbers. 0 means none.
bool AcceptSequence(InputInjector& injector, std::uint32_t seq, bool isMove);

}  // namespace brindle
