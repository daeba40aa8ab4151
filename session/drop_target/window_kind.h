// What a window under the pointer is: the desktop, an Explorer folder window (and its folder),
// a window of this program, or an application with a name to show.
#pragma once

#include <string>

#include "platform/windows.h"

namespace brindle {

// At most 127 characters; empty on failure.
std::u16string WindowClassName(HWND window);
bool IsDesktopWindow(HWND window, HWND root);
bool IsExplorerWindow(HWND root);
// The file-system folder an Explorer window shows; false for a virtual location or any failure.
bool ExplorerFolderOf(HWND root, std::u16string& path);
// The process's image path (up to 520 characters); empty on failure.
std::u16string ProcessImagePath(DWORD processId);
// This process's image path, computed once.
const std::u16string& OwnExecutablePath();
// A window of this process, the host's panel, or any process of this same program.
bool IsOwnWindow(HWND root);
// The application's name from its image ("Notepad" for notepad.exe), else the window's title.
std::string AppNameOfWindow(HWND root);

}  // namespace brindle
