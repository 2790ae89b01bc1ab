// The key queue between the GLFW window and ImGui.
#include "platform/glfw/key_queue.hpp"

#define GLFW_INCLUDE_NONE  // the key codes only
#include <GLFW/glfw3.h>

#include <bitset>

namespace kvarnlo {

void post_key(KeyQueue& queue, int key, bool down) {
  if (key < 0) return;  // GLFW_KEY_UNKNOWN: no key ImGui could be asked about
  queue.waiting.push_back(KeyInput{key, down, 0});
}

void post_char(KeyQueue& queue, unsigned int character) {
  queue.waiting.push_back(KeyInput{-1, false, character});
}

bool apply_key_queue(KeyQueue& queue, ImGuiIO& io) {
  constexpr int KEYS = IM_ARRAYSIZE(io.KeysDown);
  std::bitset<KEYS> changed;
  bool typed = false;
  while (!queue.waiting.empty()) {
    const KeyInput& input = queue.waiting.front();
    if (input.key < 0) {
      // A text field reads this frame's characters before its keys: a character after a key
      // waits, or it would land before the key (a letter typed after Backspace, deleted by it).
      if (changed.any() && io.WantTextInput) break;
      io.AddInputCharacter(input.character);
      typed = true;
    } else if (input.key < KEYS && io.KeysDown[input.key] != input.down) {
      // ImGui sees a key as down or up per frame: its second change this frame would hide the
      // first, and a key after text would act before the text.
      if (changed.test(static_cast<std::size_t>(input.key)) || typed) break;
      io.KeysDown[input.key] = input.down;
      changed.set(static_cast<std::size_t>(input.key));
    }
    queue.waiting.pop_front();
  }
  // Modifiers from the keys themselves, as the backend does: the flags GLFW sends are not
  // reliable across systems.
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
#if defined(_WIN32)
  io.KeySuper = false;  // the Windows key belongs to the system
#else
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
#endif
  return !queue.waiting.empty();
}

}  // namespace kvarnlo
