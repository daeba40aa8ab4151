// The target under the pointer: the window at the pixel, its top-level window, and what kind of
// place that is.
#include "foundation/input_desktop.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "session/drop_target/drop_target.h"
#include "session/drop_target/window_kind.h"

namespace brindle {

DropTarget ResolveDropTarget(double x, double y, const RECT& rect) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return {};
  AttachToInputDesktop();
  const HWND window = WindowFromPoint(DisplayPointToPixel(x, y, rect));
  if (window == nullptr) return {};
  HWND root = GetAncestor(window, GA_ROOT);
  if (root == nullptr) root = window;
  // A drop onto the host's own panel, or any window of this program, goes to Downloads.
  if (IsOwnWindow(root)) return {};
  if (IsDesktopWindow(window, root)) return {"desktop", "Desktop", ""};
  if (IsExplorerWindow(root)) {
    std::u16string folder;
    if (!ExplorerFolderOf(root, folder)) return {};
    std::u16string label = PathFileName(folder);
    if (label.empty()) label = folder;  // a drive root such as C:\ has no last component
    return {"folder", WideToUtf8(label), WideToUtf8(folder)};
  }
  const std::string name = AppNameOfWindow(root);
  if (name.empty()) return {};
  return {"app", name, ""};
}

}  // namespace brindle
