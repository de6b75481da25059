// The shell's windows as the rest of the application sees them.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::shell {

// One window of the application context.
struct WindowSpec {
  std::string label;  // "main"
  std::string page;   // the asset the window shows, "index.html"
  std::string title;
  int width = 0;  // initial inner size
  int height = 0;
  int min_width = 0;  // minimum inner size
  int min_height = 0;
};

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
};

// Finds a window by its label. UI thread only.
class WindowLookup {
 public:
  virtual ~WindowLookup() = default;
  virtual AppWindow* find_window(std::string_view label) = 0;
};

}  // namespace qhv::shell
