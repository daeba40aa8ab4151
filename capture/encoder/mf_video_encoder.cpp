/*
 * Feeds NV12 frames to a Media Foundation encoder transform and hands the compressed frames to a
 * callback. Create has to succeed first: it finds the transform, attaches the GPU, negotiates the
 * types and starts streaming. EncodeTexture and EncodeNv12 then pack a frame into a sample, and
 * ProcessSample times it, records its stamp in a ring and sends it in, synchronously or driven by
 * transform events. DrainOutput fetches the results and recovers their stamps from that ring
 * through TimestampOf, so the callback runs inside the encode call and may get frames of earlier
 * inputs.
 */
#include "capture/encoder/mf_video_encoder.h"

#include <algorithm>
#include <cstring>

#include "capture/encoder/codec_settings.h"
#include "capture/encoder/encode_device.h"
#include "capture/encoder/encoder_timing.h"
#include "capture/encoder/mf_event_waiter.h"
#include "capture/encoder/mf_hresult.h"
#include "capture/hresult_error.h"
#include "foundation/text.h"
#include "platform/combase/combaseapi.h"
#include "platform/dxgi/dxgi_surface.h"
#include "platform/mftransform/wmcodecdsp.h"

using Microsoft::WRL::ComPtr;

namespace brindle {
namespace {

constexpr char kSoftwareName[] = "h264_mf_software";
constexpr std::uint32_t kMinimumOutputBuffer = 1'048'576;  // a keyframe fits without reallocation
// An asynchronous transform that stays silent this long has stopped.
constexpr std::uint32_t kEventWaitMs = 1000;
constexpr std::uint32_t kPciVendorIntel = 0x8086;
constexpr std::uint32_t kPciVendorNvidia = 0x10DE;

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// The BT.709 limited-range signalling both media types carry; written unchecked.
void SetColourAttributes(IMFMediaType* type) {
  type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT709);
  type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
  type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_sRGB);
  type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
}

// Major type, subtype, size, rate, square pixels and progressive frames, each checked.
bool SetVideoFormat(IMFMediaType* type, const GUID& subtype, int width, int height, int fps, const char* side,
                    std::string* error, std::int32_t* averageBitrate) {
  const std::string prefix = std::string("Set ") + side + " ";
  if (!CheckMfHresult(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video), prefix + "major type", error) ||
      !CheckMfHresult(type->SetGUID(MF_MT_SUBTYPE, subtype), prefix + "subtype", error)) {
    return false;
  }
  if (averageBitrate != nullptr &&
      !CheckMfHresult(type->SetUINT32(MF_MT_AVG_BITRATE, static_cast<UINT32>(*averageBitrate)), prefix + "bitrate",
                      error)) {
    return false;
  }
  return CheckMfHresult(MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height), prefix + "frame size", error) &&
         CheckMfHresult(MFSetAttributeRatio(type, MF_MT_FRAME_RATE, fps, 1), prefix + "frame rate", error) &&
         CheckMfHresult(MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1), prefix + "PAR", error) &&
         CheckMfHresult(type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive), prefix + "interlace",
                        error);
}

// Frees an MFTEnumEx / MFTEnum2 array and the activation objects in it.
void FreeActivates(IMFActivate** activates, UINT32 count) {
  for (UINT32 i = 0; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
}

}  // namespace

// The transform is told to stop and is shut down while its waiter still exists, because the event
// callback keeps a plain pointer to the generator. The members are then reset by hand: their own
// destructors would run after this body, and so after MFShutdown, when Media Foundation objects
// should be gone. The null checks let this also clean up after a Create that failed halfway.
MfVideoEncoder::~MfVideoEncoder() {
  if (transform) {
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    ComPtr<IMFShutdown> shutdown;
    if (SUCCEEDED(transform.As(&shutdown))) shutdown->Shutdown();
  }
  codecApi.Reset();
  eventWaiter.reset();
  eventGenerator.Reset();
  transform.Reset();
  deviceManager.Reset();
  for (auto& texture : inputTextures) texture.Reset();
  readbackTexture.Reset();
  captureContext.Reset();
  encodeContext.Reset();
  encodeDevice.Reset();
  if (mfStarted) MFShutdown();
}

bool MfVideoEncoder::Create(ID3D11Device* captureDevice, const std::string& name, int frameWidth, int frameHeight,
                            int frameRate, std::int32_t bitrate, ID3D11Device* encoder, std::string* error,
                            int h264ProfileIndex) {
  // 1. Media Foundation.
  if (!CheckMfHresult(MFStartup(MF_VERSION, MFSTARTUP_LITE), "MFStartup", error)) return false;
  // Set before a later step can fail, so that the destructor pairs this MFStartup with one
  // MFShutdown.
  mfStarted = true;

  // 2. Codec and devices.
  isSoftware = name == kSoftwareName;
  isIntel = isNvidia = false;
  const bool hevc = name.rfind("hevc_", 0) == 0;
  encodeDevice = encoder != nullptr ? encoder : captureDevice;
  if (encodeDevice) encodeDevice->GetImmediateContext(encodeContext.GetAddressOf());
  width = frameWidth;
  height = frameHeight;

  // 3. Rates and the per-input state.
  fps = std::max(1, frameRate);
  targetBitrate = appliedBitrate = std::max<std::int32_t>(1, bitrate);
  lastTimestamp = 0;
  lastSampleTime = 0;
  hasLastSample = false;
  asyncNeedInput = false;
  pendingSamples = {};
  pendingCount = 0;

  // 4. A read-back surface when frames cross from the capture device to memory or another GPU.
  if (captureDevice != nullptr && (isSoftware || captureDevice != encodeDevice.Get())) {
    // EncodeTexture takes the existence of this surface as the sign that frames need the detour
    // through memory, so it stays null when a hardware encoder shares the capture device.
    captureDevice->GetImmediateContext(captureContext.GetAddressOf());
    const D3D11_TEXTURE2D_DESC desc = Nv12TextureDesc(width, height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    if (!CheckHresult(captureDevice->CreateTexture2D(&desc, nullptr, readbackTexture.GetAddressOf()),
                      "Create fallback readback surface", error)) {
      return false;
    }
  }

  // 5-8. The transform.
  if (!FindTransform(name, hevc, error)) return false;

  // 9. Asynchronous transforms are unlocked and driven by their events.
  ComPtr<IMFAttributes> attributes;
  UINT32 async = 0;
  if (SUCCEEDED(transform->GetAttributes(attributes.GetAddressOf())) && attributes &&
      SUCCEEDED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async)) && async != 0) {
    // An asynchronous transform refuses type and streaming calls until it is unlocked, so this
    // precedes the steps below.
    if (!CheckMfHresult(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1), "Unlock async MFT", error) ||
        !CheckMfHresult(transform.As(&eventGenerator), "Query IMFMediaEventGenerator", error)) {
      return false;
    }
    isAsync = true;
    eventWaiter = std::make_unique<MfEventWaiter>();
  }

  // 10. Hardware encoders work on the encode device.
  if (!isSoftware && !AttachDeviceManager(error)) return false;

  // 11. Stream identifiers, when the transform reports them.
  DWORD inputs = 0, outputs = 0;
  DWORD inputId = 0, outputId = 0;
  if (SUCCEEDED(transform->GetStreamCount(&inputs, &outputs)) && inputs >= 1 && outputs >= 1 &&
      SUCCEEDED(transform->GetStreamIDs(1, &inputId, 1, &outputId))) {
    inputStreamId = inputId;
    outputStreamId = outputId;
  }

  // 12. Codec settings before the types.
  transform.As(&codecApi);
  const EncodeAdapterKind adapter{isIntel, isNvidia};
  // At 60 fps the GOP passed here is 240 frames for H.264, and for H.265 it is 14,400 cut to
  // 7,200.
  for (const CodecSettingWrite& write : SettingsBeforeTypes(adapter, targetBitrate, EncoderGopSize(hevc, fps))) {
    WriteCodecValue(CodecSettingId(write.setting), write.value, IsBooleanSetting(write.setting));
  }

  // 13-15. Output type with its profile, then the input type.
  if (!SetOutputType(hevc, bitrate, h264ProfileIndex, error) || !SetInputType(error)) return false;

  // 16. Again after the input type.
  for (const CodecSettingWrite& write : SettingsAfterInputType(adapter, targetBitrate)) {
    WriteCodecValue(CodecSettingId(write.setting), write.value, IsBooleanSetting(write.setting));
  }

  // 17-18. Output buffers, then streaming.
  return ReadOutputStreamInfo(error) &&
         CheckMfHresult(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), "Begin streaming", error) &&
         CheckMfHresult(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), "Start of stream", error);
}

bool MfVideoEncoder::FindTransform(const std::string& name, bool hevc, std::string* error) {
  const MFT_REGISTER_TYPE_INFO outputInfo{MFMediaType_Video, hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264};
  const MFT_REGISTER_TYPE_INFO inputInfo{MFMediaType_Video, MFVideoFormat_NV12};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  if (isSoftware) {
    // The result is not checked: on failure the count stays 0, the loop below does nothing and the
    // class lookup takes over.
    MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER, nullptr, &outputInfo,
              &activates, &count);
  } else {
    if (!encodeDevice) {
      SetError(error, "No D3D11 device for hardware encoder");
      return false;
    }
    ComPtr<IMFAttributes> enumAttributes;
    ComPtr<IDXGIDevice> dxgiDevice;
    ComPtr<IDXGIAdapter> dxgiAdapter;
    ComPtr<IDXGIAdapter1> adapter1;
    DXGI_ADAPTER_DESC1 desc{};
    if (!CheckMfHresult(MFCreateAttributes(enumAttributes.GetAddressOf(), 1), "Create MFT enum attributes", error) ||
        !CheckMfHresult(encodeDevice.As(&dxgiDevice), "Query IDXGIDevice", error) ||
        !CheckMfHresult(dxgiDevice->GetAdapter(dxgiAdapter.GetAddressOf()), "Get DXGI adapter", error) ||
        !CheckMfHresult(dxgiAdapter.As(&adapter1), "Get adapter desc", error) ||
        !CheckMfHresult(adapter1->GetDesc1(&desc), "Get adapter desc", error)) {
      return false;
    }
    isIntel = desc.VendorId == kPciVendorIntel;
    isNvidia = desc.VendorId == kPciVendorNvidia;
    const auto* luid = reinterpret_cast<const UINT8*>(&desc.AdapterLuid);
    // The LUID limits the enumeration to the adapter of the encode device; a transform of another
    // GPU could not work directly on its textures.
    if (!CheckMfHresult(enumAttributes->SetBlob(MFT_ENUM_ADAPTER_LUID, luid, sizeof(desc.AdapterLuid)),
                        "Set adapter LUID", error) ||
        !CheckMfHresult(MFTEnum2(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER,
                                 &inputInfo, &outputInfo, enumAttributes.Get(), &activates, &count),
                        "Enumerate hardware video encoder for adapter", error)) {
      return false;
    }
  }

  // 6. The first entry that activates.
  HRESULT last = S_OK;
  for (UINT32 i = 0; i < count && !transform; ++i) {
    last = activates[i]->ActivateObject(IMFTransform::kIid, reinterpret_cast<void**>(transform.GetAddressOf()));
    if (FAILED(last)) {
      transform.Reset();
      continue;
    }
    LPWSTR text = nullptr;
    if (SUCCEEDED(activates[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &text, nullptr))) {
      friendlyName = WideToUtf8(text);
      CoTaskMemFree(text);
    }
  }
  if (activates != nullptr) FreeActivates(activates, count);

  // 7. The system encoder by its class.
  if (!transform && isSoftware && !hevc) {
    last = CoCreateInstance(CLSID_MSH264EncoderMFT, nullptr, CLSCTX_INPROC_SERVER, IMFTransform::kIid,
                            reinterpret_cast<void**>(transform.GetAddressOf()));
    if (SUCCEEDED(last)) {
      friendlyName = "H264 Encoder MFT";
    } else {
      transform.Reset();
    }
  }

  // 8. A failed activation names its result; an empty list is a plain sentence.
  if (transform) return true;
  if (FAILED(last)) return CheckMfHresult(last, "Activate video encoder MFT", error);
  SetError(error, "No Media Foundation encoder available for " + name);
  return false;
}

bool MfVideoEncoder::AttachDeviceManager(std::string* error) {
  ComPtr<ID3D11Multithread> multithread;
  // The transform may use the device from its own threads while this class copies frames with the
  // immediate context, so the device has to serialise access.
  if (SUCCEEDED(encodeDevice.As(&multithread))) multithread->SetMultithreadProtected(TRUE);
  UINT token = 0;
  if (!CheckMfHresult(MFCreateDXGIDeviceManager(&token, deviceManager.GetAddressOf()), "MFCreateDXGIDeviceManager",
                      error) ||
      !CheckMfHresult(deviceManager->ResetDevice(encodeDevice.Get(), token), "ResetDevice on DXGI manager", error)) {
    return false;
  }
  const auto manager = reinterpret_cast<ULONG_PTR>(static_cast<IUnknown*>(deviceManager.Get()));
  if (!CheckMfHresult(transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, manager),
                      "Attach D3D11 device manager to MFT", error)) {
    return false;
  }
  const D3D11_TEXTURE2D_DESC desc = Nv12TextureDesc(width, height, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
  for (auto& texture : inputTextures) {
    if (!CheckMfHresult(encodeDevice->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()),
                        "Create encoder NV12 texture", error)) {
      return false;
    }
  }
  return true;
}

// Offers the H.264 profiles in ladder order until the transform accepts one: with index 1 that is
// 77, 256, 66. Each attempt overwrites the profile in the same media type, so a refused one leaves
// nothing behind. Create calls this before SetInputType because Media Foundation encoders expect
// the output type first.
bool MfVideoEncoder::SetOutputType(bool hevc, std::int32_t averageBitrate, int h264ProfileIndex, std::string* error) {
  ComPtr<IMFMediaType> type;
  if (!CheckMfHresult(MFCreateMediaType(type.GetAddressOf()), "Create output media type", error) ||
      !SetVideoFormat(type.Get(), hevc ? MFVideoFormat_HEVC : MFVideoFormat_H264, width, height, fps, "output", error,
                      &averageBitrate)) {
    return false;
  }
  SetColourAttributes(type.Get());
  HRESULT hr = E_FAIL;
  if (hevc) {
    type->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH265VProfile_Main_420_8);
    hr = transform->SetOutputType(outputStreamId, type.Get(), 0);
  } else {
    for (std::uint32_t profile : H264ProfileLadder(h264ProfileIndex)) {
      type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
      hr = transform->SetOutputType(outputStreamId, type.Get(), 0);
      if (SUCCEEDED(hr)) break;
    }
    if (FAILED(hr)) {
      // If the whole ladder was refused, the type goes in without a profile and the transform may
      // pick its own; an H.265 type gets no such retry.
      type->DeleteItem(MF_MT_MPEG2_PROFILE);
      hr = transform->SetOutputType(outputStreamId, type.Get(), 0);
    }
  }
  return CheckMfHresult(hr, "SetOutputType [" + friendlyName + "]", error);
}

bool MfVideoEncoder::SetInputType(std::string* error) {
  ComPtr<IMFMediaType> type;
  if (!CheckMfHresult(MFCreateMediaType(type.GetAddressOf()), "Create input media type", error) ||
      !SetVideoFormat(type.Get(), MFVideoFormat_NV12, width, height, fps, "input", error, nullptr)) {
    return false;
  }
  SetColourAttributes(type.Get());
  return CheckMfHresult(transform->SetInputType(inputStreamId, type.Get(), 0), "SetInputType", error);
}

bool MfVideoEncoder::ReadOutputStreamInfo(std::string* error) {
  MFT_OUTPUT_STREAM_INFO info{};
  if (!CheckMfHresult(transform->GetOutputStreamInfo(outputStreamId, &info), "GetOutputStreamInfo", error)) {
    return false;
  }
  // A transform that merely can provide samples is treated like one that does, so DrainOutput
  // allocates nothing for either.
  providesSamples = (info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) != 0;
  // A reported size of 0 or 500,000 becomes 1,048,576; 3,000,000 is kept.
  outputBufferSize = std::max<std::uint32_t>(info.cbSize, kMinimumOutputBuffer);
  return true;
}

// Codec settings are hints: a transform that refuses one still encodes.
void MfVideoEncoder::WriteCodecValue(const GUID& setting, std::uint32_t value, bool boolean) {
  if (!codecApi) return;
  VARIANT variant;
  if (boolean) {
    // The variant's type has to match the setting; VARIANT_TRUE is -1, so a boolean cannot take
    // the plain value 1.
    variant.vt = VT_BOOL;
    variant.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    variant.vt = VT_UI4;
    variant.ulVal = value;
  }
  codecApi->SetValue(&setting, &variant);
}

void MfVideoEncoder::ForceKeyFrame() { WriteCodecValue(CODECAPI_AVEncVideoForceKeyFrame, 1, false); }

// Moves the base from which repeats are stretched, whereas ProcessSample calls ApplyBitrate alone
// and leaves that base untouched. With a target of 4,000,000 at 60 fps on an adapter that
// stretches, a repeat lasting 1,000,000 units applies 24,000,096; the next regular frame finds
// that this differs from 4,000,000 and writes the target back. Zero and negative rates are
// ignored.
void MfVideoEncoder::SetBitrate(std::int32_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return;
  targetBitrate = bitsPerSecond;
  ApplyBitrate(bitsPerSecond);
}

void MfVideoEncoder::ApplyBitrate(std::int32_t bitsPerSecond) {
  if (!codecApi || bitsPerSecond <= 0) return;
  // Recorded even if the transform refuses the writes, so a refused rate is not sent again with
  // the next frame that needs the same rate.
  appliedBitrate = bitsPerSecond;
  for (const CodecSettingWrite& write : BitrateWrites(isIntel, bitsPerSecond)) {
    WriteCodecValue(CodecSettingId(write.setting), write.value, false);
  }
}

// Packs the frame without row padding, at a pitch of exactly `width` bytes. NV12 has the luma rows
// followed by half as many chroma rows of the same byte width: 1280x720 takes 1,382,400 bytes in
// 1,080 rows. The source needs a `rowPitch` of at least `width`, with the chroma rows directly
// after the luma rows at the same pitch.
bool MfVideoEncoder::CopyIntoMemoryBuffer(IMFSample* sample, const std::uint8_t* rows, std::size_t rowPitch,
                                          std::string* error) {
  const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3 / 2;
  ComPtr<IMFMediaBuffer> buffer;
  BYTE* data = nullptr;
  if (!CheckMfHresult(MFCreateMemoryBuffer(size, buffer.GetAddressOf()), "MFCreateMemoryBuffer", error) ||
      !CheckMfHresult(buffer->Lock(&data, nullptr, nullptr), "Lock software buffer", error)) {
    return false;
  }
  const std::size_t rowCount = static_cast<std::size_t>(height) * 3 / 2;
  for (std::size_t y = 0; y < rowCount; ++y) {
    std::memcpy(data + y * static_cast<std::size_t>(width), rows + y * rowPitch, static_cast<std::size_t>(width));
  }
  buffer->Unlock();
  // A new memory buffer reports a current length of 0, so the transform would see it as empty
  // without this.
  buffer->SetCurrentLength(size);
  return CheckMfHresult(sample->AddBuffer(buffer.Get()), "Add input buffer", error);
}

// Gets a captured texture to the encoder by one of three routes. A software encoder reads it back
// into memory; a hardware encoder on the capture device copies it on the GPU; one on another
// device goes through the read-back surface and uploads from there. Because of these copies the
// transform does not hold on to the caller's texture.
bool MfVideoEncoder::EncodeTexture(ID3D11Texture2D* texture, std::uint32_t timestamp, bool keyframe,
                                   const EncodedFrameCallback& output, std::string* error, bool repeat) {
  ComPtr<IMFSample> sample;
  if (!CheckMfHresult(MFCreateSample(sample.GetAddressOf()), "MFCreateSample", error)) return false;
  if (isSoftware) {
    // A fall-back encoder made without a capture device has no surface to read GPU frames with.
    if (!readbackTexture || !captureContext) return CheckHresult(E_UNEXPECTED, "Read fallback frame", error);
    captureContext->CopyResource(readbackTexture.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (!CheckHresult(captureContext->Map(readbackTexture.Get(), 0, D3D11_MAP_READ, 0, &mapped), "Read fallback frame",
                      error)) {
      return false;
    }
    // The result is held so that the surface is unmapped on failure too; a surface left mapped
    // cannot take the copy of the next frame.
    const bool copied = CopyIntoMemoryBuffer(sample.Get(), static_cast<const std::uint8_t*>(mapped.pData),
                                             mapped.RowPitch, error);
    captureContext->Unmap(readbackTexture.Get(), 0);
    if (!copied) return false;
  } else {
    // Textures are taken in turn because the transform may still be reading an earlier input after
    // ProcessInput has returned.
    ID3D11Texture2D* input = inputTextures[inputTextureCounter++ % inputTextures.size()].Get();
    if (!readbackTexture) {
      encodeContext->CopySubresourceRegion(input, 0, 0, 0, 0, texture, 0, nullptr);
    } else {
      captureContext->CopyResource(readbackTexture.Get(), texture);
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (!CheckHresult(captureContext->Map(readbackTexture.Get(), 0, D3D11_MAP_READ, 0, &mapped),
                        "Read cross-GPU frame", error)) {
        return false;
      }
      // UpdateSubresource takes its own copy of the rows before it returns, so unmapping right
      // after is allowed; the row pitch goes along because mapped rows may be padded.
      encodeContext->UpdateSubresource(input, 0, nullptr, mapped.pData, mapped.RowPitch, 0);
      captureContext->Unmap(readbackTexture.Get(), 0);
    }
    ComPtr<IMFMediaBuffer> buffer;
    if (!CheckMfHresult(MFCreateDXGISurfaceBuffer(ID3D11Texture2D::kIid, input, 0, FALSE, buffer.GetAddressOf()),
                        "MFCreateDXGISurfaceBuffer", error)) {
      return false;
    }
    ComPtr<IMF2DBuffer> buffer2d;
    DWORD length = 0;
    if (SUCCEEDED(buffer.As(&buffer2d)) && SUCCEEDED(buffer2d->GetContiguousLength(&length))) {
      buffer->SetCurrentLength(length);
    }
    if (!CheckMfHresult(sample->AddBuffer(buffer.Get()), "Add input buffer", error)) return false;
  }
  return ProcessSample(sample.Get(), timestamp, keyframe, output, error, repeat);
}

// Rows have to be tightly packed, width x height x 3 / 2 bytes in total, as the width is passed as
// the pitch. Hardware encoders are turned away because their input has to lie in a texture of the
// encode device.
bool MfVideoEncoder::EncodeNv12(const std::uint8_t* nv12, std::uint32_t timestamp, bool keyframe,
                                const EncodedFrameCallback& output, std::string* error, bool repeat) {
  if (nv12 == nullptr || !isSoftware) {
    SetError(error, "Software NV12 input requires software encoder");
    return false;
  }
  ComPtr<IMFSample> sample;
  if (!CheckMfHresult(MFCreateSample(sample.GetAddressOf()), "MFCreateSample", error) ||
      !CopyIntoMemoryBuffer(sample.Get(), nv12, static_cast<std::size_t>(width), error)) {
    return false;
  }
  return ProcessSample(sample.Get(), timestamp, keyframe, output, error, repeat);
}

bool MfVideoEncoder::ProcessSample(IMFSample* sample, std::uint32_t timestamp, bool keyframe,
                                   const EncodedFrameCallback& output, std::string* error, bool repeat) {
  // 1-2. Duration and sample time on the encoder's own clock.
  const std::int64_t nominal = NominalDuration(fps);
  const SampleTiming timing = NextSampleTiming(fps, repeat, hasLastSample, timestamp, lastTimestamp, lastSampleTime);
  // The clock moves on before the calls that can fail, so after an error the next frame is timed
  // against this one. At 60 fps the first input runs from 0 for 166,666; a second with a stamp
  // 1,500 later starts at 166,666.
  lastTimestamp = timestamp;
  lastSampleTime = timing.sampleTime;
  hasLastSample = true;

  // 3. Slow idle repeats keep the bits per frame of the nominal rate.
  if (targetBitrate > 0) {
    const std::int32_t bitrate = StretchedBitrate(targetBitrate, isIntel, repeat, timing.duration, nominal);
    if (bitrate != appliedBitrate) ApplyBitrate(bitrate);
  }

  // 4. Remember the stamp of this sample time.
  pendingSamples[pendingCount % kPendingSamples] = {timing.sampleTime, timestamp, true};
  // The count keeps growing and its remainder picks the slot, so a full ring overwrites its oldest
  // record even if no output has matched it.
  ++pendingCount;
  if (!CheckMfHresult(sample->SetSampleTime(timing.sampleTime), "SetSampleTime", error) ||
      !CheckMfHresult(sample->SetSampleDuration(timing.duration), "SetSampleDuration", error)) {
    return false;
  }

  if (isAsync) return ProcessSampleAsync(sample, keyframe, output, error);

  // 5. Synchronous: one input, then every output it released.
  if (keyframe) ForceKeyFrame();
  if (!CheckMfHresult(transform->ProcessInput(inputStreamId, sample, 0), "ProcessInput (sync)", error)) return false;
  bool produced = true;
  // A round without a frame ends the loop, so one input may yield no frame, one or several.
  while (produced) {
    if (!DrainOutput(output, error, &produced)) return false;
  }
  return true;
}

// 6. One input per call, returning after the first output (or request for input) that follows.
bool MfVideoEncoder::ProcessSampleAsync(IMFSample* sample, bool keyframe, const EncodedFrameCallback& output,
                                        std::string* error) {
  for (;;) {
    // On the first call no request is pending, so the first round waits for one and the next round
    // feeds the sample. If the event after that is an output, the flag is false and the next call
    // waits again; if it is a new request, the flag stays true and the next call feeds at once.
    const bool feeding = asyncNeedInput;
    if (feeding) {
      asyncNeedInput = false;
      if (keyframe) ForceKeyFrame();
      if (!CheckMfHresult(transform->ProcessInput(inputStreamId, sample, 0), "ProcessInput (async)", error)) {
        return false;
      }
    }
    ComPtr<IMFMediaEvent> event;
    MediaEventType type = 0;
    // The time limit applies to each wait, not to the whole call; a timeout fails the call, and
    // the message tells whether this round had fed the sample.
    if (!CheckMfHresult(eventWaiter->Wait(eventGenerator.Get(), kEventWaitMs, &event),
                        feeding ? "GetEvent (wait output)" : "GetEvent (wait input)", error) ||
        !CheckMfHresult(event->GetType(&type), "GetEvent type", error)) {
      return false;
    }
    if (type == MEError) {
      HRESULT status = E_FAIL;
      event->GetStatus(&status);
      // An error event always fails the call, even one whose status reads as success.
      return CheckMfHresult(FAILED(status) ? status : E_FAIL, "Async MFT error event", error);
    }
    if (type == METransformNeedInput) {
      asyncNeedInput = true;
      if (feeding) return true;
    } else if (type == METransformHaveOutput) {
      bool produced = false;
      // An output may also come up while waiting for a request; it is delivered before the wait
      // goes on.
      if (!DrainOutput(output, error, &produced)) return false;
      if (feeding) return true;
    }
  }
}

bool MfVideoEncoder::DrainOutput(const EncodedFrameCallback& output, std::string* error, bool* produced) {
  *produced = false;
  // 1. Our own output sample unless the transform provides them.
  ComPtr<IMFSample> ownSample;
  if (!providesSamples) {
    ComPtr<IMFMediaBuffer> buffer;
    if (!CheckMfHresult(MFCreateSample(ownSample.GetAddressOf()), "Create output sample", error) ||
        !CheckMfHresult(MFCreateMemoryBuffer(outputBufferSize, buffer.GetAddressOf()), "Create output buffer", error) ||
        !CheckMfHresult(ownSample->AddBuffer(buffer.Get()), "Add output buffer", error)) {
      return false;
    }
  }

  // 2. One round.
  MFT_OUTPUT_DATA_BUFFER data{outputStreamId, ownSample.Get(), 0, nullptr};
  DWORD status = 0;
  const HRESULT hr = transform->ProcessOutput(0, 1, &data, &status);
  // The caller owns the event collection that ProcessOutput may hand back, so it is released
  // before the result is looked at.
  if (data.pEvents != nullptr) data.pEvents->Release();
  ComPtr<IMFSample> sample = ownSample;
  if (providesSamples && data.pSample != nullptr) {
    sample = data.pSample;
    data.pSample->Release();  // the ComPtr holds the transform's reference now
  }

  // 3. Nothing yet, a new output type, or a failure.
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return true;
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
    ComPtr<IMFMediaType> type;
    // The first type on offer is accepted, and the stream info is read again because buffer size
    // and sample ownership may differ with the new type. No frame comes from this round.
    return CheckMfHresult(transform->GetOutputAvailableType(outputStreamId, 0, type.GetAddressOf()),
                          "GetOutputAvailableType", error) &&
           CheckMfHresult(transform->SetOutputType(outputStreamId, type.Get(), 0), "SetOutputType", error) &&
           ReadOutputStreamInfo(error);
  }
  if (!CheckMfHresult(hr, "ProcessOutput", error)) return false;
  // Success without a sample is reported as a failure, as the lines below would use a null
  // pointer.
  if (!sample) return CheckMfHresult(E_POINTER, "ProcessOutput", error);

  // 4. Hand the access unit on with its input's stamp.
  ComPtr<IMFMediaBuffer> contiguous;
  BYTE* bytes = nullptr;
  DWORD length = 0;
  if (!CheckMfHresult(sample->ConvertToContiguousBuffer(contiguous.GetAddressOf()), "ConvertToContiguousBuffer",
                      error) ||
      !CheckMfHresult(contiguous->Lock(&bytes, nullptr, &length), "Lock output buffer", error)) {
    return false;
  }
  LONGLONG sampleTime = 0;
  // This value and the clean-point mark start at 0 and their reads are unchecked, so a sample
  // without a time counts as time 0 and one without the mark as no keyframe.
  sample->GetSampleTime(&sampleTime);
  UINT32 cleanPoint = 0;
  sample->GetUINT32(MFSampleExtension_CleanPoint, &cleanPoint);
  EncodedVideoFrame frame;
  // Points into the locked buffer, so the callback has to copy what it wants to keep past its
  // return.
  frame.data = bytes;
  frame.size = length;
  frame.timestamp = TimestampOf(sampleTime);
  frame.keyframe = cleanPoint != 0;
  if (output) output(frame);
  contiguous->Unlock();
  *produced = true;
  return true;
}

std::uint64_t MfVideoEncoder::TimestampOf(std::int64_t sampleTime) {
  for (PendingSample& pending : pendingSamples) {
    if (pending.used && pending.sampleTime == sampleTime) {
      // A record is matched once and then marked as spent, so a second output with the same time
      // falls through to the estimate below.
      pending.used = false;
      return pending.timestamp;
    }
  }
  // A transform that moved the sample time: map it from the newest input on the encoder's clock.
  const bool haveNewest = pendingCount > 0;
  // Adding kPendingSamples before subtracting 1 avoids going below zero at count 0, where the slot
  // read is ignored; at count 1 it gives slot 0. If the newest input had stamp 9,000 at time
  // 166,666, an unmatched output at 333,332 gets 9,000 + 1,499 = 10,499.
  const PendingSample& newest = pendingSamples[(pendingCount + kPendingSamples - 1) % kPendingSamples];
  return UnmatchedOutputTimestamp(haveNewest, newest.timestamp, newest.sampleTime, sampleTime);
}

}  // namespace brindle
