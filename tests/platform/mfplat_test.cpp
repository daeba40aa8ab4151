// The Media Foundation stand-in's documented results: start-up versions, attribute stores and
// their packing helpers, samples and buffers, enumeration arrays and the event queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/combase/com_object.h"
#include "platform/combase/combaseapi.h"
#include "platform/mfplat/media_event_queue.h"
#include "platform/mfplat/mfapi.h"
#include "platform/wrl/client.h"
#include "tests/support/test_environment.h"

using Microsoft::WRL::ComPtr;

namespace {

// An arbitrary key. Tests can share it because each one creates its own attribute store.
constexpr GUID kKey = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(MfStartup, TakesOnlyTheCurrentVersion) {
  EXPECT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
  EXPECT_EQ(MF_VERSION, 0x20070u);
  // Differs from the accepted 0x20070 only in the high word, which is enough to be refused.
  EXPECT_EQ(MFStartup(0x10070, MFSTARTUP_LITE), MF_E_BAD_STARTUP_VERSION);
  EXPECT_EQ(MFShutdown(), S_OK);
  EXPECT_EQ(MFShutdown(), S_OK);  // also without a matching start-up
}

TEST(MfAttributes, KeepTypesApartAndReportMissingKeys) {
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(MFCreateAttributes(attributes.GetAddressOf(), 2), S_OK);
  UINT32 value32 = 0;
  UINT64 value64 = 0;
  GUID guid{};
  // An absent key and a key of another type give different errors. Once a UINT32 is stored, asking
  // for a UINT64 is a type error; the value is not widened.
  EXPECT_EQ(attributes->GetUINT32(kKey, &value32), MF_E_ATTRIBUTENOTFOUND);
  ASSERT_EQ(attributes->SetUINT32(kKey, 7), S_OK);
  EXPECT_EQ(attributes->GetUINT64(kKey, &value64), MF_E_INVALIDTYPE);
  EXPECT_EQ(attributes->GetUINT32(kKey, &value32), S_OK);
  EXPECT_EQ(value32, 7u);
  ASSERT_EQ(attributes->SetGUID(kKey, MFVideoFormat_H264), S_OK);  // replaces, in place
  EXPECT_EQ(attributes->GetGUID(kKey, &guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(guid, MFVideoFormat_H264));
  UINT32 count = 0;
  // A key holds one value whatever its type, so storing the GUID over the number leaves the count
  // at 1.
  attributes->GetCount(&count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(attributes->DeleteItem(kKey), S_OK);
  // Deleting an absent key succeeds, unlike reading one.
  EXPECT_EQ(attributes->DeleteItem(kKey), S_OK);
  EXPECT_EQ(attributes->GetGUID(kKey, &guid), MF_E_ATTRIBUTENOTFOUND);
}

TEST(MfAttributes, PackSizesAndRatiosHighWordFirst) {
  ComPtr<IMFMediaType> type;
  ASSERT_EQ(MFCreateMediaType(type.GetAddressOf()), S_OK);
  ASSERT_EQ(MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, 1920, 1080), S_OK);
  UINT64 packed = 0;
  type->GetUINT64(MF_MT_FRAME_SIZE, &packed);
  // The width fills the upper 32 bits and the height the lower: 1920 * 2^32 + 1080 =
  // 8246337209400. Swapped halves would still survive a round trip through the helpers, so the raw
  // value is checked.
  EXPECT_EQ(packed, (UINT64{1920} << 32) | 1080);
  UINT32 numerator = 0, denominator = 0;
  MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 60, 1);
  // Read back through the matching helper, which must split the value in the same order: 60 first,
  // then 1.
  EXPECT_EQ(MFGetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, &numerator, &denominator), S_OK);
  EXPECT_EQ(numerator, 60u);
  EXPECT_EQ(denominator, 1u);
}

TEST(MfAttributes, AllocatedStringsAndBlobs) {
  ComPtr<IMFAttributes> attributes;
  MFCreateAttributes(attributes.GetAddressOf(), 1);
  attributes->SetString(kKey, u"H264 Encoder MFT");
  LPWSTR text = nullptr;
  UINT32 length = 0;
  ASSERT_EQ(attributes->GetAllocatedString(kKey, &text, &length), S_OK);
  EXPECT_EQ(std::u16string(text), u"H264 Encoder MFT");
  // Counts characters without the terminator: 4 + 1 + 7 + 1 + 3 = 16.
  EXPECT_EQ(length, 16u);
  // GetAllocatedString allocates the copy and the caller frees it with CoTaskMemFree.
  CoTaskMemFree(text);

  // Two 4-byte halves, so the blob is 8 bytes long; different values in each half would expose a
  // swap.
  const LUID luid{0x1234, 5};
  attributes->SetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<const UINT8*>(&luid), sizeof(luid));
  LUID back{};
  UINT32 size = 0;
  // Offering 4 bytes for an 8-byte blob fails but still reports the size needed, so a caller can
  // allocate that much and try again.
  EXPECT_EQ(attributes->GetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<UINT8*>(&back), 4, &size),
            MF_E_BUFFERTOOSMALL);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(attributes->GetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<UINT8*>(&back), 8, &size), S_OK);
  EXPECT_EQ(back.LowPart, 0x1234u);
  EXPECT_EQ(back.HighPart, 5);
}

TEST(MfSample, BuffersLengthsTimesAndContiguousCopies) {
  ComPtr<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.GetAddressOf()), S_OK);
  LONGLONG time = 0;
  // A sample without a time is an error, not time 0, so callers can tell the two apart.
  EXPECT_EQ(sample->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
  // A negative time is valid, and -5 cannot be confused with the variable's initial 0.
  sample->SetSampleTime(-5);
  EXPECT_EQ(sample->GetSampleTime(&time), S_OK);
  EXPECT_EQ(time, -5);

  ComPtr<IMFMediaBuffer> first, second;
  // The 4 is capacity. The current length is kept separately, starts at 0 and may not exceed the
  // capacity, so 5 is refused below.
  MFCreateMemoryBuffer(4, first.GetAddressOf());
  MFCreateMemoryBuffer(4, second.GetAddressOf());
  EXPECT_EQ(first->SetCurrentLength(5), E_INVALIDARG);
  BYTE* data = nullptr;
  // Starts at 9 so that the 0 expected below must have been written by Lock.
  DWORD maxLength = 0, current = 9;
  ASSERT_EQ(first->Lock(&data, &maxLength, &current), S_OK);
  EXPECT_EQ(maxLength, 4u);
  EXPECT_EQ(current, 0u);
  data[0] = 'a';
  data[1] = 'b';
  first->Unlock();
  // Writing through the pointer does not change the length. Without this call the two bytes would
  // not count towards the sample's total.
  first->SetCurrentLength(2);
  // Both length outputs are optional and may be null.
  second->Lock(&data, nullptr, nullptr);
  data[0] = 'c';
  second->Unlock();
  second->SetCurrentLength(1);
  sample->AddBuffer(first.Get());
  sample->AddBuffer(second.Get());

  DWORD total = 0;
  sample->GetTotalLength(&total);
  // The sum of the current lengths, 2 + 1, not of the capacities, 4 + 4.
  EXPECT_EQ(total, 3u);
  ComPtr<IMFMediaBuffer> joined;
  // Joins "ab" and "c" in the order they were added, leaving out the unused bytes of each buffer.
  // The sample then holds the joined buffer in place of the two, so the count below is 1.
  ASSERT_EQ(sample->ConvertToContiguousBuffer(joined.GetAddressOf()), S_OK);
  joined->Lock(&data, nullptr, &current);
  // The pointer is good only until Unlock, so the bytes are copied into a string first.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), current), "abc");
  joined->Unlock();
  DWORD buffers = 0;
  sample->GetBufferCount(&buffers);
  EXPECT_EQ(buffers, 1u);
  ComPtr<IMFMediaBuffer> none;
  // One buffer is left, so index 0 is the only valid one.
  EXPECT_EQ(sample->GetBufferByIndex(1, none.GetAddressOf()), E_INVALIDARG);
}

TEST(MfEnum, ListsTheSystemEncoderAndFreesWithTaskMemory) {
  const MFT_REGISTER_TYPE_INFO h264{MFMediaType_Video, MFVideoFormat_H264};
  const MFT_REGISTER_TYPE_INFO hevc{MFMediaType_Video, MFVideoFormat_HEVC};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  // The null input filter accepts any input type; the filter on H.264 output picks the encoder.
  ASSERT_EQ(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER, nullptr, &h264,
                      &activates, &count),
            S_OK);
  // Must stop the test on failure, since the lines below use the first element.
  ASSERT_EQ(count, 1u);
  LPWSTR name = nullptr;
  ASSERT_EQ(activates[0]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"H264 Encoder MFT");
  CoTaskMemFree(name);
  ComPtr<IMFTransform> transform;
  EXPECT_EQ(activates[0]->ActivateObject(IMFTransform::kIid, reinterpret_cast<void**>(transform.GetAddressOf())),
            S_OK);
  // The caller owns both the reference in the array and the array itself. The reference goes
  // first, because the element cannot be read once the array is freed.
  activates[0]->Release();
  CoTaskMemFree(activates);

  // activates and count still hold the values from the first call, so the checks below prove that
  // an empty result resets both and is not an error.
  EXPECT_EQ(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT, nullptr, &hevc, &activates, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(activates, nullptr);
}

TEST(MfEnum, HardwareListsWhatTheMachineModelGivesTheAdapter) {
  brindle::test::ScopedMachineRoot root;
  std::filesystem::create_directories(root.path() / "media");
  // Only the first line fits the query below: the second has the right adapter but another codec,
  // the third another adapter and codec.
  std::ofstream(root.path() / "media" / "encoders")
      << "encoder 0x2001 hevc x265 async name=Model HEVC Encoder\n"
      << "encoder 0x2001 h264 x264 sync name=Model H264 Encoder\n"
      << "encoder 0x3001 h264 x264 async name=Other GPU Encoder\n";
  const MFT_REGISTER_TYPE_INFO nv12{MFMediaType_Video, MFVideoFormat_NV12};
  const MFT_REGISTER_TYPE_INFO hevc{MFMediaType_Video, MFVideoFormat_HEVC};
  ComPtr<IMFAttributes> attributes;
  MFCreateAttributes(attributes.GetAddressOf(), 1);
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  const UINT32 flags = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
  // Nothing is stored in the attributes yet. MFTEnum2 must refuse to list without an adapter, not
  // fall back to listing them all.
  EXPECT_EQ(MFTEnum2(MFT_CATEGORY_VIDEO_ENCODER, flags, &nv12, &hevc, attributes.Get(), &activates, &count),
            E_INVALIDARG);  // no adapter LUID
  // The low part carries the adapter number used in the encoders file.
  const LUID luid{0x2001, 0};
  attributes->SetBlob(MFT_ENUM_ADAPTER_LUID, reinterpret_cast<const UINT8*>(&luid), sizeof(luid));
  ASSERT_EQ(MFTEnum2(MFT_CATEGORY_VIDEO_ENCODER, flags, &nv12, &hevc, attributes.Get(), &activates, &count), S_OK);
  ASSERT_EQ(count, 1u);
  LPWSTR name = nullptr;
  activates[0]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, nullptr);
  EXPECT_EQ(std::u16string(name), u"Model HEVC Encoder");
  CoTaskMemFree(name);
  activates[0]->Release();
  CoTaskMemFree(activates);
}

TEST(MfEventQueue, GetEventWaitsAndNoWaitDoesNot) {
  brindle::platform::MediaEventQueue queue;
  ComPtr<IMFMediaEvent> event;
  EXPECT_EQ(queue.GetEvent(MF_EVENT_FLAG_NO_WAIT, event.GetAddressOf()), MF_E_NO_EVENTS_AVAILABLE);
  std::thread poster([&] {
    // Gives GetEvent time to block on the empty queue. If the event comes first it is simply
    // returned, so the outcome does not depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.QueueEvent(METransformNeedInput, S_OK);
  });
  ASSERT_EQ(queue.GetEvent(0, event.GetAddressOf()), S_OK);
  poster.join();
  MediaEventType type = 0;
  event->GetType(&type);
  EXPECT_EQ(type, METransformNeedInput);
}

// Collects one event for a waiting test. Invoke finishes the request with EndGetEvent, notes the
// result and its thread, and signals done, all under the mutex that the test holds while it reads
// these fields. The queue is kept by reference and must outlive the callback.
class SignalCallback final : public brindle::platform::ComObject<IMFAsyncCallback> {
 public:
  explicit SignalCallback(brindle::platform::MediaEventQueue& queue) : queue_(queue) {}
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    std::lock_guard lock(mutex);
    status = queue_.EndGetEvent(result, event.GetAddressOf());
    thread = std::this_thread::get_id();
    done.notify_all();
    return S_OK;
  }
  std::mutex mutex;
  std::condition_variable done;
  ComPtr<IMFMediaEvent> event;
  HRESULT status = E_FAIL;
  std::thread::id thread;

 private:
  brindle::platform::MediaEventQueue& queue_;
};

TEST(MfEventQueue, BeginGetEventCallsBackOnAnotherThread) {
  brindle::platform::MediaEventQueue queue;
  queue.QueueEvent(MEError, E_FAIL);
  // The new object starts with one reference and the ComPtr adds another, so the count is 2 until
  // the Release below.
  ComPtr<SignalCallback> callback(new SignalCallback(queue));
  callback->Release();  // the ComPtr holds the one reference
  ASSERT_EQ(queue.BeginGetEvent(callback.Get(), nullptr), S_OK);
  ComPtr<IMFMediaEvent> event;
  // The wait lets go of this lock so that Invoke can run, and holds it again on return, which
  // makes the reads below free of races.
  std::unique_lock lock(callback->mutex);
  // Tests the stored event, not just the notification: the callback may have run before the wait
  // began, and a wait can wake for no reason.
  const auto delivered = [&] { return static_cast<bool>(callback->event); };
  ASSERT_TRUE(callback->done.wait_for(lock, std::chrono::seconds(5), delivered));
  EXPECT_EQ(callback->status, S_OK);
  EXPECT_NE(callback->thread, std::this_thread::get_id());
  // Two results are kept apart: callback->status says that fetching worked, while the event
  // carries the E_FAIL it was queued with.
  HRESULT status = S_OK;
  callback->event->GetStatus(&status);
  EXPECT_EQ(status, E_FAIL);
}

TEST(MfEventQueue, ShutdownWakesAWaiterAndRefusesLaterCalls) {
  brindle::platform::MediaEventQueue queue;
  HRESULT waited = S_OK;
  std::thread waiter([&] {
    ComPtr<IMFMediaEvent> event;
    waited = queue.GetEvent(0, event.GetAddressOf());
  });
  // Gives the waiter time to block in GetEvent before the shutdown. The same code is expected if
  // it arrives late.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.Shutdown();
  waiter.join();
  EXPECT_EQ(waited, MF_E_SHUTDOWN);
  ComPtr<IMFMediaEvent> event;
  // The queue is empty as well, but shutdown takes precedence over MF_E_NO_EVENTS_AVAILABLE.
  EXPECT_EQ(queue.GetEvent(MF_EVENT_FLAG_NO_WAIT, event.GetAddressOf()), MF_E_SHUTDOWN);
}

}  // namespace
