#include "capture/wgc/wgc_bridge_protocol.h"

#include <cstring>

#include "platform/combase/combase_guid.h"

namespace brindle {

namespace {

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t Get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

}  // namespace

std::array<std::uint8_t, kWgcBridgeRequestBytes> EncodeWgcBridgeRequest(const WgcBridgeRequest& request) {
  std::array<std::uint8_t, kWgcBridgeRequestBytes> bytes{};
  Put32(&bytes[0], request.magic);
  Put32(&bytes[4], request.luidLow);
  Put32(&bytes[8], static_cast<std::uint32_t>(request.luidHigh));
  Put32(&bytes[12], request.width);
  Put32(&bytes[16], request.height);
  Put32(&bytes[20], request.cursor);
  Put32(&bytes[24], request.hdr);
  for (int i = 0; i < kWgcBridgeNameUnits; ++i) Put16(&bytes[28 + 2 * i], request.gdiName[i]);
  return bytes;
}

WgcBridgeRequest DecodeWgcBridgeRequest(const std::uint8_t* bytes) {
  WgcBridgeRequest request;
  request.magic = Get32(bytes);
  request.luidLow = Get32(bytes + 4);
  request.luidHigh = static_cast<std::int32_t>(Get32(bytes + 8));
  request.width = Get32(bytes + 12);
  request.height = Get32(bytes + 16);
  request.cursor = Get32(bytes + 20);
  request.hdr = Get32(bytes + 24);
  for (int i = 0; i < kWgcBridgeNameUnits; ++i) request.gdiName[i] = Get16(bytes + 28 + 2 * i);
  return request;
}

bool IsValidWgcBridgeRequest(const WgcBridgeRequest& request) {
  const auto inSize = [](std::uint32_t value) { return value >= 1 && value <= kWgcBridgeMaxSize; };
  return request.magic == kWgcBridgeMagic && inSize(request.width) && inSize(request.height) && request.cursor <= 1 &&
         request.hdr <= 1 && request.gdiName[kWgcBridgeNameUnits - 1] == 0;
}

std::array<std::uint8_t, kWgcBridgeMessageBytes> EncodeWgcBridgeMessage(const WgcBridgeMessage& message) {
  std::array<std::uint8_t, kWgcBridgeMessageBytes> bytes{};
  Put32(&bytes[0], message.type);
  Put32(&bytes[4], message.payload.Data1);
  Put16(&bytes[8], message.payload.Data2);
  Put16(&bytes[10], message.payload.Data3);
  std::memcpy(&bytes[12], message.payload.Data4, 8);
  return bytes;
}

WgcBridgeMessage DecodeWgcBridgeMessage(const std::uint8_t* bytes) {
  WgcBridgeMessage message;
  message.type = Get32(bytes);
  message.payload.Data1 = Get32(bytes + 4);
  message.payload.Data2 = Get16(bytes + 8);
  message.payload.Data3 = Get16(bytes + 10);
  std::memcpy(message.payload.Data4, bytes + 12, 8);
  return message;
}

std::u16string WgcBridgePipeName(DWORD sessionId) {
  std::u16string name = u"\\\\.\\pipe\\Brindle.WgcBridge.";
  for (const char c : std::to_string(sessionId)) name += static_cast<char16_t>(c);
  return name;
}

std::u16string WgcBridgeTextureName(const GUID& guid) {
  char16_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return u"Local\\Brindle.WgcBridge." + std::u16string(text);
}

std::u16string WgcBridgeEventName(const GUID& guid) { return WgcBridgeTextureName(guid) + u".Frame"; }

PipeRead ReadPipeNow(HANDLE pipe, void* buffer, DWORD size, DWORD* got) {
  *got = 0;
  if (ReadFile(pipe, buffer, size, got, nullptr)) return PipeRead::kMessage;
  const DWORD error = GetLastError();
  // A longer message than the record is no record: the connection is treated as broken.
  return error == ERROR_NO_DATA ? PipeRead::kEmpty : PipeRead::kBroken;
}

PipeRead ReadPipeWithin(HANDLE pipe, void* buffer, DWORD size, DWORD* got,
                        std::chrono::steady_clock::time_point deadline, DWORD pauseMs,
                        const std::atomic<bool>* stop) {
  for (;;) {
    const PipeRead read = ReadPipeNow(pipe, buffer, size, got);
    if (read != PipeRead::kEmpty) return read;
    if ((stop != nullptr && stop->load()) || std::chrono::steady_clock::now() >= deadline) return PipeRead::kEmpty;
    Sleep(pauseMs);
  }
}

bool WritePipeMessageWhole(HANDLE pipe, const void* bytes, DWORD size) {
  DWORD put = 0;
  return WriteFile(pipe, bytes, size, &put, nullptr) && put == size;
}

bool SetPipeMessageNoWait(HANDLE pipe) {
  DWORD mode = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
  return SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != FALSE;
}

}  // namespace brindle
