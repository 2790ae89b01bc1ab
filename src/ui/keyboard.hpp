// Keyboard use: Tab through every widget of the three panels, Return presses like Space, and text
// fields where Escape keeps what was typed.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

namespace kvarnlo {

/// Whether the named key went down in this frame (or repeats, with `repeat`), read through the
/// backend's key map as ImGui 1.86 wants; false for a key the backend does not map.
bool key_pressed(ImGuiKey key, bool repeat = false);

/// Whether Escape went down in this frame with nothing else to take it: no text field was being
/// edited and no drop-down or popup was showing (ImGui has already closed it by now).
bool escape_goes_back();

/// A widget that Tab stops at, as drawn in the previous frame.
struct TabStop {
  ImGuiID id = 0;
  ImGuiID window = 0;  // looked up again each time: windows are owned by the context
  ImVec2 min, max;     // on screen
  bool text_field = false;
};

/// The Tab stops of the previous frame and those of the frame being drawn, in drawing order.
struct KeyboardMemory {
  int frame = -1;
  std::vector<TabStop> last;
  std::vector<TabStop> drawing;
};

/// Applies this frame's Tab and Return to the widgets recorded in the previous frame. Call once
/// per frame after NewFrame and before anything is drawn.
void keyboard_frame_start();

/// Records the last widget as a Tab stop; `text_field`: Tab into it starts editing. Disabled
/// widgets are skipped.
void tab_stop(bool text_field = false);

/// Gives the keyboard focus to the item `id` of the current window, drawn in this frame.
void focus_item(ImGuiID id);

/// A single-line text field (with a faint hint when `hint` is given) that keeps its text when
/// Escape ends editing. Returns true when the text changed.
bool text_field(const char* id, const char* hint, std::string& text);

}  // namespace kvarnlo
