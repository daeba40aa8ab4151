// The video processor: its enumerator, the processor, its views and the CPU VideoProcessorBlt,
// which scales and converts with the same kernels as the conversion shaders' luma and chroma
// passes.
#include "platform/d3d11/d3d11_device.h"
#include "platform/d3d11/shader_kernels.h"
#include "platform/dxgi/capture_model.h"

namespace brindle::platform::d3d11 {
namespace {

// Creates the video processor's objects and runs its blit on the CPU. The Device methods check
// their arguments, let CaptureFault fail the call, and only then allocate. Views carry the
// textures: each keeps its texture bound for as long as the view lives, and the blit gets its
// input and output from them. VideoProcessorBlt fills the NV12 output in two kernel passes, luma
// and then chroma, and takes no settings from the enumerator or the processor.
class VideoProcessorEnumerator final : public Child<ID3D11VideoProcessorEnumerator1> {
 public:
  VideoProcessorEnumerator(Device* device, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc) : Child(device), desc_(desc) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    // Tested before Offer, so a machine model that hides the newer interface still answers for the
    // base enumerator's IID on the same object.
    if (IsEqualGUID(riid, ID3D11VideoProcessorEnumerator1::kIid) &&
        CaptureInterfaceHidden("ID3D11VideoProcessorEnumerator1")) {
      if (out) *out = nullptr;
      return out ? E_NOINTERFACE : E_POINTER;
    }
    return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11VideoProcessorEnumerator::kIid,
                             ID3D11VideoProcessorEnumerator1::kIid});
  }
  HRESULT GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT CheckVideoProcessorFormatConversion(DXGI_FORMAT inputFormat, DXGI_COLOR_SPACE_TYPE inputSpace,
                                              DXGI_FORMAT outputFormat, DXGI_COLOR_SPACE_TYPE outputSpace,
                                              BOOL* supported) override {
    // The verdict goes to *supported and S_OK is returned either way: BGRA full-range to NV12
    // studio-range gives TRUE, while the same call with NV12 as input gives FALSE, also with S_OK.
    if (supported == nullptr) return E_INVALIDARG;
    *supported = (inputFormat == DXGI_FORMAT_B8G8R8A8_UNORM || inputFormat == DXGI_FORMAT_R8G8B8A8_UNORM) &&
                         inputSpace == DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 && outputFormat == DXGI_FORMAT_NV12 &&
                         outputSpace == DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709
                     ? TRUE
                     : FALSE;
    return S_OK;
  }

 private:
  // Copied at creation, so the caller's struct need not outlive the call. It is only reported
  // back; the blit takes its sizes from the textures.
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
};

class VideoProcessor final : public Child<ID3D11VideoProcessor> {
 public:
  explicit VideoProcessor(Device* device) : Child(device) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    return Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11VideoProcessor::kIid});
  }
};

// A view of a texture, holding it by a binding as the pipeline's views do.
template <typename Interface>
class VideoView final : public Child<Interface> {
 public:
  // The pointer is dereferenced here, so it must not be null; the Create methods reject null
  // first. This Bind is paired with the Unbind in the destructor.
  VideoView(Device* device, Texture2D* texture) : Child<Interface>(device), texture_(texture) { texture_->Bind(); }
  ~VideoView() override { texture_->Unbind(); }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    // The base class depends on Interface, so Offer is found only through this->.
    return this->Offer(riid, out, {ID3D11DeviceChild::kIid, ID3D11View::kIid, Interface::kIid});
  }
  void GetResource(ID3D11Resource** resource) override {
    // This reference is for the caller to release and is separate from the view's own binding.
    texture_->AddRef();
    *resource = texture_;
  }
  // Borrowed: no reference is added, so the pointer should not be kept beyond the view.
  Texture2D* texture() const { return texture_; }

 private:
  Texture2D* texture_;
};

using InputView = VideoView<ID3D11VideoProcessorInputView>;
using OutputView = VideoView<ID3D11VideoProcessorOutputView>;

// The same two formats that CheckVideoProcessorFormatConversion accepts as input; the two lists
// must change together.
bool IsRgbInput(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM;
}

}  // namespace

HRESULT Device::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                               ID3D11VideoProcessorEnumerator** enumerator) {
  // Cleared before any check, so a failed call leaves null in the caller's pointer. The other
  // Create methods do the same.
  if (enumerator != nullptr) *enumerator = nullptr;
  // Only denominators are tested: a rate of 0/1 passes, 30/0 does not.
  if (desc == nullptr || enumerator == nullptr || desc->InputWidth == 0 || desc->InputHeight == 0 ||
      desc->OutputWidth == 0 || desc->OutputHeight == 0 || desc->InputFrameRate.Denominator == 0 ||
      desc->OutputFrameRate.Denominator == 0) {
    return E_INVALIDARG;
  }
  // Comes after validation, so bad arguments give E_INVALIDARG even when a fault is set for this
  // call.
  if (HRESULT hr = CaptureFault("CreateVideoProcessorEnumerator"); FAILED(hr)) return hr;
  *enumerator = new VideoProcessorEnumerator(this, *desc);
  return S_OK;
}

HRESULT Device::CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                     ID3D11VideoProcessor** processor) {
  if (processor != nullptr) *processor = nullptr;
  if (enumerator == nullptr || processor == nullptr || rateConversionIndex != 0) return E_INVALIDARG;
  if (HRESULT hr = CaptureFault("CreateVideoProcessor"); FAILED(hr)) return hr;
  *processor = new VideoProcessor(this);
  return S_OK;
}

HRESULT Device::CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                              const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                              ID3D11VideoProcessorInputView** view) {
  if (view != nullptr) *view = nullptr;
  Texture2D* texture = AsTexture(resource);
  // The null tests must stay ahead of the terms that read desc and texture->desc().
  if (texture == nullptr || enumerator == nullptr || desc == nullptr || view == nullptr || desc->FourCC != 0 ||
      desc->ViewDimension != D3D11_VPIV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0 ||
      desc->Texture2D.ArraySlice != 0 || !IsRgbInput(texture->desc().Format)) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault("CreateVideoProcessorInputView"); FAILED(hr)) return hr;
  *view = new InputView(this, texture);
  return S_OK;
}

HRESULT Device::CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                               const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                               ID3D11VideoProcessorOutputView** view) {
  if (view != nullptr) *view = nullptr;
  Texture2D* texture = AsTexture(resource);
  // The bind flags are tested as a mask, so a texture with further flags besides render target is
  // accepted.
  if (texture == nullptr || enumerator == nullptr || desc == nullptr || view == nullptr ||
      desc->ViewDimension != D3D11_VPOV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0 ||
      texture->desc().Format != DXGI_FORMAT_NV12 || (texture->desc().BindFlags & D3D11_BIND_RENDER_TARGET) == 0) {
    return E_INVALIDARG;
  }
  if (HRESULT hr = CaptureFault("CreateVideoProcessorOutputView"); FAILED(hr)) return hr;
  *view = new OutputView(this, texture);
  return S_OK;
}

// Automatic processing and colour spaces: this processor has one fixed conversion.
void Context::VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor*, UINT, BOOL) {}
// The setters drop their arguments, so calling them before or after a blit, or not at all, gives
// the same picture.
void Context::VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor*, UINT, const D3D11_VIDEO_PROCESSOR_COLOR_SPACE*) {}
void Context::VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor*, const D3D11_VIDEO_PROCESSOR_COLOR_SPACE*) {}
void Context::VideoProcessorSetOutputColorSpace1(ID3D11VideoProcessor*, DXGI_COLOR_SPACE_TYPE) {}
void Context::VideoProcessorSetStreamColorSpace1(ID3D11VideoProcessor*, UINT, DXGI_COLOR_SPACE_TYPE) {}

HRESULT Context::VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view, UINT,
                                   UINT count, const D3D11_VIDEO_PROCESSOR_STREAM* streams) {
  ProtectedCall call(device_);
  // The count and null tests come before streams[0] is read.
  if (processor == nullptr || view == nullptr || count != 1 || streams == nullptr || !streams[0].Enable ||
      streams[0].pInputSurface == nullptr || streams[0].PastFrames != 0 || streams[0].FutureFrames != 0) {
    return E_INVALIDARG;
  }
  // A fault returned here leaves the output untouched, as neither pass has run.
  if (HRESULT hr = CaptureFault("VideoProcessorBlt"); FAILED(hr)) return hr;
  // The casts are unchecked, so both views must come from this file's Create methods.
  const Texture2D* input = static_cast<InputView*>(streams[0].pInputSurface)->texture();
  const Texture2D* output = static_cast<OutputView*>(view)->texture();
  KernelInputs inputs;
  inputs.source = input->bytes();
  const TextureBytes nv12 = output->bytes();
  // The last two values are the full output size, and the chroma pass reuses them although its
  // target is half as large each way. For a 1920x1080 output they stay 1920 and 1080 in both
  // passes.
  inputs.params = {0, 1.0f, static_cast<float>(nv12.width), static_cast<float>(nv12.height)};
  // The luma plane is presented as a one-channel texture, one byte per pixel, over the output's
  // own memory.
  inputs.target = TextureBytes{nv12.data, nv12.rowPitch, nv12.width, nv12.height, DXGI_FORMAT_R8_UNORM};
  RunKernel(ShaderKernel::kLuma, inputs, 0, 0, static_cast<int>(nv12.width), static_cast<int>(nv12.height));
  // Chroma is one two-byte pair per 2x2 block of pixels. At 1920x1080 the target is 960x540, and
  // 960 pairs again fill 1920 bytes, which is why the luma row pitch serves here too.
  inputs.target = TextureBytes{nv12.chroma(), nv12.rowPitch, nv12.width / 2, nv12.height / 2, DXGI_FORMAT_R8G8_UNORM};
  RunKernel(ShaderKernel::kChroma, inputs, 0, 0, static_cast<int>(nv12.width / 2), static_cast<int>(nv12.height / 2));
  return S_OK;
}

}  // namespace brindle::platform::d3d11
