// The device and its immediate context. The context lives inside the device and shares its
// reference count; its pipeline state is the one record Draw reads.
#pragma once

#include <mutex>

#include "platform/d3d11/d3d11_objects.h"
#include "platform/wrl/client.h"

namespace brindle::platform::d3d11 {

// What Draw reads: slot 0 of each stage, as the conversion binds it.
struct PipelineState {
  Binding<VertexShader> vertexShader;
  Binding<PixelShader> pixelShader;
  // Draw copies a KernelColorParams from the start of this buffer and aborts if the buffer is
  // smaller than that.
  Binding<Buffer> constants;  // PS constant buffer 0
  // The luma and chroma kernels need a sampler. Other kernels may draw with this slot empty, and
  // then get linear filtering.
  Binding<SamplerState> sampler;  // PS sampler 0
  Binding<ShaderResourceView> source;  // PS resource 0
  Binding<RenderTargetView> target;  // render target 0
  Binding<RasterizerState> rasterizer;
  // Draw accepts a triangle list and nothing else, so the initial value makes it abort until a
  // topology has been set.
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // Tells a viewport that was never set, on which Draw aborts, from one that is set but covers no
  // pixel, on which Draw returns without drawing.
  bool hasViewport = false;
  // Draw fills the pixels whose centres lie inside, rounding each edge as ceil(edge - 0.5).
  // TopLeftX 10.25 with Width 4 gives ceil(9.75) = 10 and ceil(13.75) = 14, so columns 10 to 13
  // are drawn.
  D3D11_VIEWPORT viewport{};
  void Clear();
};

class Device;

// One object answers for the drawing, video and locking interfaces. It is built as a member of its
// Device and must not outlive it or be deleted by itself.
class Context final : public ID3D11DeviceContext, public ID3D11VideoContext1, public ID3D11Multithread {
 public:
  explicit Context(Device* device) : device_(device) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  void GetDevice(ID3D11Device** device) override;

  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override { state_.topology = topology; }
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT mask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, void* depth) override;
  void VSSetShader(ID3D11VertexShader* shader, void* const*, UINT) override;
  void PSSetShader(ID3D11PixelShader* shader, void* const*, UINT) override;
  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
  void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) override;
  // Takes exactly three vertices from vertex 0. A missing shader, source, target, constant buffer
  // or viewport ends the process with a message on stderr, as does a source texture that is also
  // the target.
  void Draw(UINT vertexCount, UINT startVertex) override;
  void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override;
  void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                             ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) override;
  void UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* dstBox, const void* data,
                         UINT rowPitch, UINT depthPitch) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  // Nothing is queued here to be pushed out: the context's state is just the device pointer and
  // the current bindings.
  void Flush() override {}

  void VideoProcessorSetStreamAutoProcessingMode(ID3D11VideoProcessor* processor, UINT stream, BOOL enable) override;
  void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                         const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* space) override;
  void VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor* processor,
                                         const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* space) override;
  HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view, UINT frame,
                            UINT count, const D3D11_VIDEO_PROCESSOR_STREAM* streams) override;
  void VideoProcessorSetOutputColorSpace1(ID3D11VideoProcessor* processor, DXGI_COLOR_SPACE_TYPE space) override;
  void VideoProcessorSetStreamColorSpace1(ID3D11VideoProcessor* processor, UINT stream,
                                          DXGI_COLOR_SPACE_TYPE space) override;

  void Enter() override;
  void Leave() override;
  BOOL SetMultithreadProtected(BOOL on) override;
  BOOL GetMultithreadProtected() override;

  void ClearState() { state_.Clear(); }

 private:
  // A plain pointer, because the device contains this context; a counted reference would be a
  // cycle that keeps the device from reaching zero.
  Device* device_;
  PipelineState state_;
};

// Several COM interfaces over one object with one reference count, so a single AddRef and Release
// pair serves all the bases. Children with outside references hold the device, and the device in
// turn holds its adapter.
class Device final : public ID3D11Device1, public IDXGIDevice, public ID3D11Multithread, public ID3D11VideoDevice {
 public:
  Device(IDXGIAdapter* adapter, bool videoSupport);
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
  void GetImmediateContext(ID3D11DeviceContext** context) override;
  HRESULT GetDeviceRemovedReason() override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_1; }
  HRESULT OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid, void** resource) override;

  HRESULT GetParent(REFIID riid, void** parent) override;
  HRESULT GetAdapter(IDXGIAdapter** adapter) override;

  // Locks whether or not protection is on. It is the same recursive mutex that ProtectedCall
  // takes, so a thread between Enter and Leave can still make context calls without blocking
  // itself.
  void Enter() override { multithread_.lock(); }
  void Leave() override { multithread_.unlock(); }
  // Returns the previous setting, as the exchange hands back the old value: the first call with
  // TRUE answers FALSE, a second one answers TRUE. A nonzero argument counts as on.
  BOOL SetMultithreadProtected(BOOL on) override { return multithreadProtected_.exchange(on != FALSE) ? TRUE : FALSE; }
  BOOL GetMultithreadProtected() override { return multithreadProtected_ ? TRUE : FALSE; }

  HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                         ID3D11VideoProcessorEnumerator** enumerator) override;
  HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                               ID3D11VideoProcessor** processor) override;
  HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                        const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                        ID3D11VideoProcessorInputView** view) override;
  HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                         const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                         ID3D11VideoProcessorOutputView** view) override;

  // Borrowed access for code inside the platform; unlike GetImmediateContext it adds no reference.
  Context& context() { return context_; }
  // Held by the context's calls while multithread protection is on.
  std::recursive_mutex& lock() { return multithread_; }
  bool IsProtected() const { return multithreadProtected_; }

 private:
  // Private, so that a device can be neither deleted from outside nor placed on the stack; Release
  // is the way it ends.
  ~Device();
  // Starts at 1, the reference of whoever created the device.
  std::atomic<ULONG> references_{1};
  Microsoft::WRL::ComPtr<IDXGIAdapter> adapter_;
  // Set from the creation flag for video support. When false, QueryInterface refuses
  // ID3D11VideoDevice.
  bool videoSupport_;
  std::recursive_mutex multithread_;
  // Atomic because ProtectedCall reads it before it holds the mutex.
  std::atomic<bool> multithreadProtected_{false};
  // Declared last, so it is built after the mutex and the adapter and destroyed before them. Its
  // constructor may only store the pointer it gets, as the device is still under construction.
  Context context_{this};
};

// Defined here and not beside Child, because the body needs the complete Device, which the objects
// header only declares.
template <typename Interface>
void Child<Interface>::GetDevice(ID3D11Device** device) {
  owner()->AddRef();
  *device = owner();
}

// Serialises the context's calls with the device's other users while multithread protection is
// on, as ID3D11Multithread promises.
class ProtectedCall {
 public:
  // The setting is read once and remembered as a null or non-null device_. The destructor
  // therefore unlocks exactly when the constructor locked, even if SetMultithreadProtected changes
  // the setting during the call.
  explicit ProtectedCall(Device* device) : device_(device->IsProtected() ? device : nullptr) {
    if (device_) device_->lock().lock();
  }
  ~ProtectedCall() {
    if (device_) device_->lock().unlock();
  }

 private:
  Device* device_;
};

// The device of one of this platform's objects (null for another), for objects that cross in
// through IUnknown (DuplicateOutput's device).
Device* AsDevice(IUnknown* object);

}  // namespace brindle::platform::d3d11
