// Keys and typed characters from the window, handed to ImGui in the order they came and no faster
// than it reads them: ImGui 1.86 knows a key only as down or up in a frame, so a press and its
// release that both come between two frames would otherwise never be seen.
#pragma once

#include <imgui.h>

#include <deque>

namespace kvarnlo {

/// One thing the window was told: a key going down or up, by its GLFW key code, or a character.
struct KeyInput {
  int key = -1;  // GLFW_KEY_…; -1 for a typed character
  bool down = false;
  unsigned int character = 0;  // a Unicode code point
};

/// What the window was told and ImGui has not yet been given, oldest first.
struct KeyQueue {
  std::deque<KeyInput> waiting;
};

/// Adds a key's press (`down`) or release, by its GLFW key code; an unknown key (-1) is left out.
void post_key(KeyQueue& queue, int key, bool down);

/// Adds a typed character.
void post_char(KeyQueue& queue, unsigned int character);

/// Hands ImGui, before its NewFrame, what waits, in order, stopping before a second change of one
/// key and wherever a key and typed text would swap their order; sets Ctrl, Shift, Alt and Super
/// from the keys down, as ImGui's GLFW backend does. Returns whether more waits for a later frame.
bool apply_key_queue(KeyQueue& queue, ImGuiIO& io);

}  // namespace kvarnlo
