#include "capture/wgc/wgc_bridge_server.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "capture/displays/display_list.h"
#include "capture/wgc/wgc_capture.h"
#include "foundation/scoped_handle.h"
#include "platform/advapi32/sddl.h"
#include "platform/combase/combase_guid.h"
#include "platform/combase/roapi.h"
#include "platform/kernel32/namedpipeapi.h"
#include "platform/wrl/client.h"

namespace brindle {

namespace {

using Clock = std::chrono::steady_clock;
using Microsoft::WRL::ComPtr;

constexpr auto kRequestTime = std::chrono::milliseconds(1000);
constexpr auto kHandshakeTime = std::chrono::milliseconds(1000);
constexpr auto kLingerTime = std::chrono::milliseconds(1000);
constexpr DWORD kFrameSliceMs = 8;
constexpr DWORD kKeyedMutexWaitMs = 50;

struct Worker {
  std::thread thread;
  std::unique_ptr<std::atomic<bool>> done;
};

void RemoveFinished(std::vector<Worker>& workers) {
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->done->load(std::memory_order_acquire)) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

HANDLE CreateBridgeInstance(const std::u16string& name, SECURITY_ATTRIBUTES* security, bool first) {
  DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
  if (first) openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
  return CreateNamedPipeW(name.c_str(), openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS,
                          kWgcBridgeInstances, kWgcBridgeBufferBytes, kWgcBridgeBufferBytes, 0, security);
}

// Waits on an instance's pending connect; true when a client came.
bool AwaitConnection(HANDLE pipe, OVERLAPPED& overlapped, std::vector<Worker>& workers, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) {
      CancelIoEx(pipe, &overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
      return false;
    }
    if (WaitForSingleObject(pipe, 100) == WAIT_OBJECT_0) break;
    RemoveFinished(workers);
  }
  DWORD ignored = 0;
  if (GetOverlappedResult(pipe, &overlapped, &ignored, FALSE)) return true;
  DisconnectNamedPipe(pipe);
  return false;
}

bool SendBridgeMessage(HANDLE pipe, WgcBridgeMessageType type, const GUID& payload = GUID{}) {
  const auto bytes = EncodeWgcBridgeMessage({static_cast<std::uint32_t>(type), payload});
  return WritePipeMessageWhole(pipe, bytes.data(), static_cast<DWORD>(bytes.size()));
}

bool SameLuid(const LUID& luid, const WgcBridgeRequest& request) {
  return luid.LowPart == request.luidLow && luid.HighPart == request.luidHigh;
}

// The display of the request: its monitor and adapter.
bool FindBridgeDisplay(const WgcBridgeRequest& request, HMONITOR* monitor, ComPtr<IDXGIAdapter1>* adapter) {
  const std::u16string name(request.gdiName.data());
  for (const DisplayInfo& display : EnumerateDisplays()) {
    if (!display.adapter || CompareStringOrdinal(display.gdiName.c_str(), -1, name.c_str(), -1, TRUE) != CSTR_EQUAL) {
      continue;
    }
    DXGI_ADAPTER_DESC1 adapterDesc{};
    if (FAILED(display.adapter->GetDesc1(&adapterDesc)) || !SameLuid(adapterDesc.AdapterLuid, request)) continue;
    HMONITOR found = display.monitor;
    if (found == nullptr && display.output) {
      DXGI_OUTPUT_DESC outputDesc{};
      if (SUCCEEDED(display.output->GetDesc(&outputDesc))) found = outputDesc.Monitor;
    }
    if (found == nullptr) return false;
    *monitor = found;
    *adapter = display.adapter;
    return true;
  }
  return false;
}

// The host's control words after the ready message: the handshake word within its time.
bool AwaitHandshake(HANDLE pipe, const std::atomic<bool>& stop) {
  std::uint32_t word = 0;
  DWORD got = 0;
  return ReadPipeWithin(pipe, &word, sizeof(word), &got, Clock::now() + kHandshakeTime, 1, &stop) ==
             PipeRead::kMessage &&
         got == sizeof(word) && word == kWgcBridgeOpened;
}

}  // namespace

BridgeCopy CopyFrameToBridgeTexture(ID3D11DeviceContext* context, ID3D11Texture2D* frame, int contentWidth,
                                    int contentHeight, ID3D11Texture2D* shared, IDXGIKeyedMutex* mutex,
                                    HANDLE frameEvent) {
  D3D11_TEXTURE2D_DESC frameDesc{};
  D3D11_TEXTURE2D_DESC sharedDesc{};
  frame->GetDesc(&frameDesc);
  shared->GetDesc(&sharedDesc);
  if (static_cast<UINT>(contentWidth) != sharedDesc.Width || static_cast<UINT>(contentHeight) != sharedDesc.Height ||
      frameDesc.Width != sharedDesc.Width || frameDesc.Height != sharedDesc.Height ||
      frameDesc.Format != sharedDesc.Format) {
    return BridgeCopy::kResized;
  }
  const HRESULT acquired = mutex->AcquireSync(0, kKeyedMutexWaitMs);
  // The host still holds the last frame: this one is dropped, the next will do.
  if (acquired == DXGI_KEYED_WAIT_TIMEOUT) return BridgeCopy::kDropped;
  if (FAILED(acquired)) return BridgeCopy::kFailed;
  context->CopyResource(shared, frame);
  context->Flush();
  if (FAILED(mutex->ReleaseSync(1))) return BridgeCopy::kFailed;
  return SetEvent(frameEvent) ? BridgeCopy::kCopied : BridgeCopy::kFailed;
}

bool ServeWgcBridgeClient(HANDLE pipe, const WgcBridgeRequest& request, SECURITY_ATTRIBUTES* security,
                          const std::atomic<bool>& stop, bool* unsupported) {
  *unsupported = false;
  HMONITOR monitor = nullptr;
  ComPtr<IDXGIAdapter1> adapter;
  if (!FindBridgeDisplay(request, &monitor, &adapter)) return false;

  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  if (FAILED(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                               nullptr, 0, D3D11_SDK_VERSION, device.GetAddressOf(), nullptr,
                               context.GetAddressOf()))) {
    return false;
  }
  ComPtr<ID3D11Multithread> multithread;
  if (FAILED(context.As(&multithread))) return false;
  multithread->SetMultithreadProtected(TRUE);

  const bool hdr = request.hdr != 0;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = request.width;
  desc.Height = request.height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
  ComPtr<ID3D11Texture2D> shared;
  ComPtr<IDXGIResource1> resource;
  ComPtr<IDXGIKeyedMutex> mutex;
  GUID guid{};
  if (FAILED(device->CreateTexture2D(&desc, nullptr, shared.GetAddressOf())) || FAILED(shared.As(&resource)) ||
      FAILED(shared.As(&mutex)) || FAILED(CoCreateGuid(&guid))) {
    return false;
  }
  HANDLE sharedHandle = nullptr;
  if (FAILED(resource->CreateSharedHandle(security, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                          WgcBridgeTextureName(guid).c_str(), &sharedHandle))) {
    return false;
  }
  ScopedHandle sharedName(sharedHandle);
  ScopedHandle frameEvent(CreateEventW(security, FALSE, FALSE, WgcBridgeEventName(guid).c_str()));
  if (!frameEvent) return false;
  // Someone made the event first: it is not ours to signal, and the host must not trust it.
  if (GetLastError() == ERROR_ALREADY_EXISTS) return true;

  std::string error;
  std::unique_ptr<WgcCaptureSession> capture = WgcCaptureSession::Create(
      monitor, device.Get(), nullptr, request.cursor != 0, true, &error, unsupported, hdr);
  if (!capture) return false;

  if (!SendBridgeMessage(pipe, WgcBridgeMessageType::kReady, guid)) return true;
  if (!AwaitHandshake(pipe, stop)) return true;

  // A frame dropped while the host still held the texture is kept here and copied once the host
  // lets go, so a screen that then stays still does not leave the host on the frame before.
  ComPtr<ID3D11Texture2D> dropped;
  bool droppedPending = false;
  while (!stop.load()) {
    std::uint32_t word = 0;
    DWORD got = 0;
    const PipeRead read = ReadPipeNow(pipe, &word, sizeof(word), &got);
    if (read == PipeRead::kBroken) return true;
    if (read == PipeRead::kMessage) {
      if (got != sizeof(word) || word > kWgcBridgeCursorOn) return true;
      capture->SetCursorCapture(word == kWgcBridgeCursorOn);
    }
    BridgeCopy copied = BridgeCopy::kDropped;
    bool failed = false;
    bool delivered = false;
    const Clock::time_point sliceEnd = Clock::now() + std::chrono::milliseconds(kFrameSliceMs);
    for (;;) {
      delivered = WgcTryGetNextFrame(*capture, &failed, &error, [&](ID3D11Texture2D* frame, int w, int h) {
        copied = CopyFrameToBridgeTexture(context.Get(), frame, w, h, shared.Get(), mutex.Get(), frameEvent.get());
        if (copied != BridgeCopy::kDropped) {
          droppedPending = false;
          return;
        }
        if (!dropped) {
          D3D11_TEXTURE2D_DESC keptDesc = desc;
          keptDesc.MiscFlags = 0;
          if (FAILED(device->CreateTexture2D(&keptDesc, nullptr, dropped.GetAddressOf()))) return;
        }
        context->CopyResource(dropped.Get(), frame);
        droppedPending = true;
      });
      if (delivered || failed) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(sliceEnd - Clock::now()).count();
      if (left <= 0) break;
      const DWORD waited = WaitForSingleObject(capture->FrameEvent(), static_cast<DWORD>(left));
      if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) break;
    }
    if (!delivered && !failed && droppedPending) {
      copied = CopyFrameToBridgeTexture(context.Get(), dropped.Get(), request.width, request.height, shared.Get(),
                                        mutex.Get(), frameEvent.get());
      if (copied != BridgeCopy::kDropped) droppedPending = false;
    }
    if (failed || copied == BridgeCopy::kFailed) return false;
    if (copied == BridgeCopy::kResized) {
      SendBridgeMessage(pipe, WgcBridgeMessageType::kResized);
      SetEvent(frameEvent.get());
      return true;
    }
  }
  return true;
}

void HandleWgcBridgeRequest(HANDLE pipe, SECURITY_ATTRIBUTES* security, const std::atomic<bool>& stop) {
  std::uint8_t bytes[kWgcBridgeRequestBytes + 1];
  DWORD got = 0;
  if (ReadPipeWithin(pipe, bytes, sizeof(bytes), &got, Clock::now() + kRequestTime, 2, &stop) != PipeRead::kMessage) {
    return;
  }
  if (got != kWgcBridgeRequestBytes) return;
  const WgcBridgeRequest request = DecodeWgcBridgeRequest(bytes);
  if (!IsValidWgcBridgeRequest(request)) return;
  if (!SendBridgeMessage(pipe, WgcBridgeMessageType::kAccepted)) return;
  bool unsupported = false;
  if (!ServeWgcBridgeClient(pipe, request, security, stop, &unsupported)) {
    SendBridgeMessage(pipe, unsupported ? WgcBridgeMessageType::kUnavailable : WgcBridgeMessageType::kFailed);
  }
}

void RunWgcBridgeWorker(HANDLE pipe, SECURITY_ATTRIBUTES* security, const std::atomic<bool>& stop,
                        std::atomic<bool>& done) {
  const bool initialised = SUCCEEDED(RoInitialize(RO_INIT_MULTITHREADED));
  SetPipeMessageNoWait(pipe);
  HandleWgcBridgeRequest(pipe, security, stop);
  // Give the host the chance to read the last answer before the instance drops it.
  const Clock::time_point lingerEnd = Clock::now() + kLingerTime;
  DWORD available = 0;
  while (!stop.load() && Clock::now() < lingerEnd && PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
    Sleep(2);
  }
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  if (initialised) RoUninitialize();
  done.store(true, std::memory_order_release);
}

void RunWgcBridgeServer(const std::atomic<bool>& stop) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD session = 0;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kWgcBridgeSecurity, SDDL_REVISION_1, &descriptor,
                                                            nullptr) ||
      !ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
    OutputDebugStringA("Brindle WGC tray bridge unavailable\n");
    if (descriptor != nullptr) LocalFree(descriptor);
    return;
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  const std::u16string name = WgcBridgePipeName(session);

  std::vector<Worker> workers;
  HANDLE listening = CreateBridgeInstance(name, &security, true);
  if (listening != INVALID_HANDLE_VALUE) {
    while (!stop.load()) {
      RemoveFinished(workers);
      if (listening == INVALID_HANDLE_VALUE) {
        if (workers.size() < kWgcBridgeInstances) listening = CreateBridgeInstance(name, &security, false);
        if (listening == INVALID_HANDLE_VALUE) {
          Sleep(50);
          continue;
        }
      }
      OVERLAPPED overlapped{};
      bool connected = false;
      if (ConnectNamedPipe(listening, &overlapped)) {
        connected = true;
      } else {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
          connected = AwaitConnection(listening, overlapped, workers, stop);
        } else if (error == ERROR_PIPE_CONNECTED) {
          connected = true;
        } else if (error == ERROR_NO_DATA) {
          DisconnectNamedPipe(listening);
        } else {
          break;
        }
      }
      if (!connected) continue;
      Worker worker{std::thread(), std::make_unique<std::atomic<bool>>(false)};
      std::atomic<bool>* done = worker.done.get();
      worker.thread = std::thread(RunWgcBridgeWorker, std::exchange(listening, INVALID_HANDLE_VALUE), &security,
                                  std::cref(stop), std::ref(*done));
      workers.push_back(std::move(worker));
    }
    if (listening != INVALID_HANDLE_VALUE) CloseHandle(listening);
  }
  for (Worker& worker : workers) worker.thread.join();
  LocalFree(descriptor);
}

}  // namespace brindle
