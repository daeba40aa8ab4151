// Automation types (oleauto.h, oaidl.h): BSTR (SysAllocString, SysAllocStringLen, SysFreeString,
// SysStringLen), VARIANT (VariantInit, VariantClear, VariantCopy), one-dimensional SAFEARRAY
// vectors of variants, texts or 32-bit integers (SafeArrayCreateVector, SafeArrayAccessData,
// SafeArrayUnaccessData, SafeArrayDestroy, SafeArrayGetLBound, SafeArrayGetUBound), IDispatch as
// a base interface and IEnumVARIANT (Next, Skip, Reset).
//
// A BSTR points at its first character; the byte length sits in the four bytes before it and a
// NUL follows the text. The null BSTR is a valid empty text of length 0, which callers that
// care tell apart from an allocated empty text.
#pragma once

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/combase/objidl.h"

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_ARRAY = 0x2000,
};

constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);

inline constexpr GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Only the automation interfaces' common base; late binding (Invoke) is not offered.
struct IDispatch : IUnknown {
  static constexpr GUID kIid = IID_IDispatch;
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
  };
};

// Null for a null text; the text is copied up to its NUL.
BSTR SysAllocString(const OLECHAR* psz);
// ui characters from strIn, or ui uninitialised characters (zeroed here) when strIn is null.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
void SysFreeString(BSTR bstrString);
// The length in characters; 0 for null.
UINT SysStringLen(BSTR pbstr);

void VariantInit(VARIANT* pvarg);
// Frees what the variant owns (a BSTR, a reference, an array) and leaves VT_EMPTY;
// DISP_E_BADVARTYPE for a type this layer does not know.
HRESULT VariantClear(VARIANT* pvarg);
// A deep copy into a cleared destination.
HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);

// VT_VARIANT, VT_BSTR and VT_I4 vectors only (null otherwise); the elements start out empty (0).
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Clears every element first; DISP_E_ARRAYISLOCKED while its data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);

struct IEnumVARIANT : IUnknown {
  static constexpr GUID kIid = IID_IEnumVARIANT;
  // S_OK when celt elements were copied, S_FALSE when fewer remained; each one is the caller's
  // to VariantClear.
  virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
};
