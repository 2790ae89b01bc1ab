// What the drawing code keeps from one frame to the next beside ImGui's own state, owned by
// whoever owns the ImGui context and reached through io.UserData.
#pragma once

#include <imgui.h>

#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"

namespace kvarnlo {

struct UiProbe;

struct UiMemory {
  KeyboardMemory keyboard;
  AccessMemory access;
  UiProbe* probe = nullptr;  // installed by tests only
};

/// The memory installed in the current ImGui context, or null when there is none (then Tab
/// stays ImGui's own and Return presses nothing but text fields).
inline UiMemory* ui_memory() { return static_cast<UiMemory*>(ImGui::GetIO().UserData); }

}  // namespace kvarnlo
