/*
 * Offers the default render endpoint through COM objects. The enumerator asks the current backend
 * for the endpoint and wraps both in a device, whose Activate builds a loopback audio client from
 * them. A device keeps the endpoint found at lookup, so a later change of the default does not
 * alter it.
 */
#include <memory>
#include <utility>

#include "platform/combase/com_object.h"
#include "platform/mmdevapi/audio_backend.h"
#include "platform/mmdevapi/audio_client.h"
#include "platform/mmdevapi/audioclient.h"
#include "platform/mmdevapi/mmdeviceapi.h"

namespace brindle::platform {
namespace {

class RenderEndpointDevice final : public ComObject<IMMDevice> {
 public:
  RenderEndpointDevice(std::shared_ptr<AudioBackend> backend, AudioEndpoint endpoint)
      : backend_(std::move(backend)), endpoint_(std::move(endpoint)) {}

  HRESULT Activate(REFIID iid, DWORD, PROPVARIANT* pActivationParams, void** ppInterface) override {
    if (ppInterface == nullptr) return E_POINTER;
    *ppInterface = nullptr;
    if (pActivationParams != nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(iid, IID_IAudioClient)) return E_NOINTERFACE;
    *ppInterface = CreateLoopbackAudioClient(backend_, endpoint_);
    return S_OK;
  }

 private:
  std::shared_ptr<AudioBackend> backend_;
  AudioEndpoint endpoint_;
};

class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  HRESULT GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) override {
    if (ppEndpoint == nullptr) return E_POINTER;
    *ppEndpoint = nullptr;
    // The range check comes first: a flow of 7 gives E_INVALIDARG, while eCapture and eAll are
    // valid values and get E_NOTFOUND below. The role is checked for range only, so the three
    // roles share one endpoint.
    if (dataFlow < eRender || dataFlow > eAll || role < eConsole || role > eCommunications) return E_INVALIDARG;
    if (dataFlow != eRender) return E_NOTFOUND;
    std::shared_ptr<AudioBackend> backend = CurrentAudioBackend();
    AudioEndpoint endpoint;
    const HRESULT found = backend->DefaultRenderEndpoint(endpoint);
    if (FAILED(found)) return found;
    *ppEndpoint = new RenderEndpointDevice(std::move(backend), std::move(endpoint));
    return S_OK;
  }
};

}  // namespace

IMMDeviceEnumerator* CreateMMDeviceEnumerator() { return new DeviceEnumerator(); }

}  // namespace brindle::platform
