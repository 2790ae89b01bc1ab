// The native window, the GL context and the ImGui main loop that sleeps when nothing happens.
#pragma once

#include <functional>
#include <string>

namespace kvarnlo {

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
};

struct WindowHooks {
  /// Called once the ImGui context exists, before the first frame.
  std::function<void()> create;
  /// Called at start and whenever the monitor's content scale changes; rebuilds fonts and style.
  std::function<void(float scale)> rescale;
  /// Draws one frame between NewFrame and Render; true asks for a few more frames.
  std::function<bool()> frame;
  /// Called instead of a frame when a wait ended with no input or window event: does the
  /// frame's non-drawing work and returns true when something changed that must be drawn.
  std::function<bool()> idle;
};

/// Opens the window and runs frames until it is closed: waits for input with a time-out so a
/// frame still comes at least every 5 seconds. Returns 0, or non-zero when no window or GL
/// context could be created.
int run_window(const WindowOptions& options, const WindowHooks& hooks);

}  // namespace kvarnlo
