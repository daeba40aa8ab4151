#include "capture/wgc/wgc_bridge_client.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "capture/wgc/wgc_bridge_protocol.h"

namespace brindle {

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr auto kAcceptTime = std::chrono::milliseconds(150);
constexpr auto kReadyTime = std::chrono::milliseconds(2000);
constexpr DWORD kImagePathUnits = 32768;
constexpr DWORD kFrameSliceMs = 10;

// The full image path of a process, empty when it cannot be read.
std::u16string ImagePathOf(HANDLE process) {
  std::vector<char16_t> path(kImagePathUnits);
  DWORD size = kImagePathUnits;
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return std::u16string(path.data(), size);
}

bool SendWord(HANDLE pipe, std::uint32_t word) { return WritePipeMessageWhole(pipe, &word, sizeof(word)); }

// The next message within `deadline`; false for a broken pipe, a wrong-sized one or no message.
bool ReadMessageBy(HANDLE pipe, Clock::time_point deadline, WgcBridgeMessage* message) {
  std::uint8_t bytes[kWgcBridgeMessageBytes + 1];
  DWORD got = 0;
  if (ReadPipeWithin(pipe, bytes, sizeof(bytes), &got, deadline, 1) != PipeRead::kMessage ||
      got != kWgcBridgeMessageBytes) {
    return false;
  }
  *message = DecodeWgcBridgeMessage(bytes);
  return true;
}

}  // namespace

bool VerifyWgcBridgeServer(HANDLE pipe) {
  ULONG serverPid = 0;
  DWORD serverSession = 0;
  DWORD ownSession = 0;
  if (!GetNamedPipeServerProcessId(pipe, &serverPid) || !ProcessIdToSessionId(serverPid, &serverSession) ||
      !ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) || serverSession != ownSession) {
    return false;
  }
  ScopedHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid));
  if (!server) return false;
  const std::u16string serverImage = ImagePathOf(server.get());
  const std::u16string ownImage = ImagePathOf(GetCurrentProcess());
  return !serverImage.empty() && !ownImage.empty() &&
         CompareStringOrdinal(serverImage.c_str(), static_cast<int>(serverImage.size()), ownImage.c_str(),
                              static_cast<int>(ownImage.size()), TRUE) == CSTR_EQUAL;
}

std::unique_ptr<WgcBridgeClient> ConnectWgcBridge(ID3D11Device* device, std::uint64_t adapterLuid,
                                                  const std::u16string& gdiName, int width, int height, bool cursor,
                                                  bool hdr, int* status) {
  *status = kWgcBridgeFailed;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return nullptr;
  auto client = std::make_unique<WgcBridgeClient>();
  // Identification only: a server that is not the tray must never act as the host.
  client->pipe.reset(CreateFileW(WgcBridgePipeName(session).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (client->pipe.get() == INVALID_HANDLE_VALUE) {
    client->pipe.release();
    return nullptr;
  }
  const HANDLE pipe = client->pipe.get();
  if (!VerifyWgcBridgeServer(pipe) || !SetPipeMessageNoWait(pipe)) return nullptr;
  if (gdiName.size() >= kWgcBridgeNameUnits) return nullptr;

  WgcBridgeRequest request;
  request.luidLow = static_cast<std::uint32_t>(adapterLuid & 0xFFFFFFFFu);
  request.luidHigh = static_cast<std::int32_t>(adapterLuid >> 32);
  request.width = static_cast<std::uint32_t>(width);
  request.height = static_cast<std::uint32_t>(height);
  request.cursor = cursor ? 1 : 0;
  request.hdr = hdr ? 1 : 0;
  std::copy(gdiName.begin(), gdiName.end(), request.gdiName.begin());
  const auto bytes = EncodeWgcBridgeRequest(request);
  if (!WritePipeMessageWhole(pipe, bytes.data(), static_cast<DWORD>(bytes.size()))) return nullptr;

  WgcBridgeMessage message;
  if (!ReadMessageBy(pipe, Clock::now() + kAcceptTime, &message)) return nullptr;
  if (message.type == static_cast<std::uint32_t>(WgcBridgeMessageType::kUnavailable)) {
    *status = kWgcBridgeUnavailable;
    return nullptr;
  }
  if (message.type != static_cast<std::uint32_t>(WgcBridgeMessageType::kAccepted)) return nullptr;
  if (!ReadMessageBy(pipe, Clock::now() + kReadyTime, &message)) return nullptr;
  if (message.type == static_cast<std::uint32_t>(WgcBridgeMessageType::kUnavailable)) {
    *status = kWgcBridgeUnavailable;
    return nullptr;
  }
  if (message.type != static_cast<std::uint32_t>(WgcBridgeMessageType::kReady)) return nullptr;

  ComPtr<ID3D11Device1> device1;
  if (device == nullptr || FAILED(device->QueryInterface(ID3D11Device1::kIid, reinterpret_cast<void**>(device1.GetAddressOf())))) {
    return nullptr;
  }
  if (FAILED(device1->OpenSharedResourceByName(WgcBridgeTextureName(message.payload).c_str(),
                                               DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                               ID3D11Texture2D::kIid,
                                               reinterpret_cast<void**>(client->texture.GetAddressOf())))) {
    return nullptr;
  }
  D3D11_TEXTURE2D_DESC desc{};
  client->texture->GetDesc(&desc);
  const DXGI_FORMAT format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  if (desc.Width != request.width || desc.Height != request.height || desc.Format != format) return nullptr;
  if (FAILED(client->texture.As(&client->mutex))) return nullptr;
  client->frameEvent.reset(OpenEventW(SYNCHRONIZE, FALSE, WgcBridgeEventName(message.payload).c_str()));
  if (!client->frameEvent) return nullptr;
  if (!SendWord(pipe, kWgcBridgeOpened)) return nullptr;
  client->lastCursor = cursor;
  *status = kWgcBridgeConnected;
  return client;
}

int WaitWgcBridgeFrame(WgcBridgeClient& client, int budgetMs, bool cursor,
                       const std::function<bool(ID3D11Texture2D* shared)>& onFrame) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0));
  bool firstRound = true;
  do {
    std::uint8_t bytes[kWgcBridgeMessageBytes + 1];
    DWORD got = 0;
    const PipeRead read = ReadPipeNow(client.pipe.get(), bytes, sizeof(bytes), &got);
    if (read == PipeRead::kBroken) return kWgcBridgeBroken;
    if (read == PipeRead::kMessage) {
      const bool resized = got == kWgcBridgeMessageBytes &&
                           DecodeWgcBridgeMessage(bytes).type == static_cast<std::uint32_t>(WgcBridgeMessageType::kResized);
      return resized ? kWgcBridgeResized : kWgcBridgeBroken;
    }
    if (firstRound && cursor != client.lastCursor) {
      if (!SendWord(client.pipe.get(), cursor ? kWgcBridgeCursorOn : kWgcBridgeCursorOff)) return kWgcBridgeBroken;
      client.lastCursor = cursor;
    }
    firstRound = false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    const DWORD slice = static_cast<DWORD>(std::clamp<long long>(left, 0, kFrameSliceMs));
    const DWORD waited = WaitForSingleObject(client.frameEvent.get(), slice);
    if (waited == WAIT_OBJECT_0) {
      const HRESULT acquired = client.mutex->AcquireSync(1, 0);
      if (acquired == S_OK) {
        const bool handled = onFrame(client.texture.Get());
        const HRESULT released = client.mutex->ReleaseSync(0);
        return handled && released == S_OK ? kWgcBridgeFrame : kWgcBridgeBroken;
      }
      if (acquired != DXGI_KEYED_WAIT_TIMEOUT) return kWgcBridgeBroken;
    } else if (waited != WAIT_TIMEOUT) {
      return kWgcBridgeBroken;
    }
  } while (Clock::now() < end);
  return kWgcBridgeNoFrame;
}

}  // namespace brindle
