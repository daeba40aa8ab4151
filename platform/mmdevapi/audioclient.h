// Shared-mode loopback capture (audioclient.h, mmreg.h): IAudioClient (Initialize, GetService,
// Start, Stop) and IAudioCaptureClient (GetNextPacketSize, GetBuffer, ReleaseBuffer).
//
// The stream records the endpoint's monitor as 16-bit stereo PCM at 48 kHz, the one format
// offered; AUTOCONVERTPCM is how a caller asks the mixer to convert to it. Once the endpoint
// goes away (its stream fails, the sound server is lost, or another endpoint becomes the
// default), every later call fails with AUDCLNT_E_DEVICE_INVALIDATED and the caller rebuilds
// its objects, as on Windows.
#pragma once

#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

inline constexpr GUID IID_IAudioClient = {
    0x1cb9ad4c, 0xdbfa, 0x4c32, {0xb1, 0x78, 0xc2, 0xf5, 0x68, 0xa7, 0x03, 0xb2}};
inline constexpr GUID IID_IAudioCaptureClient = {
    0xc8adbd64, 0xe71e, 0x48a0, {0xa4, 0xde, 0x18, 0x5c, 0x39, 0x5c, 0xd3, 0x17}};

using REFERENCE_TIME = LONGLONG;  // 100-ns units

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x00020000;
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_STREAMFLAGS_NOPERSIST = 0x00080000;
constexpr DWORD AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY = 0x08000000;
constexpr DWORD AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM = 0x80000000;

constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;

constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = static_cast<HRESULT>(0x88890005);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = static_cast<HRESULT>(0x88890007);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = static_cast<HRESULT>(0x88890009);
constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = static_cast<HRESULT>(0x8889000E);
constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = static_cast<HRESULT>(0x88890010);
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = static_cast<HRESULT>(0x08890001);

struct IAudioClient : IUnknown {
  // Shared mode only (AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED), with AUDCLNT_STREAMFLAGS_LOOPBACK
  // (E_INVALIDARG without it: render streams are not offered); E_POINTER for a null format;
  // AUDCLNT_E_UNSUPPORTED_FORMAT for any format but PCM 48,000 Hz, 2 channels, 16 bits;
  // AUDCLNT_E_ALREADY_INITIALIZED the second time; AUDCLNT_E_SERVICE_NOT_RUNNING when the sound
  // server does not answer in time.
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags, REFERENCE_TIME hnsBufferDuration,
                             REFERENCE_TIME hnsPeriodicity, const WAVEFORMATEX* pFormat, LPCGUID AudioSessionGuid) = 0;
  // IID_IAudioCaptureClient only (E_NOINTERFACE); AUDCLNT_E_NOT_INITIALIZED before Initialize.
  virtual HRESULT GetService(REFIID riid, void** ppv) = 0;
  // AUDCLNT_E_NOT_STOPPED when running; S_FALSE from Stop when already stopped.
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
};

struct IAudioCaptureClient : IUnknown {
  // Frames in the next packet, 0 when none is ready.
  virtual HRESULT GetNextPacketSize(UINT32* pNumFramesInNextPacket) = 0;
  // The next packet: AUDCLNT_S_BUFFER_EMPTY with 0 frames when none is ready; a packet the server
  // lost (a hole) comes with AUDCLNT_BUFFERFLAGS_SILENT and no data to read. AUDCLNT_E_OUT_OF_ORDER
  // while the previous packet is not released.
  virtual HRESULT GetBuffer(BYTE** ppData, UINT32* pNumFramesToRead, DWORD* pdwFlags, UINT64* pu64DevicePosition,
                            UINT64* pu64QPCPosition) = 0;
  // The whole packet or 0 (keeps it for the next GetBuffer); other counts AUDCLNT_E_INVALID_SIZE,
  // and AUDCLNT_E_OUT_OF_ORDER without a packet held.
  virtual HRESULT ReleaseBuffer(UINT32 NumFramesRead) = 0;
};
