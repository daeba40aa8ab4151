// A small X client that tests start as a process of their own: one mapped top-level window with
// a class and a title at a place of the screen, optionally the folder property of the shell model
// and children nested inside it (each filling its parent), each with its own class. It prints
// "ready" once the server shows the windows and lives until its standard input closes.
//
//   x_window_client <class> <title> <x> <y> <width> <height> [--folder <path>] [--nest <class>]...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Name(Display* display, Window window, const char* className, const char* title) {
  XClassHint hint{const_cast<char*>(className), const_cast<char*>(className)};
  XSetClassHint(display, window, &hint);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s class title x y width height [--folder path] [--nest class]...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 3;
  const int x = std::atoi(argv[3]);
  const int y = std::atoi(argv[4]);
  const unsigned width = static_cast<unsigned>(std::atoi(argv[5]));
  const unsigned height = static_cast<unsigned>(std::atoi(argv[6]));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;  // placed where asked, with or without a window manager
  const Window top = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  Name(display, top, argv[1], argv[2]);
  Window parent = top;
  for (int i = 7; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--folder") == 0) {
      XChangeProperty(display, top, XInternAtom(display, "_BRINDLE_SHELL_FOLDER", False),
                      XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(argv[i + 1]), static_cast<int>(std::strlen(argv[i + 1])));
    } else if (std::strcmp(argv[i], "--nest") == 0) {
      const Window child = XCreateSimpleWindow(display, parent, 0, 0, width, height, 0, 0, 0);
      Name(display, child, argv[i + 1], argv[i + 1]);
      XMapWindow(display, child);
      parent = child;
    }
  }
  XMapRaised(display, top);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
