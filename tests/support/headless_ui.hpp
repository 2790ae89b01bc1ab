// Headless ImGui: real frames of the program's panels without a window or GL, and clicks by widget
// path.
#pragma once

#include <imgui.h>

#include <string>

#include "app/app_state.hpp"
#include "platform/glfw/key_queue.hpp"
#include "ui/probe.hpp"
#include "ui/ui_memory.hpp"

namespace kvarnlo::testing {

class HeadlessUi {
 public:
  /// A window of `width` × `height` pixels with fonts and style for the content scale `scale`.
  explicit HeadlessUi(float width = 1150, float height = 760, float scale = 1.0f);
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  /// One frame of run_frame, after handing ImGui what waits in the key queue, as the window does.
  void frame(AppState& state);
  /// Hover, press and release on the widget at `path`; fails the test when it is not drawn.
  bool click(AppState& state, const std::string& path);
  bool has(const std::string& path) const { return probe_.items.contains(path); }
  const UiProbe& probe() const { return probe_; }
  /// What the panels keep between frames: the keyboard's Tab stops, the accessibility tree.
  UiMemory& memory() { return memory_; }
  void scroll_wheel(AppState& state, float x, float y, float wheel);
  /// Presses and releases one key (with Shift held when asked), a frame each, by the key code a
  /// GLFW window sends for it.
  void key(AppState& state, ImGuiKey key, bool shift = false);
  /// Types UTF-8 text as characters, in one frame.
  void type(AppState& state, const char* text);
  /// The window's key queue: what is posted here reaches ImGui in the next frames.
  KeyQueue& keys() { return keys_; }
  /// Whether the last frame left keys or characters waiting for a later one.
  bool keys_waiting() const { return !keys_.waiting.empty(); }
  /// The characters the last frame drew, read back from its glyphs in drawing order (UTF-8):
  /// a line feed where a glyph starts a new line, a blank where a gap (a space) comes before
  /// it. Glyphs cut at a clipping edge are left out.
  std::string drawn_text() const;

 private:
  UiProbe probe_;
  UiMemory memory_;
  ImGuiContext* context_;
  KeyQueue keys_;
};

/// An environment that reaches nothing outside the test: no service answers municipalities, a
/// search finds nothing, saves, notices and the browser go nowhere, and the clock stands at 09:00.
AppEnv offline_env();

}  // namespace kvarnlo::testing
