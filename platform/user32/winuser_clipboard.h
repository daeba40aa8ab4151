// Windows user interface (winuser.h), the clipboard: OpenClipboard, EmptyClipboard,
// SetClipboardData, GetClipboardData, CloseClipboard; CF_UNICODETEXT only.
//
// The clipboard is the X display's CLIPBOARD selection: SetClipboardData takes ownership of the
// block (freed when the clipboard is emptied again) and makes the opening window the selection's
// owner, whose thread hands the text to other clients as UTF8_STRING (or STRING, TEXT) from its
// message loop. A test hook (clipboard_test_hooks.h) makes OpenClipboard fail as when another
// program holds the clipboard open.
#pragma once

#include "platform/kernel32/winbase_global.h"
#include "platform/user32/winuser_window.h"

constexpr UINT CF_UNICODETEXT = 13;

// FALSE (ERROR_ACCESS_DENIED) while another window of the process has it open, or while busy.
BOOL OpenClipboard(HWND hWndNewOwner);
BOOL EmptyClipboard();
// The block on success (now the clipboard's); null without an open clipboard, for another format
// or a block that is not text.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// The clipboard's own block for the text this process set; null otherwise.
HANDLE GetClipboardData(UINT uFormat);
BOOL CloseClipboard();
