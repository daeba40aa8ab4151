// The Media Foundation platform (mfapi.h, mfidl.h): MFStartup, MFShutdown, MFCreateAttributes,
// MFCreateMediaType, MFCreateSample, MFCreateMemoryBuffer, MFCreateDXGISurfaceBuffer,
// MFCreateDXGIDeviceManager, MFTEnumEx, MFTEnum2, and the attribute helpers MFSetAttributeSize,
// MFSetAttributeRatio, MFGetAttributeSize, MFGetAttributeRatio. The GUIDs are those of the
// Windows headers.
//
// The transforms the enumerations list are the system's software H.264 encoder and the hardware
// encoders the machine model lists per adapter (platform/mftransform/transform_model.h).
#pragma once

#include "platform/advapi32/securitybaseapi.h"
#include "platform/mfplat/mfobjects.h"
#include "platform/mftransform/mftransform.h"

constexpr ULONG MF_SDK_VERSION = 0x0002;
constexpr ULONG MF_API_VERSION = 0x0070;
constexpr ULONG MF_VERSION = (MF_SDK_VERSION << 16) | MF_API_VERSION;
constexpr DWORD MFSTARTUP_NOSOCKET = 0x1;
constexpr DWORD MFSTARTUP_LITE = MFSTARTUP_NOSOCKET;
constexpr DWORD MFSTARTUP_FULL = 0;

// Video format GUIDs are FOURCCs in the base media-subtype GUID.
constexpr GUID MFVideoFormatFromFourcc(DWORD fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
inline constexpr GUID MFMediaType_Video = MFVideoFormatFromFourcc(0x73646976);  // 'vids'
inline constexpr GUID MFVideoFormat_H264 = MFVideoFormatFromFourcc(0x34363248);  // 'H264'
inline constexpr GUID MFVideoFormat_HEVC = MFVideoFormatFromFourcc(0x43564548);  // 'HEVC'
inline constexpr GUID MFVideoFormat_NV12 = MFVideoFormatFromFourcc(0x3231564E);  // 'NV12'

inline constexpr GUID MF_MT_MAJOR_TYPE = {0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
inline constexpr GUID MF_MT_SUBTYPE = {0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
inline constexpr GUID MF_MT_FRAME_SIZE = {0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
inline constexpr GUID MF_MT_FRAME_RATE = {0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {
    0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
inline constexpr GUID MF_MT_INTERLACE_MODE = {
    0xe2724bb8, 0xe676, 0x4806, {0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd}};
inline constexpr GUID MF_MT_AVG_BITRATE = {
    0x20332624, 0xfb0d, 0x4d9e, {0xbd, 0x0d, 0xcb, 0xf6, 0x78, 0x6c, 0x10, 0x2e}};
inline constexpr GUID MF_MT_MPEG2_PROFILE = {
    0xad76a80b, 0x2d5c, 0x4e0b, {0xb3, 0x75, 0x64, 0xe5, 0x20, 0x13, 0x70, 0x36}};
inline constexpr GUID MF_MT_YUV_MATRIX = {0x3e23d450, 0x2c75, 0x4d25, {0xa0, 0x0e, 0xb9, 0x16, 0x70, 0xd1, 0x23, 0x27}};
inline constexpr GUID MF_MT_VIDEO_PRIMARIES = {
    0xdbfbe4d7, 0x0740, 0x4ee0, {0x81, 0x92, 0x85, 0x0a, 0xb0, 0xe2, 0x19, 0x35}};
inline constexpr GUID MF_MT_TRANSFER_FUNCTION = {
    0x5fb0fce9, 0xbe5c, 0x4935, {0xa8, 0x11, 0xec, 0x83, 0x8f, 0x8e, 0xed, 0x93}};
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = {
    0xc21b8ee5, 0xb956, 0x4071, {0x8d, 0xaf, 0x32, 0x5e, 0xdf, 0x5c, 0xab, 0x11}};

inline constexpr GUID MFSampleExtension_CleanPoint = {
    0x9cdf01d8, 0xa0f0, 0x43ba, {0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a}};

inline constexpr GUID MFT_CATEGORY_VIDEO_ENCODER = {
    0xf79eac7d, 0xe545, 0x4387, {0xbd, 0xee, 0xd6, 0x47, 0xd7, 0xbd, 0xe4, 0x2a}};
inline constexpr GUID MFT_FRIENDLY_NAME_Attribute = {
    0x314ffbae, 0x5b41, 0x4c95, {0x9c, 0x19, 0x4e, 0x7d, 0x58, 0x6f, 0xac, 0xe3}};
inline constexpr GUID MFT_ENUM_ADAPTER_LUID = {
    0x1d39518c, 0xe220, 0x4da8, {0xa0, 0x7f, 0xba, 0x17, 0x25, 0x52, 0xd6, 0xb1}};
inline constexpr GUID MF_TRANSFORM_ASYNC = {
    0xf81a699a, 0x649a, 0x497d, {0x8c, 0x73, 0x29, 0xf8, 0xfe, 0xd6, 0xad, 0x7a}};
inline constexpr GUID MF_TRANSFORM_ASYNC_UNLOCK = {
    0xe5666d6b, 0x3422, 0x4eb6, {0xa4, 0x21, 0xda, 0x7d, 0xb1, 0xf8, 0xe2, 0x07}};

// MFVideoInterlace_Progressive, MFVideoTransferMatrix_BT709, MFVideoPrimaries_BT709,
// MFVideoTransFunc_sRGB, MFNominalRange_16_235.
constexpr UINT32 MFVideoInterlace_Progressive = 2;
constexpr UINT32 MFVideoTransferMatrix_BT709 = 1;
constexpr UINT32 MFVideoPrimaries_BT709 = 2;
constexpr UINT32 MFVideoTransFunc_sRGB = 7;
constexpr UINT32 MFNominalRange_16_235 = 2;

// eAVEncH264VProfile and eAVEncH265VProfile values of MF_MT_MPEG2_PROFILE.
constexpr UINT32 eAVEncH264VProfile_Base = 66;
constexpr UINT32 eAVEncH264VProfile_Main = 77;
constexpr UINT32 eAVEncH264VProfile_High = 100;
constexpr UINT32 eAVEncH264VProfile_ConstrainedBase = 256;
constexpr UINT32 eAVEncH265VProfile_Main_420_8 = 1;

constexpr UINT32 MFT_ENUM_FLAG_SYNCMFT = 0x1;
constexpr UINT32 MFT_ENUM_FLAG_ASYNCMFT = 0x2;
constexpr UINT32 MFT_ENUM_FLAG_HARDWARE = 0x4;
constexpr UINT32 MFT_ENUM_FLAG_SORTANDFILTER = 0x40;

struct MFT_REGISTER_TYPE_INFO {
  GUID guidMajorType;
  GUID guidSubtype;
};

// MF_E_BAD_STARTUP_VERSION for a version other than MF_VERSION. Calls nest: each MFStartup
// takes one reference that MFShutdown gives back.
HRESULT MFStartup(ULONG Version, DWORD dwFlags);
HRESULT MFShutdown();

HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize);
HRESULT MFCreateMediaType(IMFMediaType** ppMFType);
HRESULT MFCreateSample(IMFSample** ppIMFSample);
// A buffer of cbMaxLength bytes whose current length is 0.
HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer);
// Wraps subresource uSubresourceIndex of a Direct3D 11 texture (riid is ID3D11Texture2D's id);
// the buffer also answers IMF2DBuffer, whose contiguous length is that of the packed picture.
// E_INVALIDARG for an object that is no texture or a subresource it lacks.
HRESULT MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown* punkSurface, UINT uSubresourceIndex,
                                  BOOL fBottomUpWhenLinear, IMFMediaBuffer** ppBuffer);
HRESULT MFCreateDXGIDeviceManager(UINT* resetToken, IMFDXGIDeviceManager** ppDeviceManager);

// The matching transforms as an array of activation objects, allocated with CoTaskMemAlloc
// (each object to be released, then the array freed); S_OK with a count of 0 when none match.
// MFTEnumEx lists the software encoders; with MFT_ENUM_FLAG_HARDWARE, MFTEnum2 lists the
// hardware encoders of the adapter whose LUID MFT_ENUM_ADAPTER_LUID holds (a blob of 8 bytes),
// E_INVALIDARG without it.
HRESULT MFTEnumEx(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                  const MFT_REGISTER_TYPE_INFO* pOutputType, IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate);
HRESULT MFTEnum2(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                 const MFT_REGISTER_TYPE_INFO* pOutputType, IMFAttributes* pAttributes, IMFActivate*** pppMFTActivate,
                 UINT32* pnumMFTActivate);

// Two 32-bit values packed in one UINT64, the first in the high half.
inline HRESULT MFSetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32 width, UINT32 height) {
  return attributes->SetUINT64(key, (static_cast<UINT64>(width) << 32) | height);
}
inline HRESULT MFSetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32 numerator, UINT32 denominator) {
  return attributes->SetUINT64(key, (static_cast<UINT64>(numerator) << 32) | denominator);
}
inline HRESULT MFGetAttributeSize(IMFAttributes* attributes, REFGUID key, UINT32* width, UINT32* height) {
  UINT64 packed = 0;
  HRESULT hr = attributes->GetUINT64(key, &packed);
  if (SUCCEEDED(hr)) {
    *width = static_cast<UINT32>(packed >> 32);
    *height = static_cast<UINT32>(packed);
  }
  return hr;
}
inline HRESULT MFGetAttributeRatio(IMFAttributes* attributes, REFGUID key, UINT32* numerator, UINT32* denominator) {
  return MFGetAttributeSize(attributes, key, numerator, denominator);
}
