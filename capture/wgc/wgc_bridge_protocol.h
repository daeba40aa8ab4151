// What the host and the tray say over the capture bridge's pipe, and the names of the objects
// they share. The host sends one request; the tray answers with messages; the host then sends
// control words. All records are little-endian without padding.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows.h"

namespace brindle {

constexpr std::uint32_t kWgcBridgeMagic = 0x32434757;  // "WGC2"
constexpr std::size_t kWgcBridgeRequestBytes = 92;
constexpr std::size_t kWgcBridgeMessageBytes = 20;
constexpr int kWgcBridgeMaxSize = 16384;
constexpr int kWgcBridgeNameUnits = 32;
constexpr DWORD kWgcBridgeInstances = 8;
constexpr DWORD kWgcBridgeBufferBytes = 4096;
// LocalSystem and the owner only, for the pipe, the shared texture and the frame event.
constexpr const char16_t* kWgcBridgeSecurity = u"D:P(A;;GA;;;SY)(A;;GA;;;OW)";

// Host to tray: what to capture and how.
struct WgcBridgeRequest {
  std::uint32_t magic = kWgcBridgeMagic;
  std::uint32_t luidLow = 0;
  std::int32_t luidHigh = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t cursor = 0;
  std::uint32_t hdr = 0;
  std::array<char16_t, kWgcBridgeNameUnits> gdiName{};  // NUL-padded; the last unit stays 0
};

std::array<std::uint8_t, kWgcBridgeRequestBytes> EncodeWgcBridgeRequest(const WgcBridgeRequest& request);
WgcBridgeRequest DecodeWgcBridgeRequest(const std::uint8_t* bytes);
// The tray's checks: magic, sizes 1 to 16,384, cursor and HDR 0 or 1, the name's last unit 0.
bool IsValidWgcBridgeRequest(const WgcBridgeRequest& request);

// Tray to host.
enum class WgcBridgeMessageType : std::uint32_t {
  kAccepted = 0,
  kReady = 1,  // payload: the GUID of the shared names
  kUnavailable = 2,
  kResized = 3,
  kFailed = 4,
};

struct WgcBridgeMessage {
  std::uint32_t type = 0;
  GUID payload{};  // zero unless ready
};

std::array<std::uint8_t, kWgcBridgeMessageBytes> EncodeWgcBridgeMessage(const WgcBridgeMessage& message);
WgcBridgeMessage DecodeWgcBridgeMessage(const std::uint8_t* bytes);

// Control words, host to tray: the handshake first, then the cursor setting.
constexpr std::uint32_t kWgcBridgeCursorOff = 0;
constexpr std::uint32_t kWgcBridgeCursorOn = 1;
constexpr std::uint32_t kWgcBridgeOpened = 2;

// "\\.\pipe\Brindle.WgcBridge.<session>".
std::u16string WgcBridgePipeName(DWORD sessionId);
// "Local\Brindle.WgcBridge.{GUID}" and that name followed by ".Frame".
std::u16string WgcBridgeTextureName(const GUID& guid);
std::u16string WgcBridgeEventName(const GUID& guid);

// One non-blocking read of a message-mode pipe end.
enum class PipeRead { kMessage, kEmpty, kBroken };
PipeRead ReadPipeNow(HANDLE pipe, void* buffer, DWORD size, DWORD* got);
// Reads one message, trying an empty pipe again every `pauseMs` until `deadline` or `stop`;
// kEmpty when none came in time.
PipeRead ReadPipeWithin(HANDLE pipe, void* buffer, DWORD size, DWORD* got,
                        std::chrono::steady_clock::time_point deadline, DWORD pauseMs,
                        const std::atomic<bool>* stop = nullptr);
// One message written whole; false when the pipe took less or failed.
bool WritePipeMessageWhole(HANDLE pipe, const void* bytes, DWORD size);
// Switches an end to message read mode without waiting.
bool SetPipeMessageNoWait(HANDLE pipe);

}  // namespace brindle
