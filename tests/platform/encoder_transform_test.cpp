// The encoder transforms as a Media Foundation host meets them: the system's synchronous H.264
// encoder and the machine model's asynchronous hardware encoders, their documented refusals,
// their codec settings and the access units they hand out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/codecapi/codecapi.h"
#include "platform/combase/combaseapi.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/dxgi/dxgi.h"
#include "platform/mfplat/mfapi.h"
#include "platform/mftransform/transform_model.h"
#include "platform/mftransform/wmcodecdsp.h"
#include "platform/wrl/client.h"
#include "tests/capture/encoder/nv12_frames.h"
#include "tests/capture/encoder/stream_oracle.h"
#include "tests/support/display_fixture.h"
#include "tests/support/test_environment.h"

using Microsoft::WRL::ComPtr;

namespace {

// Shared by VideoType and Picture, which must agree: a type built with the defaults describes the
// pictures that Picture fills. A test that wants another size passes its own to VideoType and
// makes its own pictures.
constexpr UINT32 kWidth = 320, kHeight = 180, kFps = 30;

// Declared first in the tests that use it, so it is destroyed last, after the ComPtrs declared
// below it have released their objects. Put below them, it would close COM while they still hold
// references.
class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComScope() { CoUninitialize(); }
};

// One helper serves both sides of a transform, since the subtype alone tells input from output.
// Tests that need a profile or a bit rate add it to the returned type before handing it over.
ComPtr<IMFMediaType> VideoType(const GUID& subtype, UINT32 width = kWidth, UINT32 height = kHeight) {
  ComPtr<IMFMediaType> type;
  MFCreateMediaType(type.GetAddressOf());
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
  MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, kFps, 1);
  return type;
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
// compile in a function that returns one. After a failure the caller carries on with the pointer
// as it stands.
ComPtr<IMFTransform> SystemEncoder() {
  ComPtr<IMFTransform> transform;
  EXPECT_EQ(CoCreateInstance(CLSID_MSH264EncoderMFT, nullptr, CLSCTX_INPROC_SERVER, IMFTransform::kIid,
                             reinterpret_cast<void**>(transform.GetAddressOf())),
            S_OK);
  return transform;
}

// Builds an NV12 picture in system memory. The shade sets its brightness, so a test can make
// successive pictures differ; the highest shade passed here is 56, which peaks at 56 + 16 = 72 and
// never wraps a byte.
ComPtr<IMFSample> Picture(LONGLONG time, BYTE shade) {
  ComPtr<IMFSample> sample;
  ComPtr<IMFMediaBuffer> buffer;
  // NV12 holds one luma byte per pixel and half as many chroma bytes: 320 x 180 = 57600 plus 28800
  // gives 86400.
  const DWORD size = kWidth * kHeight * 3 / 2;
  MFCreateSample(sample.GetAddressOf());
  MFCreateMemoryBuffer(size, buffer.GetAddressOf());
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  // The luma plane repeats a ramp of 17 steps. As 320 leaves 14 when divided by 17, the ramp
  // starts elsewhere on each following row and the picture is textured, not flat stripes. The
  // bytes after the luma are chroma at 128, which is no colour.
  for (DWORD i = 0; i < size; ++i) data[i] = static_cast<BYTE>(i < kWidth * kHeight ? shade + i % 17 : 128);
  buffer->Unlock();
  // A new memory buffer has a current length of zero whatever its capacity, so without this the
  // sample would count as empty.
  buffer->SetCurrentLength(size);
  sample->AddBuffer(buffer.Get());
  sample->SetSampleTime(time);
  // Media Foundation counts time in units of 100 ns: 10,000,000 / 30 is 333333, one picture at
  // kFps.
  sample->SetSampleDuration(333333);
  return sample;
}

// When ProcessOutput fails, hr alone is set and the other fields keep these defaults, so check hr
// before reading them.
struct Output {
  HRESULT hr = S_OK;
  std::vector<BYTE> bytes;
  LONGLONG time = 0;
  UINT32 cleanPoint = 0;
};

// Makes a single ProcessOutput call and copies out what it gives. With transformProvides false the
// caller's side supplies the sample; with true the pointer goes in null and the transform fills
// it. Choose by what the stream does, as the two differ in who releases the sample.
Output TakeOutput(IMFTransform* transform, DWORD stream = 0, bool transformProvides = false) {
  Output result;
  ComPtr<IMFSample> sample;
  if (!transformProvides) {
    ComPtr<IMFMediaBuffer> buffer;
    MFCreateSample(sample.GetAddressOf());
    // 1 MiB, far more than even a raw picture of these tests (86400 bytes), so a small buffer is
    // not what makes a call fail here.
    MFCreateMemoryBuffer(1 << 20, buffer.GetAddressOf());
    sample->AddBuffer(buffer.Get());
  }
  MFT_OUTPUT_DATA_BUFFER out{stream, sample.Get(), 0, nullptr};
  DWORD status = 0;
  result.hr = transform->ProcessOutput(0, 1, &out, &status);
  // Must come before pSample is used: when the transform provides samples, the pointer is still
  // the null passed in if the call failed.
  if (FAILED(result.hr)) return result;
  IMFSample* produced = out.pSample;
  ComPtr<IMFMediaBuffer> buffer;
  produced->ConvertToContiguousBuffer(buffer.GetAddressOf());
  BYTE* data = nullptr;
  DWORD length = 0;
  buffer->Lock(&data, nullptr, &length);
  // Copied because the pointer from Lock is good only until Unlock, while the result outlives the
  // sample.
  result.bytes.assign(data, data + length);
  buffer->Unlock();
  produced->GetSampleTime(&result.time);
  produced->GetUINT32(MFSampleExtension_CleanPoint, &result.cleanPoint);
  // A sample supplied by the transform arrives with a reference that is ours to drop, and no
  // ComPtr holds it. It goes last, after the time and the clean point are read. A sample made
  // above is released by its own ComPtr.
  if (transformProvides) produced->Release();
  return result;
}

// The variant's type is part of the request: a setting that wants VT_BOOL refuses this one, as
// CodecApiRecordsWritesAndRefusesUnknownSettings checks with the low-latency mode. The result is
// returned so that tests can expect such refusals.
HRESULT SetUi4(ICodecAPI* codec, const GUID& setting, ULONG value) {
  VARIANT variant;
  variant.vt = VT_UI4;
  variant.ulVal = value;
  return codec->SetValue(&setting, &variant);
}

// Without low-latency mode x264 keeps a lookahead and hands out nothing for a while.
void SetLowLatency(IMFTransform* transform) {
  ComPtr<ICodecAPI> codec;
  // The temporary ComPtr takes its own reference to the raw pointer and drops it at the end of the
  // statement, so the caller's count is unchanged.
  ComPtr<IMFTransform>(transform).As(&codec);
  VARIANT low;
  low.vt = VT_BOOL;
  low.boolVal = VARIANT_TRUE;
  codec->SetValue(&CODECAPI_AVLowLatencyMode, &low);
}

// Walks through one set-up in the order the encoder accepts, output type, input type, then
// pictures, and tries a wrong call at each stage. The refusals depend on what has been set so far,
// so moving a line changes the code it should get.
TEST(SystemH264Encoder, RefusesOutOfOrderSetUpWithDocumentedCodes) {
  ComScope com;
  ComPtr<IMFTransform> transform = SystemEncoder();
  DWORD inputs = 0, outputs = 0;
  EXPECT_EQ(transform->GetStreamCount(&inputs, &outputs), S_OK);
  EXPECT_EQ(inputs, 1u);
  EXPECT_EQ(outputs, 1u);
  DWORD in = 9, out = 9;
  // E_NOTIMPL is Media Foundation's way of saying that stream identifiers are simply the indexes
  // from zero, which is why the tests of this encoder use stream 0.
  EXPECT_EQ(transform->GetStreamIDs(1, &in, 1, &out), E_NOTIMPL);
  MFT_OUTPUT_STREAM_INFO info{};
  EXPECT_EQ(transform->GetOutputStreamInfo(0, &info), MF_E_TRANSFORM_TYPE_NOT_SET);
  // The input type is refused while no output type is set; the same call succeeds further down,
  // once there is one.
  EXPECT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12).Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
  EXPECT_EQ(transform->SetOutputType(0, VideoType(MFVideoFormat_HEVC).Get(), 0), MF_E_INVALIDMEDIATYPE);
  ComPtr<IMFMediaType> output = VideoType(MFVideoFormat_H264);
  // The same type object is refused with this profile and accepted with High below, so the profile
  // alone decides. The stream number is likewise tried with a type already made valid.
  output->SetUINT32(MF_MT_MPEG2_PROFILE, 1234);
  EXPECT_EQ(transform->SetOutputType(0, output.Get(), 0), MF_E_INVALIDMEDIATYPE);
  output->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_High);
  EXPECT_EQ(transform->SetOutputType(1, output.Get(), 0), MF_E_INVALIDSTREAMNUMBER);
  EXPECT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
  EXPECT_EQ(transform->ProcessInput(0, Picture(0, 16).Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
  ASSERT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12).Get(), 0), S_OK);
  EXPECT_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
  // With neither flag set the caller has to bring the output sample, which is what TakeOutput does
  // by default.
  EXPECT_EQ(info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES), 0u);
  EXPECT_EQ(TakeOutput(transform.Get()).hr, MF_E_TRANSFORM_NEED_MORE_INPUT);
  ComPtr<IMFMediaEventGenerator> events;
  EXPECT_EQ(transform.As(&events), E_NOINTERFACE);  // synchronous
}

TEST(SystemH264Encoder, EncodesAnnexBWithTheInputTimesAndCleanPoints) {
  ComScope com;
  ComPtr<IMFTransform> transform = SystemEncoder();
  ComPtr<ICodecAPI> codec;
  ASSERT_EQ(transform.As(&codec), S_OK);
  SetUi4(codec.Get(), CODECAPI_AVEncCommonMeanBitRate, 500000);
  // Far longer than the six pictures, so no periodic key frame falls among them: the clean points
  // can come only from the start and from the forced key frame.
  SetUi4(codec.Get(), CODECAPI_AVEncMPVGOPSize, 1000);
  // The loop expects an access unit right after each picture, which a lookahead would hold back.
  SetLowLatency(transform.Get());
  ASSERT_EQ(transform->SetOutputType(0, VideoType(MFVideoFormat_H264).Get(), 0), S_OK);
  ASSERT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12).Get(), 0), S_OK);
  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Asked for just before picture 4 goes in, and it holds for that picture alone: picture 5 is
    // expected not to be a clean point.
    if (i == 4) SetUi4(codec.Get(), CODECAPI_AVEncVideoForceKeyFrame, 1);
    // Starts at 10 seconds, not zero, so an encoder that numbered its own output from zero would
    // be caught. Picture 2, for instance, must come out at 100666666.
    const LONGLONG time = 100000000 + i * 333333;
    ASSERT_EQ(transform->ProcessInput(0, Picture(time, static_cast<BYTE>(16 + i * 8)).Get(), 0), S_OK);
    Output out = TakeOutput(transform.Get());
    ASSERT_EQ(out.hr, S_OK);
    ASSERT_GT(out.bytes.size(), 4u);
    // Annex B puts the start code 0, 0, 0, 1 before a unit where the MP4 layout would put a
    // length. The size check above keeps begin() + 4 within the vector.
    EXPECT_EQ(std::vector<BYTE>(out.bytes.begin(), out.bytes.begin() + 4), (std::vector<BYTE>{0, 0, 0, 1}));
    EXPECT_EQ(out.time, time);
    EXPECT_EQ(out.cleanPoint, (i == 0 || i == 4) ? 1u : 0u);
    // One picture in gives one unit out, and the next request finds nothing left over.
    EXPECT_EQ(TakeOutput(transform.Get()).hr, MF_E_TRANSFORM_NEED_MORE_INPUT);
  }
  EXPECT_EQ(brindle::platform::CountersOf("H264 Encoder MFT").encodes, 6);
}

TEST(SystemH264Encoder, CodecApiRecordsWritesAndRefusesUnknownSettings) {
  ComScope com;
  ComPtr<IMFTransform> transform = SystemEncoder();
  ComPtr<ICodecAPI> codec;
  ASSERT_EQ(transform.As(&codec), S_OK);
  VARIANT low;
  low.vt = VT_BOOL;
  low.boolVal = VARIANT_TRUE;
  EXPECT_EQ(codec->SetValue(&CODECAPI_AVLowLatencyMode, &low), S_OK);
  // The right setting with the wrong variant type is E_INVALIDARG, while a setting the encoder
  // does not know is E_NOTIMPL.
  EXPECT_EQ(SetUi4(codec.Get(), CODECAPI_AVLowLatencyMode, 1), E_INVALIDARG);
  const GUID unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(SetUi4(codec.Get(), unknown, 1), E_NOTIMPL);
  EXPECT_EQ(SetUi4(codec.Get(), CODECAPI_AVEncCommonQualityVsSpeed, 50), S_OK);
  // Four writes were tried and two are recorded, in the order made: the refused ones leave no
  // trace. The boolean is recorded as 1, though VARIANT_TRUE itself is -1.
  const auto writes = brindle::platform::CountersOf("H264 Encoder MFT").lastWrites;
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].setting, "AVLowLatencyMode");
  EXPECT_EQ(writes[0].value, 1u);
  EXPECT_EQ(writes[1].setting, "AVEncCommonQualityVsSpeed");
  EXPECT_EQ(writes[1].value, 50u);
  VARIANT read;
  EXPECT_EQ(codec->GetValue(&CODECAPI_AVEncCommonQualityVsSpeed, &read), S_OK);
  EXPECT_EQ(read.ulVal, 50u);
}

// Each test describes its encoder in one line of the machine model, and Create finds it through
// the same enumeration and activation a host uses. gtest builds a new fixture for each test, so
// each has a machine root of its own.
class ModelEncoder : public ::testing::Test {
 protected:
  // Returns null unless the enumeration finds exactly one encoder and it activates, so tests
  // assert the result first. The line must name adapter 0x4001, the one looked up here.
  ComPtr<IMFTransform> Create(const std::string& line) {
    std::filesystem::create_directories(root_.path() / "media");
    // The stream is a temporary, closed at the end of the statement, so the whole line is in the
    // file before the encoders are listed. The directory is made first because ofstream does not
    // create one.
    std::ofstream(root_.path() / "media" / "encoders") << line << "\n";
    const auto listed = brindle::platform::HardwareEncodersOf(LUID{0x4001, 0});
    EXPECT_EQ(listed.size(), 1u);
    const MFT_REGISTER_TYPE_INFO nv12{MFMediaType_Video, MFVideoFormat_NV12};
    const MFT_REGISTER_TYPE_INFO h264{MFMediaType_Video, MFVideoFormat_H264};
    ComPtr<IMFAttributes> attributes;
    MFCreateAttributes(attributes.GetAddressOf(), 1);
    const LUID luid{0x4001, 0};
    attributes->SetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<const UINT8*>(&luid), sizeof(luid));
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    MFTEnum2(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER, &nv12, &h264,
             attributes.Get(), &activates, &count);
    ComPtr<IMFTransform> transform;
    if (count == 1) {
      activates[0]->ActivateObject(IMFTransform::kIid, reinterpret_cast<void**>(transform.GetAddressOf()));
      // The caller of MFTEnum2 owns both the activation objects and the array that holds them,
      // hence a Release here and a CoTaskMemFree below.
      activates[0]->Release();
    }
    CoTaskMemFree(activates);
    if (transform) {
      ComPtr<IMFAttributes> attributes;
      transform->GetAttributes(attributes.GetAddressOf());
      UINT32 async = 0;
      attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async);
      // An asynchronous transform is still locked at this point, so its test sets low latency
      // itself after unlocking it. A synchronous one is made ready here.
      if (async == 0) SetLowLatency(transform.Get());
    }
    return transform;
  }

  // Does not wait: an empty queue gives 0, which matches neither event the tests expect, so a
  // missing event fails the comparison instead of hanging the run.
  static MediaEventType NextEvent(IMFMediaEventGenerator* events) {
    ComPtr<IMFMediaEvent> event;
    if (FAILED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.GetAddressOf()))) return 0;
    MediaEventType type = 0;
    event->GetType(&type);
    return type;
  }

  brindle::test::ScopedMachineRoot root_;
};

TEST_F(ModelEncoder, AsyncIsLockedUntilUnlockedThenAsksForInputByEvents) {
  ComPtr<IMFTransform> transform = Create("encoder 0x4001 h264 x264 async streamids=3,7 provides=1 name=Async Model");
  ASSERT_TRUE(transform);
  DWORD inputs = 0, outputs = 0;
  EXPECT_EQ(transform->GetStreamCount(&inputs, &outputs), MF_E_TRANSFORM_ASYNC_LOCKED);
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(transform->GetAttributes(attributes.GetAddressOf()), S_OK);
  UINT32 async = 0;
  EXPECT_EQ(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async), S_OK);
  EXPECT_EQ(async, 1u);
  // Until this is set the transform answers MF_E_TRANSFORM_ASYNC_LOCKED, as GetStreamCount did
  // above. Low latency and the stream identifiers come after it for that reason.
  attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
  SetLowLatency(transform.Get());
  DWORD in = 0, out = 0;
  ASSERT_EQ(transform->GetStreamIDs(1, &in, 1, &out), S_OK);
  EXPECT_EQ(in, 3u);
  EXPECT_EQ(out, 7u);
  ComPtr<IMFMediaEventGenerator> events;
  ASSERT_EQ(transform.As(&events), S_OK);
  ASSERT_EQ(transform->SetOutputType(7, VideoType(MFVideoFormat_H264).Get(), 0), S_OK);
  ASSERT_EQ(transform->SetInputType(3, VideoType(MFVideoFormat_NV12).Get(), 0), S_OK);
  EXPECT_EQ(transform->ProcessInput(3, Picture(0, 30).Get(), 0), MF_E_NOTACCEPTING);  // not asked yet
  ASSERT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
  EXPECT_EQ(NextEvent(events.Get()), METransformNeedInput);
  ASSERT_EQ(transform->ProcessInput(3, Picture(0, 30).Get(), 0), S_OK);
  EXPECT_EQ(NextEvent(events.Get()), METransformHaveOutput);
  // Stream 7 is the output identifier the model line gives, and provides=1 means the transform
  // brings the sample, hence the true.
  Output first = TakeOutput(transform.Get(), 7, true);
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_EQ(first.cleanPoint, 1u);
  EXPECT_EQ(NextEvent(events.Get()), METransformNeedInput);
  ComPtr<IMFShutdown> shutdown;
  ASSERT_EQ(transform.As(&shutdown), S_OK);
  shutdown->Shutdown();
  EXPECT_EQ(transform->GetStreamCount(&inputs, &outputs), MF_E_SHUTDOWN);
}

TEST_F(ModelEncoder, LagStreamChangeAndShiftedTimes) {
  ComPtr<IMFTransform> transform =
      Create("encoder 0x4001 h264 x264 sync lag=1 streamchange=1 timeshift=-70 name=Lagging Model");
  ASSERT_TRUE(transform);
  ASSERT_EQ(transform->SetOutputType(0, VideoType(MFVideoFormat_H264).Get(), 0), S_OK);
  ASSERT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12).Get(), 0), S_OK);
  ASSERT_EQ(transform->ProcessInput(0, Picture(1000, 30).Get(), 0), S_OK);
  EXPECT_EQ(TakeOutput(transform.Get()).hr, MF_E_TRANSFORM_NEED_MORE_INPUT);  // held back one picture
  ASSERT_EQ(transform->ProcessInput(0, Picture(2000, 40).Get(), 0), S_OK);
  // The second picture pushes the first one out, but the stream change is reported in its place.
  // Output is then refused until a type is set again, and the held unit is delivered after that,
  // not lost.
  EXPECT_EQ(TakeOutput(transform.Get()).hr, MF_E_TRANSFORM_STREAM_CHANGE);
  EXPECT_EQ(TakeOutput(transform.Get()).hr, MF_E_TRANSFORM_TYPE_NOT_SET);
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(transform->GetOutputAvailableType(0, 0, type.GetAddressOf()), S_OK);
  ASSERT_EQ(transform->SetOutputType(0, type.Get(), 0), S_OK);
  Output out = TakeOutput(transform.Get());
  ASSERT_EQ(out.hr, S_OK);
  // The time is that of the first picture, 1000, moved by the model's timeshift to 930; 2000 - 70
  // would mean the lag had mixed up the pictures.
  EXPECT_EQ(out.time, 1000 - 70);
  ComPtr<IMFSample> small;
  ComPtr<IMFMediaBuffer> tiny;
  ASSERT_EQ(transform->ProcessInput(0, Picture(3000, 50).Get(), 0), S_OK);
  MFCreateSample(small.GetAddressOf());
  // The third picture makes the second one's unit due, so there is output to hand over, and two
  // bytes cannot hold even its start code.
  MFCreateMemoryBuffer(2, tiny.GetAddressOf());
  small->AddBuffer(tiny.Get());
  MFT_OUTPUT_DATA_BUFFER buffer{0, small.Get(), 0, nullptr};
  DWORD status = 0;
  EXPECT_EQ(transform->ProcessOutput(0, 1, &buffer, &status), MF_E_BUFFERTOOSMALL);
}

TEST_F(ModelEncoder, RefusesProfilesItDoesNotList) {
  ComPtr<IMFTransform> transform = Create("encoder 0x4001 h264 x264 sync profiles=256,66 name=Baseline Model");
  ASSERT_TRUE(transform);
  // High is 100 and Main is 77, neither in the model's list of 256 and 66. ConstrainedBase,
  // accepted below, is 256.
  for (UINT32 profile : {eAVEncH264VProfile_High, eAVEncH264VProfile_Main}) {
    ComPtr<IMFMediaType> type = VideoType(MFVideoFormat_H264);
    type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
    EXPECT_EQ(transform->SetOutputType(0, type.Get(), 0), MF_E_INVALIDMEDIATYPE) << profile;
  }
  ComPtr<IMFMediaType> type = VideoType(MFVideoFormat_H264);
  type->SetUINT32(MF_MT_MPEG2_PROFILE, eAVEncH264VProfile_ConstrainedBase);
  EXPECT_EQ(transform->SetOutputType(0, type.Get(), 0), S_OK);
}

// The encoder is still listed; it fails when activated. Create is not used because it drops the
// result of ActivateObject, which is the very thing checked here.
TEST_F(ModelEncoder, FailOnCreateIsAnActivationFailure) {
  std::filesystem::create_directories(root_.path() / "media");
  std::ofstream(root_.path() / "media" / "encoders") << "encoder 0x4001 h264 x264 sync failcreate=1 name=Broken\n";
  const MFT_REGISTER_TYPE_INFO h264{MFMediaType_Video, MFVideoFormat_H264};
  ComPtr<IMFAttributes> attributes;
  MFCreateAttributes(attributes.GetAddressOf(), 1);
  const LUID luid{0x4001, 0};
  attributes->SetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<const UINT8*>(&luid), sizeof(luid));
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(MFTEnum2(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_HARDWARE, nullptr, &h264, attributes.Get(), &activates,
                     &count),
            S_OK);
  ASSERT_EQ(count, 1u);
  ComPtr<IMFTransform> transform;
  EXPECT_EQ(activates[0]->ActivateObject(IMFTransform::kIid, reinterpret_cast<void**>(transform.GetAddressOf())),
            E_FAIL);
  activates[0]->Release();
  CoTaskMemFree(activates);
}

// A hardware encoder reads a surface where its texture holds it, rows at the texture's pitch
// (here wider than the picture), and the stream decodes to the pictures given.
TEST_F(ModelEncoder, EncodesSurfacesInPlaceAtTheirRowPitch) {
  constexpr UINT32 width = 328, height = 184;
  // Gives the display topology an adapter with the same 0x4001 as the encoder line, and does so
  // before the factory is created, so the device's surfaces and the encoder belong to one adapter.
  brindle::test::WriteDisplayFixture({"adapter 0x4001 1002 0 Model GPU"});
  ComPtr<IMFTransform> transform = Create("encoder 0x4001 h264 x264 sync name=Surface Model");
  ASSERT_TRUE(transform);
  ComPtr<IDXGIFactory1> factory;
  ASSERT_EQ(CreateDXGIFactory1(IDXGIFactory1::kIid, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
  ComPtr<IDXGIAdapter1> adapter;
  ASSERT_EQ(factory->EnumAdapters1(0, adapter.GetAddressOf()), S_OK);
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
  ASSERT_EQ(D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                              device.GetAddressOf(), nullptr, context.GetAddressOf()),
            S_OK);
  ComPtr<IMFMediaType> output = VideoType(MFVideoFormat_H264, width, height);
  output->SetUINT32(MF_MT_AVG_BITRATE, 2'000'000);
  ASSERT_EQ(transform->SetOutputType(0, output.Get(), 0), S_OK);
  ASSERT_EQ(transform->SetInputType(0, VideoType(MFVideoFormat_NV12, width, height).Get(), 0), S_OK);

  brindle::test::ScopedTempDir dir;
  const auto stream = dir.path() / "surfaces.h264";
  const auto raw = dir.path() / "input.nv12";
  std::ofstream out(stream, std::ios::binary), input(raw, std::ios::binary);
  for (int i = 0; i < 10; ++i) {
    const auto pixels = brindle::test::DesktopNv12Frame(width, height, i);
    // The tightly packed pixels are kept as the reference that the decoded stream is measured
    // against at the end.
    input.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_NV12;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ComPtr<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, texture.GetAddressOf()), S_OK);
    // The source rows are packed at the picture's width; the texture keeps its own wider pitch,
    // which the assertion below confirms. Were the two equal, the test could not tell a reader
    // that ignores the pitch.
    context->UpdateSubresource(texture.Get(), 0, nullptr, pixels.data(), width, 0);
    brindle::platform::TextureBytes bytes;
    ASSERT_TRUE(brindle::platform::TextureBytesOf(texture.Get(), bytes));
    ASSERT_GT(bytes.rowPitch, width);
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_EQ(MFCreateDXGISurfaceBuffer(ID3D11Texture2D::kIid, texture.Get(), 0, FALSE, buffer.GetAddressOf()), S_OK);
    ComPtr<IMFSample> sample;
    MFCreateSample(sample.GetAddressOf());
    sample->AddBuffer(buffer.Get());
    sample->SetSampleTime(i * 333333LL);
    sample->SetSampleDuration(333333);
    ASSERT_EQ(transform->ProcessInput(0, sample.Get(), 0), S_OK);
    const Output unit = TakeOutput(transform.Get());
    ASSERT_EQ(unit.hr, S_OK);
    out.write(reinterpret_cast<const char*>(unit.bytes.data()), static_cast<std::streamsize>(unit.bytes.size()));
  }
  // Both files are closed here so that what is still buffered reaches the disk before they are
  // read back.
  out.close();
  input.close();
  EXPECT_EQ(brindle::test::DecodeErrors(stream, "h264"), "");
  // Rows read at the picture's width instead of the pitch would slide further sideways line by
  // line. Such a stream still decodes without errors, so it takes this comparison with the input
  // to show it.
  EXPECT_GT(brindle::test::PsnrAgainstNv12(stream, "h264", raw, width, height), 30.0);
}

}  // namespace
