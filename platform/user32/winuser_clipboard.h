// Windows user interface (winuser.h), the clipboard: OpenClipboard, EmptyClipboard,
// SetClipboardData, GetClipboardData, CloseClipboard, IsClipboardFormatAvailable,
// CountClipboardFormats, RegisterClipboardFormatW, GetClipboardFormatNameW,
// GetClipboardSequenceNumber.
//
// The clipboard is the X display's CLIPBOARD selection. SetClipboardData takes ownership of the
// block (freed when the clipboard is emptied again, or when another program takes the
// clipboard) and makes a hidden window of this process the selection's owner, which hands the
// content to other clients: CF_UNICODETEXT as UTF8_STRING (STRING, TEXT), "HTML Format" as
// text/html without its header, "PNG" (else CF_DIBV5 or CF_DIB, encoded) as image/png, CF_HDROP
// as text/uri-list and x-special/gnome-copied-files of Linux paths, other registered formats
// under their names. Content that another client owns reads the other way round (text/html
// framed as "HTML Format", file URIs as CF_HDROP of Windows paths, unknown targets as registered
// formats of their names), with every read bounded in time and size. Without a display the
// clipboard is this process's own store. A test hook (clipboard_test_hooks.h) makes OpenClipboard
// fail as when another program holds the clipboard open.
#pragma once

#include "platform/kernel32/winbase_global.h"
#include "platform/user32/winuser_window.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_BITMAP = 2;
constexpr UINT CF_DIB = 8;
constexpr UINT CF_UNICODETEXT = 13;
constexpr UINT CF_ENHMETAFILE = 14;
constexpr UINT CF_HDROP = 15;
constexpr UINT CF_DIBV5 = 17;

// FALSE (ERROR_ACCESS_DENIED) while another window or thread of the process has it open, or while
// busy.
BOOL OpenClipboard(HWND hWndNewOwner);
// Frees the blocks the clipboard held and makes the opening window the owner (a null opener
// owns nothing, so SetClipboardData fails until the next open). ERROR_CLIPBOARD_NOT_OPEN when
// the clipboard is not open.
BOOL EmptyClipboard();
// The block on success (now the clipboard's); null without an open clipboard or owner window,
// for a null or dead block, or when the X server refuses the selection.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// The clipboard's own block for the format (another owner's content converted into a block that
// stays valid until CloseClipboard); null when the clipboard is not open or holds no such format.
HANDLE GetClipboardData(UINT uFormat);
BOOL CloseClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// The number of formats on the clipboard; 0 for none.
int CountClipboardFormats();
// The machine's number for the name (shared with RegisterWindowMessageW, as on Windows).
UINT RegisterClipboardFormatW(LPCWSTR lpszFormat);
// The name of a registered format, cut to cchMaxCount - 1 units; 0 for a predefined or unknown
// format.
int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);
// Counts every change of the clipboard's content: each EmptyClipboard and SetClipboardData of
// this process and each time another client takes the selection.
DWORD GetClipboardSequenceNumber();
