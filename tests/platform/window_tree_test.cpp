// Windows under a point and their family against X clients of another process: the deepest
// mapped window, the top-level window and the parents of nested children, the class names (the
// root is the desktop, "Progman"), the process by X-Resource, and the shell's folder windows from
// ShellWindows down to the folder's path.
#include <gtest/gtest.h>

#include "platform/combase/combaseapi.h"
#include "platform/shell32/exdisp.h"
#include "platform/windows.h"
#include "tests/support/test_environment.h"
#include "tests/support/x_window_client.h"
#include "tests/support/xvfb_server.h"

namespace {

using brindle::test::XWindowClient;

// Builds the string from the returned length, so a failed call, which returns 0, gives an empty
// name.
std::u16string ClassOf(HWND window) {
  char16_t name[128];
  const int length = GetClassNameW(window, name, 128);
  return std::u16string(name, static_cast<std::size_t>(length));
}

// Each test gets a server of its own, so its window tree holds just the clients that test starts.
// xvfb_ must be declared before display_, whose initialiser asks it for the display name.
class WindowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(xvfb_.started()); }

  brindle::test::XvfbServer xvfb_;
  brindle::test::ScopedVariable display_{"DISPLAY", xvfb_.displayName()};
};

TEST_F(WindowTreeTest, PointsFindTheDeepestWindowAndItsFamily) {
  // The desktop covers the full 1920 by 1080 and starts first; the editor comes second and lies
  // above it.
  XWindowClient desktop({"Progman", "Program Manager", "0", "0", "1920", "1080", "--nest", "SHELLDLL_DefView", "--nest",
                         "SysListView32"});
  XWindowClient editor({"Notepad", "notes.txt - Notepad", "100", "200", "300", "150"});
  ASSERT_TRUE(desktop.ready());
  ASSERT_TRUE(editor.ready());

  const HWND inEditor = WindowFromPoint(POINT{250, 260});
  ASSERT_NE(inEditor, nullptr);
  EXPECT_EQ(ClassOf(inEditor), u"Notepad");
  EXPECT_EQ(GetAncestor(inEditor, GA_ROOT), inEditor);
  EXPECT_EQ(GetParent(inEditor), nullptr);
  // The two ways to ask for a parent differ for a top-level window: GetParent gives null,
  // GA_PARENT gives the desktop.
  EXPECT_EQ(GetAncestor(inEditor, GA_PARENT), GetDesktopWindow());
  char16_t title[128];
  EXPECT_GT(GetWindowTextW(inEditor, title, 128), 0);
  EXPECT_EQ(std::u16string(title), u"notes.txt - Notepad");
  DWORD pid = 0;
  GetWindowThreadProcessId(inEditor, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(editor.pid()));

  // A point outside the editor reaches the innermost of the three nested windows; the parent and
  // the root are then found by walking outwards.
  const HWND icons = WindowFromPoint(POINT{1500, 900});
  EXPECT_EQ(ClassOf(icons), u"SysListView32");
  EXPECT_EQ(ClassOf(GetParent(icons)), u"SHELLDLL_DefView");
  EXPECT_EQ(ClassOf(GetAncestor(icons, GA_ROOT)), u"Progman");
  // GetAncestor knows the values 1 to 3; anything else gives null.
  EXPECT_EQ(GetAncestor(icons, 7), nullptr);

  // Edges belong to the window; one pixel further is the desktop.
  EXPECT_EQ(WindowFromPoint(POINT{399, 349}), inEditor);
  EXPECT_NE(WindowFromPoint(POINT{400, 349}), inEditor);
}

TEST_F(WindowTreeTest, TheRootIsTheDesktopWindow) {
  // No client has been started here, so the point can only hit the root.
  const HWND root = WindowFromPoint(POINT{10, 10});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, GetDesktopWindow());
  EXPECT_EQ(ClassOf(root), u"Progman");
  EXPECT_EQ(GetAncestor(root, GA_ROOT), nullptr);
  EXPECT_EQ(GetParent(root), nullptr);
  // Room for three characters and the terminator: "Progman" is cut to "Pro" and the returned
  // length is the cut one.
  char16_t name[4];
  EXPECT_EQ(GetClassNameW(root, name, 4), 3);
  EXPECT_EQ(std::u16string(name), u"Pro");
  EXPECT_EQ(GetClassNameW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x3FFFFF)), name, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTreeTest, ShellWindowsNameEachFolderWindowsPath) {
  XWindowClient folder({"CabinetWClass", "Reports", "0", "0", "200", "200", "--folder", "C:\\Users\\Reports"});
  XWindowClient virtualPlace({"CabinetWClass", "This PC", "300", "0", "200", "200"});
  XWindowClient linuxFolder({"ExploreWClass", "tmp", "600", "0", "200", "200", "--folder", "/tmp"});
  XWindowClient other({"Notepad", "n", "900", "0", "200", "200"});
  ASSERT_TRUE(folder.ready() && virtualPlace.ready() && linuxFolder.ready() && other.ready());
  // COM has to be initialised on this thread before CoCreateInstance.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
  IShellWindows* windows = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows, reinterpret_cast<void**>(&windows)),
            S_OK);
  long count = 0;
  ASSERT_EQ(windows->get_Count(&count), S_OK);
  // Four windows exist, but the Notepad one is not a folder window and is not counted.
  EXPECT_EQ(count, 3);
  // Searches the list for one window and returns its path. An empty string means the window is
  // listed but has no file system path; "<not listed>" means no entry had that handle.
  auto pathOf = [&](HWND wanted) -> std::u16string {
    for (long i = 0; i < count; ++i) {
      VARIANT index{};
      index.vt = VT_I4;
      index.lVal = i;
      IDispatch* item = nullptr;
      if (windows->Item(index, &item) != S_OK) continue;
      IWebBrowserApp* browser = nullptr;
      EXPECT_EQ(item->QueryInterface(IID_IWebBrowserApp, reinterpret_cast<void**>(&browser)), S_OK);
      SHANDLE_PTR handle = 0;
      browser->get_HWND(&handle);
      // Marks an entry that is not the wanted one. It has to differ from the empty string, which
      // is a valid result and must end the search.
      std::u16string path = u"<none>";
      if (reinterpret_cast<HWND>(handle) == wanted) {
        IServiceProvider* provider = nullptr;
        IShellBrowser* shellBrowser = nullptr;
        IShellView* view = nullptr;
        IFolderView* folderView = nullptr;
        IPersistFolder2* persist = nullptr;
        PIDLIST_ABSOLUTE list = nullptr;
        // Follows the chain from the list entry to the folder: service provider, browser, active
        // view, folder view, persisted folder and finally its item list. Each step needs the
        // pointer the step before returned.
        EXPECT_EQ(item->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider)), S_OK);
        EXPECT_EQ(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, reinterpret_cast<void**>(&shellBrowser)),
                  S_OK);
        EXPECT_EQ(shellBrowser->QueryActiveShellView(&view), S_OK);
        EXPECT_EQ(view->QueryInterface(IID_IFolderView, reinterpret_cast<void**>(&folderView)), S_OK);
        EXPECT_EQ(folderView->GetFolder(IID_IPersistFolder2, reinterpret_cast<void**>(&persist)), S_OK);
        EXPECT_EQ(persist->GetCurFolder(&list), S_OK);
        char16_t buffer[1040];
        path = SHGetPathFromIDListW(list, buffer) ? std::u16string(buffer) : u"";
        // The item list belongs to the caller and is freed with the COM allocator; the interfaces
        // are then released from the innermost outwards.
        CoTaskMemFree(list);
        persist->Release();
        folderView->Release();
        view->Release();
        shellBrowser->Release();
        provider->Release();
      }
      browser->Release();
      item->Release();
      if (path != u"<none>") return path;
    }
    return u"<not listed>";
  };
  EXPECT_EQ(pathOf(WindowFromPoint(POINT{100, 100})), u"C:\\Users\\Reports");
  EXPECT_EQ(pathOf(WindowFromPoint(POINT{400, 100})), u"");
  // A Linux folder is reported as a path on drive Z:, so /tmp becomes Z:\tmp.
  EXPECT_EQ(pathOf(WindowFromPoint(POINT{700, 100})), u"Z:\\tmp");
  EXPECT_EQ(pathOf(WindowFromPoint(POINT{1000, 100})), u"<not listed>");
  VARIANT past{};
  past.vt = VT_I4;
  // Valid indexes are 0 to 2, so 3 is one past the end. That gives S_FALSE, which is not a failure
  // code, and a null item.
  past.lVal = 3;
  IDispatch* none = nullptr;
  EXPECT_EQ(windows->Item(past, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  // The last interface is released while COM is still initialised.
  windows->Release();
  CoUninitialize();
}

}  // namespace
