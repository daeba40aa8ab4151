// The shader compiler (d3dcompiler.h, d3dcommon.h): D3DCompile and ID3DBlob.
//
// There is no GPU to compile for. D3DCompile checks that the text declares the entry point and
// the resources the conversion kernels read (a 2D texture at t0, a sampler at s0, the colour
// constants at b0), and that the profile fits the entry (vs_4_0 for vsMain, ps_4_0 for psY,
// psUV and psTonemap); the bytecode then names the CPU kernel of platform/d3d11 that runs that
// function by Direct3D's rules. Any other entry point or text fails with E_FAIL and a message in
// the error blob, like a compile error. The machine model's "fail-compile" switch fails
// every compile, or one entry's (platform/dxgi/capture_model.h).
#pragma once

#include "platform/base/win_errors.h"
#include "platform/combase/objidl.h"

struct ID3DBlob : IUnknown {
  static constexpr GUID kIid = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};
  virtual void* GetBufferPointer() = 0;
  virtual SIZE_T GetBufferSize() = 0;
};
using ID3D10Blob = ID3DBlob;

struct D3D_SHADER_MACRO {
  LPCSTR Name;
  LPCSTR Definition;
};

struct ID3DInclude;  // include handlers are not supported: pass null

constexpr UINT D3DCOMPILE_DEBUG = 1u << 0;
constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1u << 2;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL0 = 1u << 14;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL1 = 0;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL2 = (1u << 14) | (1u << 15);
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 1u << 15;

// E_INVALIDARG for null text, entry, target or ppCode, or an include handler; E_FAIL (with the
// message in *ppErrorMsgs when given) for text that does not compile.
HRESULT D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                   ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                   ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);
