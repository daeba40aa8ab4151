#include "platform/d3dcompiler/d3dcompiler.h"

HRESULT D3DCompile(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR, UINT, UINT,
                   ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  if (ppCode != nullptr) *ppCode = nullptr;
  if (ppErrorMsgs != nullptr) *ppErrorMsgs = nullptr;
  return E_NOTIMPL;
}
