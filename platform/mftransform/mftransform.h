// Media Foundation transforms (mftransform.h, mfidl.h): IMFTransform, the subset an encoder
// host calls, and IMFShutdown.
//
// A synchronous transform takes ProcessInput until it holds output (then MF_E_NOTACCEPTING) and
// hands it out with ProcessOutput (MF_E_TRANSFORM_NEED_MORE_INPUT when it has none). An
// asynchronous one refuses every call with MF_E_TRANSFORM_ASYNC_LOCKED until its attributes
// get MF_TRANSFORM_ASYNC_UNLOCK; it then asks for input with METransformNeedInput and announces
// output with METransformHaveOutput, and ProcessInput without a request is MF_E_NOTACCEPTING.
#pragma once

#include "platform/mfplat/mfobjects.h"

constexpr DWORD MFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100;
constexpr DWORD MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES = 0x200;

enum MFT_MESSAGE_TYPE : DWORD {
  MFT_MESSAGE_COMMAND_FLUSH = 0,
  MFT_MESSAGE_COMMAND_DRAIN = 1,
  MFT_MESSAGE_SET_D3D_MANAGER = 2,
  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
  MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
  MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
  MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
};

struct MFT_OUTPUT_STREAM_INFO {
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbAlignment;
};

struct MFT_OUTPUT_DATA_BUFFER {
  DWORD dwStreamID;
  IMFSample* pSample;
  DWORD dwStatus;
  IMFCollection* pEvents;  // set by the transform; the caller releases it
};

struct IMFTransform : IUnknown {
  static constexpr GUID kIid = {0xbf94c121, 0x5b05, 0x4e6f, {0x80, 0x00, 0xba, 0x59, 0x89, 0x61, 0x41, 0x4d}};
  virtual HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) = 0;
  // E_NOTIMPL when the streams are fixed and numbered from 0; MF_E_BUFFERTOOSMALL for short arrays.
  virtual HRESULT GetStreamIDs(DWORD dwInputIDArraySize, DWORD* pdwInputIDs, DWORD dwOutputIDArraySize,
                               DWORD* pdwOutputIDs) = 0;
  // MF_E_TRANSFORM_TYPE_NOT_SET before both types are set.
  virtual HRESULT GetOutputStreamInfo(DWORD dwOutputStreamID, MFT_OUTPUT_STREAM_INFO* pStreamInfo) = 0;
  virtual HRESULT GetAttributes(IMFAttributes** pAttributes) = 0;
  // MF_E_NO_MORE_TYPES past the last type.
  virtual HRESULT GetOutputAvailableType(DWORD dwOutputStreamID, DWORD dwTypeIndex, IMFMediaType** ppType) = 0;
  // MF_E_INVALIDMEDIATYPE for a type the encoder does not take; MF_E_TRANSFORM_TYPE_NOT_SET for
  // an input type before the output type.
  virtual HRESULT SetInputType(DWORD dwInputStreamID, IMFMediaType* pType, DWORD dwFlags) = 0;
  virtual HRESULT SetOutputType(DWORD dwOutputStreamID, IMFMediaType* pType, DWORD dwFlags) = 0;
  virtual HRESULT GetOutputCurrentType(DWORD dwOutputStreamID, IMFMediaType** ppType) = 0;
  virtual HRESULT ProcessMessage(MFT_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) = 0;
  virtual HRESULT ProcessInput(DWORD dwInputStreamID, IMFSample* pSample, DWORD dwFlags) = 0;
  // E_INVALIDARG without a sample when the transform does not provide samples;
  // MF_E_BUFFERTOOSMALL when the caller's buffer cannot hold the access unit.
  virtual HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, MFT_OUTPUT_DATA_BUFFER* pOutputSamples,
                                DWORD* pdwStatus) = 0;
};

struct IMFShutdown : IUnknown {
  static constexpr GUID kIid = {0x97ec2ea4, 0x0e42, 0x4937, {0x97, 0xac, 0x9d, 0x6d, 0x32, 0x88, 0x24, 0xe1}};
  // Later calls of the transform fail with MF_E_SHUTDOWN; its event queue stops.
  virtual HRESULT Shutdown() = 0;
};
