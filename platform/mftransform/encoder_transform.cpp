// The encoder transform: media types and codec settings become VideoEncoderSettings, pictures go
// to the library on the caller's thread, and access units come back as samples. A synchronous
// transform hands them to ProcessOutput; an asynchronous one announces them with events.
#include "platform/mftransform/encoder_transform.h"
#include "platform/mftransform/wmcodecdsp.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/utf_conversion.h"
#include "platform/codecapi/codecapi.h"
#include "platform/d3d11/texture_memory.h"
#include "platform/mfplat/attribute_store.h"
#include "platform/mfplat/media_event_queue.h"
#include "platform/mfplat/mfapi.h"
#include "platform/wrl/client.h"

using Microsoft::WRL::ComPtr;

namespace brindle::platform {
namespace {

// Encodes NV12 pictures during ProcessInput and returns the access units one at a time from
// ProcessOutput. The caller sets the output type, then the input type, then starts streaming; the
// backend opens at the first message or picture that needs it. Encoded units wait in held_ until
// more than lagFrames have gathered, then move to ready_. In asynchronous mode a need-input event
// permits one picture and a have-output event announces one unit. mutex_ guards the negotiated and
// streaming state, and methods whose names end in Locked expect it to be held.
constexpr DWORD MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE = 0x100;
// A synchronous transform holds at most this many access units before it refuses input.
constexpr std::size_t kReadyLimit = 4;

class TransformAttributes final : public AttributeStore<IMFAttributes> {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return Offer(riid, out, {}); }
};

// The timing of one input sample, kept until its packet appears, since an encoder may return
// packets later than, or in another order than, the pictures went in.
struct PendingPicture {
  LONGLONG sampleTime = 0;
  LONGLONG duration = 0;
};

// One encoded packet joined with the timing of the picture it came from.
struct ReadyUnit {
  EncodedPacket packet;
  PendingPicture picture;
};

struct CodecSetting {
  const GUID* id;
  const char* name;
  // Chooses the VARIANT type for reads and writes: VT_BOOL when true, VT_UI4 otherwise.
  bool boolean;
};

// The settings SetValue and GetValue know; another GUID gets E_NOTIMPL. The name is the key in
// values_. A new entry also needs a line in ApplySetting, or its value is recorded without
// reaching settings_.
constexpr CodecSetting kCodecSettings[] = {
    {&CODECAPI_AVEncCommonRateControlMode, "AVEncCommonRateControlMode", false},
    {&CODECAPI_AVEncCommonMeanBitRate, "AVEncCommonMeanBitRate", false},
    {&CODECAPI_AVEncCommonMaxBitRate, "AVEncCommonMaxBitRate", false},
    {&CODECAPI_AVEncCommonBufferSize, "AVEncCommonBufferSize", false},
    {&CODECAPI_AVEncCommonQualityVsSpeed, "AVEncCommonQualityVsSpeed", false},
    {&CODECAPI_AVLowLatencyMode, "AVLowLatencyMode", true},
    {&CODECAPI_AVEncMPVDefaultBPictureCount, "AVEncMPVDefaultBPictureCount", false},
    {&CODECAPI_AVEncMPVGOPSize, "AVEncMPVGOPSize", false},
    {&CODECAPI_AVEncVideoForceKeyFrame, "AVEncVideoForceKeyFrame", false},
    {&CODECAPI_AVEncVideoMinQP, "AVEncVideoMinQP", false},
};

class EncoderTransform final : public IMFTransform,
                               public ICodecAPI,
                               public IMFMediaEventGenerator,
                               public IMFShutdown {
 public:
  EncoderTransform(const TransformDescription& description, int instance)
      : description_(description), instance_(instance), attributes_(new TransformAttributes()) {
    attributes_->SetString(MFT_FRIENDLY_NAME_Attribute, description.friendlyName.c_str());
    if (description.async) attributes_->SetUINT32(MF_TRANSFORM_ASYNC, 1);
    settings_.codec = description.codec;
  }
  // Shuts the queue down here too, for an owner that released the transform without calling
  // Shutdown. The type and the manager may never have been set, hence the null checks.
  ~EncoderTransform() override {
    events_.Shutdown();
    attributes_->Release();
    if (outputType_) outputType_->Release();
    if (deviceManager_) deviceManager_->Release();
  }

  // IUnknown, shared by every interface.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(riid, IMFTransform::kIid)) *out = static_cast<IMFTransform*>(this);
    if (IsEqualGUID(riid, ICodecAPI::kIid)) *out = static_cast<ICodecAPI*>(this);
    if (IsEqualGUID(riid, IMFShutdown::kIid)) *out = static_cast<IMFShutdown*>(this);
    // A synchronous transform does not admit to having events, so callers can tell the two modes
    // apart by this query.
    if (IsEqualGUID(riid, IMFMediaEventGenerator::kIid) && description_.async) {
      *out = static_cast<IMFMediaEventGenerator*>(this);
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is copied to a local because no member may be read after delete this.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IMFTransform
  HRESULT GetStreamCount(DWORD* inputs, DWORD* outputs) override {
    if (inputs == nullptr || outputs == nullptr) return E_POINTER;
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    *inputs = *outputs = 1;
    return S_OK;
  }

  // E_NOTIMPL is the Media Foundation answer for streams numbered from 0. Sizes are checked before
  // pointers, so zero sizes give MF_E_BUFFERTOOSMALL even with null arrays.
  HRESULT GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize, DWORD* outputIds) override {
    if (HRESULT hr = Usable(); FAILED(hr)) return hr;
    if (!description_.reportsStreamIds) return E_NOTIMPL;
    if (inputSize < 1 || outputSize < 1) return MF_E_BUFFERTOOSMALL;
    if (inputIds == nullptr || outputIds == nullptr) return E_POINTER;
    inputIds[0] = description_.inputStreamId;
    outputIds[0] = description_.outputStreamId;
    return S_OK;
  }

  HRESULT GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override {
    if (info == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (stream != description_.outputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    // Both types are needed. After a stream change this fails again until the caller has set a new
    // output type.
    if (outputType_ == nullptr || !inputTypeSet_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    info->dwFlags = description_.providesSamples ? MFT_OUTPUT_STREAM_PROVIDES_SAMPLES : 0;
    info->cbSize = description_.cbSize;
    info->cbAlignment = 0;
    return S_OK;
  }

  // Works without the Usable check: an asynchronous transform stays locked until the caller sets
  // MF_TRANSFORM_ASYNC_UNLOCK, and these attributes are where it does so.
  HRESULT GetAttributes(IMFAttributes** attributes) override {
    if (attributes == nullptr) return E_POINTER;
    attributes_->AddRef();
    *attributes = attributes_;
    return S_OK;
  }

  HRESULT GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (stream != description_.outputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (index > 0) return MF_E_NO_MORE_TYPES;
    if (HRESULT hr = MFCreateMediaType(type); FAILED(hr)) return hr;
    (*type)->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    (*type)->SetGUID(MF_MT_SUBTYPE, OutputSubtype());
    // The details appear once an output type has been accepted. They outlast a stream change, so
    // the caller can set the offered type again as it is.
    if (settings_.width > 0) {
      MFSetAttributeSize(*type, MF_MT_FRAME_SIZE, settings_.width, settings_.height);
      MFSetAttributeRatio(*type, MF_MT_FRAME_RATE, settings_.fps, 1);
      MFSetAttributeRatio(*type, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
      (*type)->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
      (*type)->SetUINT32(MF_MT_AVG_BITRATE, averageBitrate_);
      if (settings_.profile != 0) (*type)->SetUINT32(MF_MT_MPEG2_PROFILE, settings_.profile);
    }
    return S_OK;
  }

  // Every check comes before the first assignment, so a refused type leaves the earlier type and
  // settings in force. Width and height must be even because NV12 stores chroma at half size in
  // both directions.
  HRESULT SetOutputType(DWORD stream, IMFMediaType* type, DWORD) override {
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (stream != description_.outputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    GUID major{}, subtype{};
    UINT32 width = 0, height = 0, rate = 0, scale = 0;
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !IsEqualGUID(major, MFMediaType_Video) ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || !IsEqualGUID(subtype, OutputSubtype()) ||
        FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) || width == 0 || height == 0 ||
        width % 2 != 0 || height % 2 != 0 ||
        FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &rate, &scale)) || rate == 0 || scale == 0) {
      return MF_E_INVALIDMEDIATYPE;
    }
    UINT32 profile = 0;
    const bool hasProfile = SUCCEEDED(type->GetUINT32(MF_MT_MPEG2_PROFILE, &profile));
    if (hasProfile && !ProfileAccepted(profile)) return MF_E_INVALIDMEDIATYPE;
    // The backend was opened for one picture size, so a later output type may change other values
    // but not the dimensions.
    if (streaming_ && (static_cast<int>(width) != settings_.width || static_cast<int>(height) != settings_.height)) {
      return MF_E_INVALIDMEDIATYPE;
    }
    settings_.width = static_cast<int>(width);
    settings_.height = static_cast<int>(height);
    // Whole frames per second, rounded down but at least 1: 30000/1001 gives 29, and 1/2 gives 1
    // instead of 0.
    settings_.fps = static_cast<int>(std::max<UINT32>(1, rate / scale));
    settings_.profile = hasProfile ? profile : 0;
    RecordOutputProfile(description_.friendlyName, settings_.profile);
    UINT32 bitrate = 0;
    type->GetUINT32(MF_MT_AVG_BITRATE, &bitrate);
    averageBitrate_ = bitrate;
    // The type's bitrate is only a fallback. If the codec setting already said 4,000,000, a type
    // with 6,000,000 leaves it alone, though averageBitrate_ still reports 6,000,000 in the
    // offered type.
    if (settings_.meanBitrate == 0) settings_.meanBitrate = bitrate;
    // Referenced before the old one is released, because the caller may pass the very type already
    // held.
    type->AddRef();
    if (outputType_) outputType_->Release();
    outputType_ = type;
    return S_OK;
  }

  // Comes after SetOutputType, since the picture size is compared with the one stored there. The
  // type object itself is not kept, just the fact that one was accepted.
  HRESULT SetInputType(DWORD stream, IMFMediaType* type, DWORD) override {
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (stream != description_.inputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    GUID subtype{};
    UINT32 width = 0, height = 0;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || !IsEqualGUID(subtype, MFVideoFormat_NV12) ||
        FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) ||
        static_cast<int>(width) != settings_.width || static_cast<int>(height) != settings_.height) {
      return MF_E_INVALIDMEDIATYPE;
    }
    inputTypeSet_ = true;
    return S_OK;
  }

  HRESULT GetOutputCurrentType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (stream != description_.outputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    outputType_->AddRef();
    *type = outputType_;
    return S_OK;
  }

  HRESULT ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR parameter) override {
    std::unique_lock lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    switch (message) {
      case MFT_MESSAGE_SET_D3D_MANAGER: {
        // The system's software encoder takes system memory only.
        if (!description_.hardware) return E_NOTIMPL;
        // The message carries the pointer as an integer; 0 drops the manager held so far.
        auto* manager = reinterpret_cast<IUnknown*>(parameter);
        if (manager) manager->AddRef();
        if (deviceManager_) deviceManager_->Release();
        deviceManager_ = manager;
        return S_OK;
      }
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        return OpenLocked();
      case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
        if (HRESULT hr = OpenLocked(); FAILED(hr)) return hr;
        // At most one request is open at a time. A repeated start message would otherwise post a
        // second event for which ProcessInput takes no picture.
        if (description_.async && !inputRequested_) {
          inputRequested_ = true;
          PostLocked(METransformNeedInput, S_OK);
        }
        return S_OK;
      // Drops units already encoded but not collected. The backend stays open and an open input
      // request stays valid.
      case MFT_MESSAGE_COMMAND_FLUSH:
        ready_.clear();
        held_.clear();
        return S_OK;
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_COMMAND_DRAIN:
        return S_OK;
    }
    return E_INVALIDARG;
  }

  // Takes one picture through the whole encode on the calling thread: check, encode, pair packets
  // with timing, wait out the delay, release units past the lag, then ask for the next picture.
  HRESULT ProcessInput(DWORD stream, IMFSample* sample, DWORD) override {
    std::unique_lock lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (stream != description_.inputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr) return E_POINTER;
    if (outputType_ == nullptr || !inputTypeSet_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    // An asynchronous transform accepts a picture only against an open request. A synchronous one
    // refuses while four units wait, until ProcessOutput has taken one.
    if (description_.async ? !inputRequested_ : ready_.size() >= kReadyLimit) return MF_E_NOTACCEPTING;
    if (HRESULT hr = OpenLocked(); FAILED(hr)) return hr;
    inputRequested_ = false;
    ++pictures_;
    CountEncode(description_.friendlyName);
    // pictures_ was just raised, so it counts from 1: a failEncodeAt of 3 fails the third picture,
    // and 0 matches none. failProbe concerns just the instance numbered 1.
    if ((description_.failProbe && instance_ == 1) || pictures_ == description_.failEncodeAt) return E_FAIL;

    PendingPicture picture;
    if (FAILED(sample->GetSampleTime(&picture.sampleTime))) return MF_E_NO_SAMPLE_TIMESTAMP;
    // The result is ignored because a duration is optional; without one, 0 goes on to the output
    // sample.
    sample->GetSampleDuration(&picture.duration);
    std::vector<EncodedPacket> packets;
    if (HRESULT hr = EncodeSample(sample, packets); FAILED(hr)) return hr;
    // EncodePicture has already advanced the index, so the first picture, encoded as 0, is stored
    // under 0. This has to precede the loop, as the packets may include the one for this very
    // picture.
    pendingPictures_[frameIndex_ - 1] = picture;
    for (auto& packet : packets) {
      auto found = pendingPictures_.find(packet.frameIndex);
      // A packet whose index is not in the map takes the current picture's timing. A found entry
      // is erased so that the map does not grow with the stream.
      ReadyUnit unit{std::move(packet), found != pendingPictures_.end() ? found->second : picture};
      if (found != pendingPictures_.end()) pendingPictures_.erase(found);
      held_.push_back(std::move(unit));
    }
    if (description_.delayMs > 0) {
      // Other calls can get in during the wait, a flush or shutdown included. inputRequested_ is
      // still false, so an asynchronous transform takes no second picture meanwhile.
      lock.unlock();
      ApplyTransformDelay(description_.delayMs);
      lock.lock();
    }
    // Reports the failure as an event while the call itself succeeds. No new input is requested,
    // so an asynchronous transform refuses pictures until another start-of-stream message.
    if (pictures_ == description_.errorAt) {
      PostLocked(MEError, E_FAIL);
      return S_OK;
    }
    // With lagFrames 2 and one packet a picture, the first two pictures give no output and the
    // third releases the unit of the first.
    while (held_.size() > static_cast<std::size_t>(description_.lagFrames)) {
      ready_.push_back(std::move(held_.front()));
      held_.pop_front();
      if (description_.async) PostLocked(METransformHaveOutput, S_OK);
    }
    if (description_.async) {
      inputRequested_ = true;
      PostLocked(METransformNeedInput, S_OK);
    }
    return S_OK;
  }

  // Hands out the oldest ready unit. Each early return leaves it queued, so the caller can correct
  // the cause and ask again.
  HRESULT ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    if (buffers == nullptr || status == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    if (count != 1) return E_INVALIDARG;
    *status = 0;
    MFT_OUTPUT_DATA_BUFFER& out = buffers[0];
    out.dwStatus = 0;
    out.pEvents = nullptr;
    if (out.dwStreamID != description_.outputStreamId) return MF_E_INVALIDSTREAMNUMBER;
    if (outputType_ == nullptr) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (ready_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    // Happens once per transform, and only when a unit is waiting.
    if (description_.streamChange && !streamChanged_) {
      // The caller renegotiates the output type and asks again.
      streamChanged_ = true;
      outputType_->Release();
      outputType_ = nullptr;
      out.dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
      // The caller used up its have-output event on this call, yet the unit is still queued, so it
      // has to be announced again.
      if (description_.async) PostLocked(METransformHaveOutput, S_OK);
      return MF_E_TRANSFORM_STREAM_CHANGE;
    }
    const ReadyUnit& unit = ready_.front();
    const DWORD size = static_cast<DWORD>(unit.packet.bytes.size());
    IMFSample* sample = out.pSample;
    IMFMediaBuffer* buffer = nullptr;
    // Here the caller must leave pSample null and receives a new sample it owns. In the other mode
    // it brings a sample whose first buffer is filled.
    if (description_.providesSamples) {
      if (sample != nullptr) return E_INVALIDARG;
      MFCreateSample(&sample);
      MFCreateMemoryBuffer(size, &buffer);
      sample->AddBuffer(buffer);
    } else {
      if (sample == nullptr) return E_INVALIDARG;
      if (FAILED(sample->GetBufferByIndex(0, &buffer))) return E_INVALIDARG;
      DWORD maxLength = 0;
      buffer->GetMaxLength(&maxLength);
      if (maxLength < size) {
        buffer->Release();
        return MF_E_BUFFERTOOSMALL;
      }
    }
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    std::memcpy(data, unit.packet.bytes.data(), size);
    buffer->Unlock();
    buffer->SetCurrentLength(size);
    // Drops this method's own reference, from creation or from GetBufferByIndex; the sample keeps
    // the buffer alive.
    buffer->Release();
    sample->SetSampleTime(unit.picture.sampleTime + description_.timeShift);
    sample->SetSampleDuration(unit.picture.duration);
    sample->SetUINT32(MFSampleExtension_CleanPoint, unit.packet.keyframe ? 1 : 0);
    if (description_.providesSamples) out.pSample = sample;
    // Removed last because unit refers to the front of the queue.
    ready_.pop_front();
    return S_OK;
  }

  // ICodecAPI: every write is recorded; a new rate reaches a running encoder from the next picture.
  HRESULT SetValue(const GUID* api, VARIANT* value) override {
    if (api == nullptr || value == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (HRESULT hr = UsableLocked(); FAILED(hr)) return hr;
    const CodecSetting* setting = nullptr;
    for (const CodecSetting& known : kCodecSettings) {
      if (IsEqualGUID(*known.id, *api)) setting = &known;
    }
    if (setting == nullptr) return E_NOTIMPL;
    // No conversion between types: a VT_UI4 value for a boolean setting is refused.
    if (value->vt != (setting->boolean ? VT_BOOL : VT_UI4)) return E_INVALIDARG;
    // VARIANT_TRUE is -1, so booleans are brought to 1 or 0 before they are stored.
    const std::uint32_t number = setting->boolean ? (value->boolVal != VARIANT_FALSE ? 1 : 0) : value->ulVal;
    RecordCodecWrite(description_.friendlyName, {setting->name, number});
    values_[setting->name] = number;
    ApplySetting(*api, number);
    return S_OK;
  }

  // Reads back what SetValue recorded; a known setting that was not written yet also gives
  // E_NOTIMPL. Defaults are not reported.
  HRESULT GetValue(const GUID* api, VARIANT* value) override {
    if (api == nullptr || value == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    for (const CodecSetting& known : kCodecSettings) {
      if (!IsEqualGUID(*known.id, *api)) continue;
      auto found = values_.find(known.name);
      if (found == values_.end()) return E_NOTIMPL;
      value->vt = known.boolean ? VT_BOOL : VT_UI4;
      if (known.boolean) {
        value->boolVal = found->second ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        value->ulVal = found->second;
      }
      return S_OK;
    }
    return E_NOTIMPL;
  }

  // IMFMediaEventGenerator
  HRESULT GetEvent(DWORD flags, IMFMediaEvent** event) override { return events_.GetEvent(flags, event); }
  HRESULT BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override {
    return events_.BeginGetEvent(callback, state);
  }
  HRESULT EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override {
    return events_.EndGetEvent(result, event);
  }

  // IMFShutdown
  HRESULT Shutdown() override {
    {
      // The flag is set under the lock, so later calls get MF_E_SHUTDOWN. The block ends before
      // the queue is shut down, which thus runs without mutex_ held.
      std::lock_guard lock(mutex_);
      shutDown_ = true;
      backend_.reset();
    }
    events_.Shutdown();
    return S_OK;
  }

 private:
  HRESULT Usable() {
    std::lock_guard lock(mutex_);
    return UsableLocked();
  }
  // Reads the unlock attribute on each call, so the caller can set it at any moment after
  // creation. Shutdown is checked first and wins over a locked transform.
  HRESULT UsableLocked() {
    if (shutDown_) return MF_E_SHUTDOWN;
    if (!description_.async) return S_OK;
    UINT32 unlocked = 0;
    attributes_->GetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, &unlocked);
    return unlocked != 0 ? S_OK : MF_E_TRANSFORM_ASYNC_LOCKED;
  }

  const GUID& OutputSubtype() const {
    return description_.codec == VideoCodec::kHevc ? MFVideoFormat_HEVC : MFVideoFormat_H264;
  }

  // HEVC takes the Main profile alone. For H.264 the value must be one of the four known profiles
  // and, if the description lists any, be listed: with {66, 77}, 100 is refused.
  bool ProfileAccepted(UINT32 profile) const {
    if (description_.codec == VideoCodec::kHevc) return profile == eAVEncH265VProfile_Main_420_8;
    if (profile != eAVEncH264VProfile_Base && profile != eAVEncH264VProfile_Main &&
        profile != eAVEncH264VProfile_High && profile != eAVEncH264VProfile_ConstrainedBase) {
      return false;
    }
    if (description_.profiles.empty()) return true;
    for (std::uint32_t accepted : description_.profiles) {
      if (accepted == profile) return true;
    }
    return false;
  }

  // Before the backend exists the values simply wait in settings_ for Open. Afterwards the four
  // rate settings also trigger Reconfigure, with the limits worked out from the updated settings.
  void ApplySetting(const GUID& api, std::uint32_t value) {
    const bool rateChange = IsEqualGUID(api, CODECAPI_AVEncCommonMeanBitRate) ||
                            IsEqualGUID(api, CODECAPI_AVEncCommonMaxBitRate) ||
                            IsEqualGUID(api, CODECAPI_AVEncCommonBufferSize) ||
                            IsEqualGUID(api, CODECAPI_AVEncCommonRateControlMode);
    if (IsEqualGUID(api, CODECAPI_AVEncCommonRateControlMode)) settings_.rateControlMode = value;
    if (IsEqualGUID(api, CODECAPI_AVEncCommonMeanBitRate)) settings_.meanBitrate = value;
    if (IsEqualGUID(api, CODECAPI_AVEncCommonMaxBitRate)) settings_.maxBitrate = value;
    if (IsEqualGUID(api, CODECAPI_AVEncCommonBufferSize)) settings_.bufferSize = value;
    if (IsEqualGUID(api, CODECAPI_AVEncCommonQualityVsSpeed)) settings_.qualityVsSpeed = value;
    if (IsEqualGUID(api, CODECAPI_AVLowLatencyMode)) settings_.lowLatency = value != 0;
    if (IsEqualGUID(api, CODECAPI_AVEncMPVDefaultBPictureCount)) settings_.bFrames = value;
    if (IsEqualGUID(api, CODECAPI_AVEncMPVGOPSize)) settings_.gopSize = value;
    if (IsEqualGUID(api, CODECAPI_AVEncVideoMinQP)) settings_.minQp = value;
    // Stays set until the next picture is encoded; writing 0 does not take an earlier request
    // back.
    if (IsEqualGUID(api, CODECAPI_AVEncVideoForceKeyFrame) && value != 0) forceKeyFrame_ = true;
    if (rateChange && backend_) {
      backend_->Reconfigure(settings_.meanBitrate, VbvMaxRate(settings_), VbvBufferSize(settings_));
    }
  }

  // Does nothing when already open, so both start messages and each picture can call it. backend_
  // is assigned only after Open succeeds, so a failed attempt can be repeated.
  HRESULT OpenLocked() {
    if (backend_) return S_OK;
    if (outputType_ == nullptr || !inputTypeSet_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    // Neither the type nor a codec setting gave a rate; 0 stands for "not set" here and must not
    // reach the encoder.
    if (settings_.meanBitrate == 0) settings_.meanBitrate = 1;
    auto backend = description_.x265 ? MakeX265Backend() : MakeX264Backend();
    std::string error;
    if (!backend->Open(settings_, error)) return E_FAIL;
    backend_ = std::move(backend);
    streaming_ = true;
    return S_OK;
  }

  // Tries the surface path first; S_FALSE means the sample has to be read through memory. Other
  // results, errors included, are final.
  HRESULT EncodeSample(IMFSample* sample, std::vector<EncodedPacket>& packets) {
    if (HRESULT hr = EncodeSurface(sample, packets); hr != S_FALSE) return hr;
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer))) return E_INVALIDARG;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = buffer->Lock(&data, nullptr, &length);
    const std::size_t lumaSize = static_cast<std::size_t>(settings_.width) * settings_.height;
    // NV12 is a full luma plane plus half as much chroma: 1920x1080 needs 2,073,600 + 1,036,800 =
    // 3,110,400 bytes. Rows are taken as tightly packed, with the width as the stride.
    if (SUCCEEDED(hr) && length < lumaSize * 3 / 2) hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      hr = EncodePicture(Nv12Picture{data, static_cast<std::size_t>(settings_.width), data + lumaSize,
                                     static_cast<std::size_t>(settings_.width)},
                         packets);
    }
    // data stays null when Lock failed, so Unlock is called just for a lock that was gained.
    if (data) buffer->Unlock();
    buffer->Release();
    return hr;
  }

  // A sample of one surface buffer is read where the texture holds it, as a GPU encoder reads
  // its input, instead of through a CPU copy of the surface. S_FALSE: not such a sample.
  HRESULT EncodeSurface(IMFSample* sample, std::vector<EncodedPacket>& packets) {
    DWORD count = 0;
    if (FAILED(sample->GetBufferCount(&count)) || count != 1) return S_FALSE;
    ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample->GetBufferByIndex(0, buffer.GetAddressOf()))) return S_FALSE;
    ComPtr<IMFDXGIBuffer> surface;
    if (FAILED(buffer->QueryInterface(IMFDXGIBuffer::kIid, reinterpret_cast<void**>(surface.GetAddressOf())))) {
      return S_FALSE;
    }
    ComPtr<ID3D11Texture2D> texture;
    if (FAILED(surface->GetResource(ID3D11Texture2D::kIid, reinterpret_cast<void**>(texture.GetAddressOf())))) {
      return S_FALSE;
    }
    TextureBytes bytes;
    if (!TextureBytesOf(texture.Get(), bytes) || bytes.format != DXGI_FORMAT_NV12) return S_FALSE;
    // A texture may be larger than the picture, such as 1088 rows for 1080, since rows are found
    // by pitch. A smaller one is an error, not a reason to try the memory path.
    if (bytes.width < static_cast<UINT>(settings_.width) || bytes.height < static_cast<UINT>(settings_.height)) {
      return E_INVALIDARG;
    }
    return EncodePicture(Nv12Picture{bytes.data, bytes.rowPitch, bytes.chroma(), bytes.rowPitch}, packets);
  }

  HRESULT EncodePicture(const Nv12Picture& picture, std::vector<EncodedPacket>& packets) {
    // The exchange stands first so that it runs for the first picture too. Behind the index test
    // it would be skipped there, and the request would force a second key frame on the next
    // picture.
    const bool idr = std::exchange(forceKeyFrame_, false) || frameIndex_ == 0;
    return backend_->Encode(picture, frameIndex_++, idr, packets) ? S_OK : E_FAIL;
  }

  // A negative silentAfter sets no limit. With 5, five events go out and later ones are dropped
  // without an error to the caller.
  void PostLocked(MediaEventType type, HRESULT status) {
    if (description_.silentAfter >= 0 && postedEvents_ >= description_.silentAfter) return;
    ++postedEvents_;
    events_.QueueEvent(type, status);
  }

  const TransformDescription description_;
  const int instance_;
  std::atomic<ULONG> references_{1};
  // Set in the constructor and not replaced afterwards, so GetAttributes can read the pointer
  // without the mutex.
  IMFAttributes* attributes_;
  MediaEventQueue events_;

  std::mutex mutex_;
  // What Open receives. A width of 0 means that no output type has been accepted yet.
  VideoEncoderSettings settings_;
  std::map<std::string, std::uint32_t> values_;
  UINT32 averageBitrate_ = 0;
  // An owned reference; null before negotiation and again between a stream change and the next
  // SetOutputType.
  IMFMediaType* outputType_ = nullptr;
  // Survives a stream change, so the caller has to set just the output type again.
  bool inputTypeSet_ = false;
  IUnknown* deviceManager_ = nullptr;
  std::unique_ptr<VideoEncoderBackend> backend_;
  bool streaming_ = false;
  bool shutDown_ = false;
  // True while a need-input request is unanswered; used in asynchronous mode.
  bool inputRequested_ = false;
  bool forceKeyFrame_ = false;
  bool streamChanged_ = false;
  int pictures_ = 0;
  int postedEvents_ = 0;
  std::int64_t frameIndex_ = 0;
  // Timing by frame index, for pictures whose packet has not come back yet.
  std::map<std::int64_t, PendingPicture> pendingPictures_;
  std::deque<ReadyUnit> held_, ready_;
};

}  // namespace

// The count starts at 1, and that reference is the caller's to release.
IMFTransform* CreateEncoderTransform(const TransformDescription& description) {
  return new EncoderTransform(description, CountCreation(description.friendlyName));
}

}  // namespace brindle::platform

namespace brindle::platform {
IMFTransform* CreateSystemH264Encoder() { return CreateEncoderTransform(SystemH264Encoder()); }
}  // namespace brindle::platform
