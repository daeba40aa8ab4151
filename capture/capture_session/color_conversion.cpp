// The GPU conversion of captured frames to the session's NV12 texture: the shader path (psY and
// psUV over a full-screen triangle), the video-processor fall-back, the 8-bit composition copy
// that GDI draws the pointer on, and the scratch copy of frames that cannot be read in place.
#include "capture/capture_session/capture_session.h"
#include "capture/capture_session/color_conversion_shader.h"
#include "capture/hresult_error.h"
#include "platform/d3dcompiler/d3dcompiler.h"

namespace brindle {

using Microsoft::WRL::ComPtr;

namespace {

// The video processor's colour-space words: 0x20 is nominal range 0-255 (RGB input), 0x14 is
// the BT.709 matrix at nominal range 16-235 (the NV12 output).
D3D11_VIDEO_PROCESSOR_COLOR_SPACE LegacyColorSpace(UINT word) {
  // Each field takes its bits from the word and masks them to the field's width. In 0x14, bit 2
  // sets YCbCr_Matrix to 1 and bits 4-5 set Nominal_Range to 1; in 0x20, only Nominal_Range is
  // set, to 2.
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE space{};
  space.Usage = word & 1;
  space.RGB_Range = (word >> 1) & 1;
  space.YCbCr_Matrix = (word >> 2) & 1;
  space.YCbCr_xvYCC = (word >> 3) & 1;
  space.Nominal_Range = (word >> 4) & 3;
  return space;
}

D3D11_VIEWPORT Viewport(int width, int height) {
  return {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
}

}  // namespace

// A shader view needs a typed format, so the four typeless families handled here get the typed
// member that matches how their pixels are read. Other formats, typed ones included, come back
// unchanged. The colour mode and the views both go through this mapping, so they agree on what a
// frame holds.
DXGI_FORMAT TypedFormatOf(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
      return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
      return DXGI_FORMAT_R10G10B10A2_UNORM;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      return DXGI_FORMAT_B8G8R8A8_UNORM;
    default:
      return format;
  }
}

// Expects the result of TypedFormatOf; a typeless format would fall through to SDR. Floating-point
// frames count as scRGB whatever hdr says, while 10-bit frames are PQ only when hdr is set,
// because the same format also carries ordinary SDR pixels.
ColorMode ColorModeForFormat(DXGI_FORMAT typedFormat, bool hdr) {
  if (typedFormat == DXGI_FORMAT_R16G16B16A16_FLOAT) return kColorModeScRgb;
  if (typedFormat == DXGI_FORMAT_R10G10B10A2_UNORM && hdr) return kColorModePq;
  return kColorModeSdr;
}

// Every entry point lives in one source text, so the text is compiled anew for each call and
// entryPoint picks the function. A null result stands for any failure, and callers test it before
// they use the blob.
ComPtr<ID3DBlob> CompileShader(const char* entryPoint, const char* target) {
  const std::string_view source = ColorConversionShaderSource();
  ComPtr<ID3DBlob> code;
  ComPtr<ID3DBlob> messages;  // the compiler's text is of no use at run time
  const HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, entryPoint, target,
                                D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, code.GetAddressOf(), messages.GetAddressOf());
  if (FAILED(hr) || !code) return nullptr;
  return code;
}

// Builds in two stages: first what any full-screen pass needs plus the tone map, then what the
// NV12 passes need. A failure in the first stage releases everything; a failure in the second
// releases only the plane objects. False therefore does not mean that nothing was built:
// ToCompositionTexture can still tone-map for the video processor.
bool CaptureSession::CreateShaderPath() {
  const auto createPixelShader = [&](const char* entry, ComPtr<ID3D11PixelShader>& shader) {
    ComPtr<ID3DBlob> code = CompileShader(entry, "ps_4_0");
    return code && SUCCEEDED(device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                                       shader.ReleaseAndGetAddressOf()));
  };

  // The tone-map subset serves the composition copy even when the NV12 passes cannot be built.
  ComPtr<ID3DBlob> vertexCode = CompileShader("vsMain", "vs_4_0");
  // The && chains stop at the first failure, so later steps do not run on missing objects and one
  // flag is enough to decide the clean-up.
  bool base =
      vertexCode && SUCCEEDED(device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                                         nullptr, vertexShader.ReleaseAndGetAddressOf()));
  base = base && createPixelShader("psTonemap", tonemapShader);
  if (base) {
    D3D11_BUFFER_DESC bufferDesc{};
    // Direct3D wants constant buffers in multiples of 16 bytes. The shader's cbuffer has four
    // 4-byte members, which makes exactly 16, so ColorParams must keep the same order and size as
    // that block.
    bufferDesc.ByteWidth = sizeof(ColorParams);
    bufferDesc.Usage = D3D11_USAGE_DEFAULT;
    bufferDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    base = SUCCEEDED(device->CreateBuffer(&bufferDesc, nullptr, colorParamsBuffer.ReleaseAndGetAddressOf()));
  }
  if (base) {
    D3D11_RASTERIZER_DESC rasterizerDesc{};
    rasterizerDesc.FillMode = D3D11_FILL_SOLID;
    // Without culling, the winding of vsMain's triangle does not matter. ScissorEnable stays zero,
    // so a scissor rectangle left on the context cannot cut the pass.
    rasterizerDesc.CullMode = D3D11_CULL_NONE;
    base = SUCCEEDED(device->CreateRasterizerState(&rasterizerDesc, rasterizerState.ReleaseAndGetAddressOf()));
  }
  if (!base) {
    ReleaseShaderPath();
    return false;
  }

  // The view format selects the plane of an NV12 texture: R8 views the full-size luma plane, R8G8
  // the half-size plane of Cb and Cr pairs. nv12Texture must exist before this point.
  D3D11_RENDER_TARGET_VIEW_DESC lumaDesc{};
  lumaDesc.Format = DXGI_FORMAT_R8_UNORM;
  lumaDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  D3D11_RENDER_TARGET_VIEW_DESC chromaDesc = lumaDesc;
  chromaDesc.Format = DXGI_FORMAT_R8G8_UNORM;
  bool planes =
      SUCCEEDED(device->CreateRenderTargetView(nv12Texture.Get(), &lumaDesc, lumaTarget.ReleaseAndGetAddressOf())) &&
      SUCCEEDED(device->CreateRenderTargetView(nv12Texture.Get(), &chromaDesc, chromaTarget.ReleaseAndGetAddressOf()));
  planes = planes && createPixelShader("psY", lumaShader) && createPixelShader("psUV", chromaShader);
  if (planes) {
    D3D11_SAMPLER_DESC samplerDesc{};
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    // Clamping matters at the left edge: for chroma column 0, psUV samples at u = 0, halfway
    // between column -1 and column 0, and the clamp makes both read column 0.
    samplerDesc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    samplerDesc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
    planes = SUCCEEDED(device->CreateSamplerState(&samplerDesc, linearSampler.ReleaseAndGetAddressOf()));
  }
  if (!planes) {
    ReleaseShaderPlanes();
    return false;
  }
  conversionPath = "hlsl_bt709";
  return true;
}

// Drops only what the two NV12 passes use. ConvertToNv12 tests these members, so clearing them
// sends it to the video processor, while the vertex shader, tone map, constants and rasterizer
// state stay usable.
void CaptureSession::ReleaseShaderPlanes() {
  lumaTarget.Reset();
  chromaTarget.Reset();
  lumaShader.Reset();
  chromaShader.Reset();
  linearSampler.Reset();
}

void CaptureSession::ReleaseShaderPath() {
  ReleaseShaderPlanes();
  vertexShader.Reset();
  tonemapShader.Reset();
  colorParamsBuffer.Reset();
  rasterizerState.Reset();
}

// Builds everything the fall-back needs except the input view, which ConvertToNv12 makes for each
// frame. GetAddressOf does not release an old pointer, so the members must be empty on entry;
// ReleaseVideoProcessorPath empties them. An early return keeps the objects made so far.
bool CaptureSession::CreateVideoProcessorPath(int inputWidth, int inputHeight, std::string* error) {
  if (!CheckHresult(device.As(&videoDevice), "D3D video device", error)) return false;
  if (!CheckHresult(context.As(&videoContext), "D3D video context", error)) return false;
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
  content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
  content.InputFrameRate = {60, 1};
  content.InputWidth = static_cast<UINT>(inputWidth);
  content.InputHeight = static_cast<UINT>(inputHeight);
  content.OutputFrameRate = {60, 1};
  content.OutputWidth = static_cast<UINT>(outputWidth);
  content.OutputHeight = static_cast<UINT>(outputHeight);
  content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
  if (!CheckHresult(videoDevice->CreateVideoProcessorEnumerator(&content, processorEnumerator.GetAddressOf()),
                    "Video conversion formats", error)) {
    return false;
  }
  if (!CheckHresult(videoDevice->CreateVideoProcessor(processorEnumerator.Get(), 0, videoProcessor.GetAddressOf()),
                    "Video processor", error)) {
    return false;
  }
  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC outputDesc{};
  outputDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
  if (!CheckHresult(videoDevice->CreateVideoProcessorOutputView(nv12Texture.Get(), processorEnumerator.Get(),
                                                                &outputDesc, processorOutputView.GetAddressOf()),
                    "NV12 output view", error)) {
    return false;
  }
  // Automatic processing lets the driver apply its own picture enhancements, which would alter the
  // colours of the desktop.
  videoContext->VideoProcessorSetStreamAutoProcessingMode(videoProcessor.Get(), 0, FALSE);

  ComPtr<ID3D11VideoContext1> context1;
  ComPtr<ID3D11VideoProcessorEnumerator1> enumerator1;
  BOOL supported = FALSE;
  // The precise colour spaces need both newer interfaces and a driver that reports this exact
  // conversion. The query can succeed and still set supported to FALSE, so both are tested. Any
  // miss falls through to the older calls and is not an error.
  if (SUCCEEDED(videoContext.As(&context1)) && SUCCEEDED(processorEnumerator.As(&enumerator1)) &&
      SUCCEEDED(enumerator1->CheckVideoProcessorFormatConversion(
          DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, DXGI_FORMAT_NV12,
          DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709, &supported)) &&
      supported) {
    // Full-range BT.709 RGB in and studio-range, left-sited BT.709 out: the same range, matrix and
    // chroma siting that the shaders produce, so both paths give comparable colours.
    context1->VideoProcessorSetStreamColorSpace1(videoProcessor.Get(), 0, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    context1->VideoProcessorSetOutputColorSpace1(videoProcessor.Get(), DXGI_COLOR_SPACE_YCBCR_STUDIO_G22_LEFT_P709);
    conversionPath = "video_processor_cs1";
    return true;
  }
  // The older structure can state range and matrix but has no field for chroma siting.
  const D3D11_VIDEO_PROCESSOR_COLOR_SPACE input = LegacyColorSpace(0x20);
  const D3D11_VIDEO_PROCESSOR_COLOR_SPACE output = LegacyColorSpace(0x14);
  videoContext->VideoProcessorSetStreamColorSpace(videoProcessor.Get(), 0, &input);
  videoContext->VideoProcessorSetOutputColorSpace(videoProcessor.Get(), &output);
  conversionPath = "video_processor_legacy";
  return true;
}

// Leaves the members empty, as CreateVideoProcessorPath needs them before it can run again.
void CaptureSession::ReleaseVideoProcessorPath() {
  processorOutputView.Reset();
  videoProcessor.Reset();
  processorEnumerator.Reset();
  videoContext.Reset();
  videoDevice.Reset();
}

// Prefers the shaders and takes the video processor when any of the tested shader objects is
// missing. The processor was set up for 8-bit BGRA input, so any other frame first goes through
// ToCompositionTexture.
bool CaptureSession::ConvertToNv12(ID3D11Texture2D* frame, std::string* error) {
  if (lumaTarget && chromaTarget && vertexShader && lumaShader && chromaShader && colorParamsBuffer) {
    return ConvertWithShaders(frame, error);
  }
  D3D11_TEXTURE2D_DESC desc{};
  frame->GetDesc(&desc);
  ID3D11Texture2D* input = frame;
  // The second test catches SDR frames in another layout. An R8G8B8A8 frame, for example, has SDR
  // mode but still takes the detour, where the tone map's mode 0 passes its colours through
  // unchanged.
  if (ColorModeForFormat(TypedFormatOf(desc.Format), hdr) != kColorModeSdr ||
      desc.Format != DXGI_FORMAT_B8G8R8A8_UNORM) {
    input = ToCompositionTexture(frame, desc);
    if (input == nullptr) {
      if (error != nullptr) *error = "Tone-map HDR desktop texture failed";
      return false;
    }
  }
  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputDesc{};
  inputDesc.FourCC = 0;
  inputDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
  ComPtr<ID3D11VideoProcessorInputView> inputView;
  // The input may be a different texture on each call, so its view is made here and lives only for
  // this conversion; the output view on nv12Texture is made once and kept.
  if (!CheckHresult(videoDevice->CreateVideoProcessorInputView(input, processorEnumerator.Get(), &inputDesc,
                                                               inputView.GetAddressOf()),
                    "Desktop input view", error)) {
    return false;
  }
  D3D11_VIDEO_PROCESSOR_STREAM stream{};
  stream.Enable = TRUE;
  stream.pInputSurface = inputView.Get();
  return CheckHresult(videoContext->VideoProcessorBlt(videoProcessor.Get(), processorOutputView.Get(), 0, 1, &stream),
                      "Convert desktop to NV12", error);
}

// Context state outlives a draw, so each pass sets this common part again. The caller still has to
// set viewport, render target and pixel shader, and to fill the constant buffer. The input layout
// is null because vsMain computes positions from the vertex id alone.
void CaptureSession::BindPipelineState(ID3D11ShaderResourceView* source, bool withSampler) {
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->RSSetState(rasterizerState.Get());
  context->OMSetBlendState(nullptr, nullptr, 0xffffffff);
  context->OMSetDepthStencilState(nullptr, 0);
  context->VSSetShader(vertexShader.Get(), nullptr, 0);
  ID3D11Buffer* constants = colorParamsBuffer.Get();
  context->PSSetConstantBuffers(0, 1, &constants);
  // psTonemap reads texels with Load and needs no sampler. It can also run after
  // ReleaseShaderPlanes, when linearSampler is empty.
  if (withSampler) {
    ID3D11SamplerState* sampler = linearSampler.Get();
    context->PSSetSamplers(0, 1, &sampler);
  }
  context->PSSetShaderResources(0, 1, &source);
}

// Draws the frame twice, into the luma plane and then the chroma plane, with one set of constants.
// For a 1920 x 1080 output the viewports are 1920 x 1080 and 960 x 540, but dstWidth and dstHeight
// remain the luma size in both, because psUV doubles its pixel position before sampling. Draw
// reports no result, so true means that the commands were issued.
bool CaptureSession::ConvertWithShaders(ID3D11Texture2D* frame, std::string* error) {
  D3D11_TEXTURE2D_DESC desc{};
  frame->GetDesc(&desc);
  ComPtr<ID3D11ShaderResourceView> view = SourceShaderView(frame, desc, error);
  if (!view) return false;
  const ColorParams params{ColorModeForFormat(TypedFormatOf(desc.Format), hdr), sdrWhiteScale,
                           static_cast<float>(outputWidth), static_cast<float>(outputHeight)};
  context->UpdateSubresource(colorParamsBuffer.Get(), 0, nullptr, &params, 0, 0);
  BindPipelineState(view.Get(), true);

  const D3D11_VIEWPORT luma = Viewport(outputWidth, outputHeight);
  context->RSSetViewports(1, &luma);
  ID3D11RenderTargetView* lumaView = lumaTarget.Get();
  context->OMSetRenderTargets(1, &lumaView, nullptr);
  context->PSSetShader(lumaShader.Get(), nullptr, 0);
  context->Draw(3, 0);

  const D3D11_VIEWPORT chroma = Viewport(outputWidth / 2, outputHeight / 2);
  context->RSSetViewports(1, &chroma);
  ID3D11RenderTargetView* chromaView = chromaTarget.Get();
  context->OMSetRenderTargets(1, &chromaView, nullptr);
  context->PSSetShader(chromaShader.Get(), nullptr, 0);
  context->Draw(3, 0);

  // Bound views keep their textures referenced, and Direct3D 11 does not allow one to be a target
  // and a shader input at once. Unbinding frees the frame and the NV12 texture for whatever uses
  // them next.
  ID3D11RenderTargetView* noTarget = nullptr;
  ID3D11ShaderResourceView* noSource = nullptr;
  context->OMSetRenderTargets(1, &noTarget, nullptr);
  context->PSSetShaderResources(0, 1, &noSource);
  return true;
}

// Returns the 8-bit BGRA form of the frame at the frame's own size, or null on failure. The
// pointer is borrowed from compositionTexture and lasts only until that texture is released, for
// instance when a frame of another size arrives.
ID3D11Texture2D* CaptureSession::ToCompositionTexture(ID3D11Texture2D* frame, const D3D11_TEXTURE2D_DESC& desc) {
  if (!EnsureOutputTextures(static_cast<int>(desc.Width), static_cast<int>(desc.Height))) return nullptr;
  // A frame that already is the composition texture has its size, so the call above kept it and
  // there is nothing to copy.
  if (frame == compositionTexture.Get()) return frame;
  if (desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM) {
    context->CopyResource(compositionTexture.Get(), frame);
    return compositionTexture.Get();
  }
  // These belong to the first stage of CreateShaderPath and can be present without the NV12
  // passes.
  if (!vertexShader || !tonemapShader || !colorParamsBuffer || !compositionTarget) return nullptr;
  ComPtr<ID3D11ShaderResourceView> view = SourceShaderView(frame, desc, nullptr);
  if (!view) return nullptr;
  const ColorParams params{ColorModeForFormat(TypedFormatOf(desc.Format), hdr), sdrWhiteScale,
                           static_cast<float>(desc.Width), static_cast<float>(desc.Height)};
  context->UpdateSubresource(colorParamsBuffer.Get(), 0, nullptr, &params, 0, 0);
  BindPipelineState(view.Get(), false);
  const D3D11_VIEWPORT viewport = Viewport(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
  context->RSSetViewports(1, &viewport);
  ID3D11RenderTargetView* target = compositionTarget.Get();
  context->OMSetRenderTargets(1, &target, nullptr);
  context->PSSetShader(tonemapShader.Get(), nullptr, 0);
  context->Draw(3, 0);
  ID3D11RenderTargetView* noTarget = nullptr;
  ID3D11ShaderResourceView* noSource = nullptr;
  context->OMSetRenderTargets(1, &noTarget, nullptr);
  context->PSSetShaderResources(0, 1, &noSource);
  return compositionTexture.Get();
}

// Keeps texture, surface and target as one set: they are reused while the size matches and are
// otherwise replaced together. Zero or negative sizes are refused before anything is released.
bool CaptureSession::EnsureOutputTextures(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (compositionTexture && compositionSurface && compositionTarget) {
    D3D11_TEXTURE2D_DESC existing{};
    compositionTexture->GetDesc(&existing);
    if (static_cast<int>(existing.Width) == width && static_cast<int>(existing.Height) == height) return true;
  }
  ReleaseCompositionTextures();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
  // GDI can draw only on a texture with this flag, and the flag in turn requires the BGRA format
  // and the render-target binding chosen above.
  desc.MiscFlags = D3D11_RESOURCE_MISC_GDI_COMPATIBLE;
  const bool made =
      SUCCEEDED(device->CreateTexture2D(&desc, nullptr, compositionTexture.GetAddressOf())) &&
      SUCCEEDED(compositionTexture.As(&compositionSurface)) &&
      SUCCEEDED(device->CreateRenderTargetView(compositionTexture.Get(), nullptr, compositionTarget.GetAddressOf()));
  // A partly built set is dropped, so the next call finds either the whole set or nothing.
  if (!made) ReleaseCompositionTextures();
  return made;
}

void CaptureSession::ReleaseCompositionTextures() {
  compositionTarget.Reset();
  compositionSurface.Reset();
  compositionTexture.Reset();
}

// Tries to read the frame in place and otherwise copies it to a scratch texture. The scratch is
// shared: the next call that needs it overwrites what an earlier returned view shows.
ComPtr<ID3D11ShaderResourceView> CaptureSession::SourceShaderView(ID3D11Texture2D* frame,
                                                                  const D3D11_TEXTURE2D_DESC& desc,
                                                                  std::string* error) {
  const DXGI_FORMAT typed = TypedFormatOf(desc.Format);
  if ((desc.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
    ComPtr<ID3D11ShaderResourceView> own;
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = typed;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MostDetailedMip = 0;
    viewDesc.Texture2D.MipLevels = 1;
    // A null description takes the texture's own format, which works only if that is typed. A
    // typeless frame needs the explicit one.
    const D3D11_SHADER_RESOURCE_VIEW_DESC* pass = typed != desc.Format ? &viewDesc : nullptr;
    // A failure here is not reported, since the copy below can still serve the frame.
    if (SUCCEEDED(device->CreateShaderResourceView(frame, pass, own.GetAddressOf()))) return own;
  }
  D3D11_TEXTURE2D_DESC scratchDesc{};
  if (scratchTexture) scratchTexture->GetDesc(&scratchDesc);
  // The scratch is compared with the typed format, not the frame's own. An R16G16B16A16_TYPELESS
  // frame gets a FLOAT scratch, so comparing with desc.Format would rebuild it for every frame.
  if (!scratchTexture || !scratchView || scratchDesc.Width != desc.Width || scratchDesc.Height != desc.Height ||
      scratchDesc.Format != typed) {
    scratchView.Reset();
    scratchTexture.Reset();
    D3D11_TEXTURE2D_DESC wanted{};
    wanted.Width = desc.Width;
    wanted.Height = desc.Height;
    wanted.MipLevels = 1;
    wanted.ArraySize = 1;
    wanted.Format = typed;
    wanted.SampleDesc.Count = 1;
    wanted.Usage = D3D11_USAGE_DEFAULT;
    wanted.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (!CheckHresult(device->CreateTexture2D(&wanted, nullptr, scratchTexture.GetAddressOf()),
                      "Create NV12 shader scratch texture", error)) {
      return nullptr;
    }
    if (!CheckHresult(device->CreateShaderResourceView(scratchTexture.Get(), nullptr, scratchView.GetAddressOf()),
                      "Create NV12 shader scratch SRV", error)) {
      scratchTexture.Reset();
      return nullptr;
    }
  }
  // Copied on each call, because the scratch still holds the previous frame. CopyResource accepts
  // the typeless-to-typed pair since both belong to one format family.
  context->CopyResource(scratchTexture.Get(), frame);
  return scratchView;
}

}  // namespace brindle
