/*
 * Manages what VARIANTs and one-dimensional SAFEARRAYs own: clearing releases it, copying
 * duplicates it, and both recurse when an array's elements are themselves variants. An array's
 * element type sits in fFeatures, written at creation and read by copying and destruction to
 * choose how each element is treated. Accessing and unaccessing an array's data move a lock count
 * that must be back at zero before the array can be destroyed.
 */
#include <cstdlib>
#include <new>

#include "platform/oleaut32/oleauto.h"

// Overwrites without freeing, so a variant that still owns something has to go through
// VariantClear instead.
void VariantInit(VARIANT* pvarg) {
  if (pvarg == nullptr) return;
  *pvarg = VARIANT{};
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
    case VT_BOOL:
      break;
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // Serves both reference types: the union members share storage and IDispatch derives from
      // IUnknown.
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    default:
      // Array types combine a flag with the element type, so they match no case above: VT_ARRAY |
      // VT_VARIANT is 0x200C.
      if ((pvarg->vt & VT_ARRAY) == 0) return DISP_E_BADVARTYPE;
      if (pvarg->parray != nullptr) {
        const HRESULT destroyed = SafeArrayDestroy(pvarg->parray);
        // A locked array leaves the variant as it was, still owning the array, so the clear can be
        // repeated after the unlock.
        if (FAILED(destroyed)) return destroyed;
      }
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}

namespace {

VARTYPE ElementType(const SAFEARRAY* array) {
  const VARTYPE type = array->fFeatures;
  return type == VT_BSTR || type == VT_I4 ? type : static_cast<VARTYPE>(VT_VARIANT);
}

SAFEARRAY* CopyVector(const SAFEARRAY* source) {
  const VARTYPE type = ElementType(source);
  SAFEARRAY* copy = SafeArrayCreateVector(type, source->rgsabound[0].lLbound, source->rgsabound[0].cElements);
  if (copy == nullptr) return nullptr;
  for (ULONG i = 0; i < source->rgsabound[0].cElements; ++i) {
    if (type == VT_I4) {
      static_cast<LONG*>(copy->pvData)[i] = static_cast<const LONG*>(source->pvData)[i];
    } else if (type == VT_BSTR) {
      BSTR from = static_cast<BSTR*>(source->pvData)[i];
      static_cast<BSTR*>(copy->pvData)[i] = from == nullptr ? nullptr : SysAllocStringLen(from, SysStringLen(from));
    } else {
      VariantCopy(&static_cast<VARIANT*>(copy->pvData)[i], &static_cast<const VARIANT*>(source->pvData)[i]);
    }
  }
  return copy;
}

}  // namespace

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // The old content is released here, so the destination must already be a valid variant; raw
  // memory needs VariantInit first.
  const HRESULT cleared = VariantClear(pvargDest);
  if (FAILED(cleared)) return cleared;
  // The bitwise copy is enough for plain values; the cases below replace or add a reference to
  // what a pointer refers to. The destination is assigned only at the end, so running out of
  // memory leaves it VT_EMPTY.
  VARIANT copy = *pvargSrc;
  switch (pvargSrc->vt) {
    case VT_BSTR:
      if (pvargSrc->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (copy.punkVal != nullptr) copy.punkVal->AddRef();
      break;
    default:
      if ((pvargSrc->vt & VT_ARRAY) != 0 && pvargSrc->parray != nullptr) {
        copy.parray = CopyVector(pvargSrc->parray);
        if (copy.parray == nullptr) return E_OUTOFMEMORY;
      }
      break;
  }
  *pvargDest = copy;
  return S_OK;
}

// fFeatures records the element type (the real flags FADF_BSTR and FADF_VARIANT play that part).
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  if (vt != VT_VARIANT && vt != VT_BSTR && vt != VT_I4) return nullptr;
  auto* array = new (std::nothrow) SAFEARRAY{};
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->fFeatures = vt;
  array->cbElements = vt == VT_BSTR ? sizeof(BSTR) : vt == VT_I4 ? sizeof(LONG) : sizeof(VARIANT);
  array->rgsabound[0] = {cElements, lLbound};
  // calloc may return null for a size of zero, which would look like a failure, so an empty vector
  // still gets room for one element. The zeroed memory already makes null texts and 0 integers.
  array->pvData = std::calloc(cElements == 0 ? 1 : cElements, array->cbElements);
  if (array->pvData == nullptr) {
    delete array;
    return nullptr;
  }
  for (ULONG i = 0; vt == VT_VARIANT && i < cElements; ++i) VariantInit(&static_cast<VARIANT*>(array->pvData)[i]);
  return array;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  const VARTYPE type = ElementType(psa);
  // Integers own nothing, so their loop is skipped; texts and variants are released one by one
  // before the storage goes.
  for (ULONG i = 0; type != VT_I4 && i < psa->rgsabound[0].cElements; ++i) {
    if (type == VT_BSTR) {
      SysFreeString(static_cast<BSTR*>(psa->pvData)[i]);
    } else {
      VariantClear(&static_cast<VARIANT*>(psa->pvData)[i]);
    }
  }
  std::free(psa->pvData);
  delete psa;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

// The upper bound is inclusive: lower bound 0 with 3 elements gives 2, and with none gives -1, so
// a loop from lower to upper bound then runs zero times.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plUbound = psa->rgsabound[0].lLbound + static_cast<LONG>(psa->rgsabound[0].cElements) - 1;
  return S_OK;
}
