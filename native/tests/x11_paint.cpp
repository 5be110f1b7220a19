// Xlib in its own file: its macros (None, Bool, Status, ...) clash with other headers.
#include <X11/Xlib.h>

namespace vhx {

bool test_paint_root_window(unsigned long rgb) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  const int screen = DefaultScreen(x);
  const bool truecolor = DefaultDepth(x, screen) == 24;
  XSetWindowBackground(x, RootWindow(x, screen), rgb);
  XClearWindow(x, RootWindow(x, screen));
  XSync(x, False);
  XCloseDisplay(x);
  return truecolor;
}

}  // namespace vhx
