// Common controls (commctrl.h), window subclassing: SetWindowSubclass, GetWindowSubclass,
// RemoveWindowSubclass, DefSubclassProc.
//
// The first subclass of a window replaces its procedure (GWLP_WNDPROC) with one that runs the
// chain, the newest subclass first; DefSubclassProc hands a message to the next one, and after the
// last to the original procedure. After WM_NCDESTROY the chain is dropped whatever its procedures
// did, as comctl32 drops it.
#pragma once

#include "platform/user32/winuser_window.h"

using SUBCLASSPROC = LRESULT (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR uIdSubclass,
                                 DWORD_PTR dwRefData);

// Installs, or updates the reference data of, the (procedure, id) pair; FALSE for a window of
// another process or a null procedure.
BOOL SetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR dwRefData);
BOOL GetWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass, DWORD_PTR* pdwRefData);
BOOL RemoveWindowSubclass(HWND hWnd, SUBCLASSPROC pfnSubclass, UINT_PTR uIdSubclass);
// Only valid inside a subclass procedure's call: the next procedure of the chain.
LRESULT DefSubclassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
