// Desktop Window Manager (dwmapi.h): DwmSetWindowAttribute, DwmExtendFrameIntoClientArea.
//
// X has no compositor attributes of this kind: the calls are checked as Windows checks them and
// their last values are kept per window for tests (DwmRecordedAttribute); drawing is unchanged.
#pragma once

#include <optional>

#include "platform/base/win_errors.h"
#include "platform/base/win_types.h"
#include "platform/base/windef.h"

constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
constexpr DWORD DWMWA_WINDOW_CORNER_PREFERENCE = 33;
constexpr DWORD DWMWA_BORDER_COLOR = 34;
constexpr DWORD DWMWA_CAPTION_COLOR = 35;
constexpr DWORD DWMWCP_ROUND = 2;
constexpr DWORD DWMWA_COLOR_DEFAULT = 0xFFFFFFFF;

struct MARGINS {
  int cxLeftWidth;
  int cxRightWidth;
  int cyTopHeight;
  int cyBottomHeight;
};

// E_HANDLE for a null window; E_INVALIDARG for a null value or a size other than 4 bytes.
HRESULT DwmSetWindowAttribute(HWND hwnd, DWORD dwAttribute, LPCVOID pvAttribute, DWORD cbAttribute);
HRESULT DwmExtendFrameIntoClientArea(HWND hWnd, const MARGINS* pMarInset);

namespace brindle::platform {
// The last value set for the window and attribute, for tests.
std::optional<DWORD> DwmRecordedAttribute(HWND hwnd, DWORD attribute);
}  // namespace brindle::platform
