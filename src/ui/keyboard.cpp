// Tab order across the panels and child windows (ImGui 1.86 tabs only between text fields of one
// window), Return as a press, and Escape that ends editing without undoing it.
#include "ui/keyboard.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <vector>

#include "ui/ui_memory.hpp"

namespace kvarnlo {
namespace {

const TabStop* find_stop(const std::vector<TabStop>& stops, ImGuiID id) {
  for (const TabStop& s : stops)
    if (s.id == id) return &s;
  return nullptr;
}

void move_focus(const std::vector<TabStop>& stops, bool backwards) {
  ImGuiContext& g = *GImGui;
  const ImGuiID current = g.ActiveId != 0 ? g.ActiveId : g.NavId;
  const int count = static_cast<int>(stops.size());
  int at = -1;
  for (int i = 0; i < count; ++i)
    if (stops[static_cast<std::size_t>(i)].id == current) at = i;
  const int next =
      at < 0 ? (backwards ? count - 1 : 0) : (at + (backwards ? -1 : 1) + count) % count;
  const TabStop& stop = stops[static_cast<std::size_t>(next)];
  ImGuiWindow* window = ImGui::FindWindowByID(stop.window);
  if (!window) return;
  if (g.ActiveId != 0) ImGui::ClearActiveID();
  ImGui::FocusWindow(window);
  ImGui::SetFocusID(stop.id, window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  ImGui::ScrollToBringRectIntoView(window, ImRect(stop.min, stop.max));
  if (stop.text_field) {  // start editing when the field is drawn in this frame
    g.NavActivateInputId = stop.id;
    g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
  }
}

}  // namespace

bool key_pressed(ImGuiKey key, bool repeat) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, repeat);
}

bool escape_goes_back() {
  if (ImGui::GetIO().WantTextInput || !key_pressed(ImGuiKey_Escape)) return false;
  // ImGui closes an open popup on Escape in NewFrame, before any view asks; whether one was
  // showing is still known from the frame before.
  for (const ImGuiWindow* window : GImGui->Windows)
    if ((window->Flags & ImGuiWindowFlags_Popup) && window->WasActive) return false;
  return true;
}

void keyboard_frame_start() {
  ImGuiContext& g = *GImGui;
  // Ctrl+Tab would offer the panels as windows to switch between: to the user they are one.
  g.NavWindowingTarget = g.NavWindowingTargetAnim = nullptr;
  UiMemory* memory = ui_memory();
  if (!memory) return;
  KeyboardMemory& k = memory->keyboard;
  const int frame = ImGui::GetFrameCount();
  k.last.swap(k.drawing);
  if (k.frame + 1 != frame) k.last.clear();  // stops from an older frame may be gone
  k.drawing.clear();
  k.frame = frame;

  // Return presses a focused button, checkbox or list entry as Space does (ImGui gives it to
  // text fields only).
  if (const ImGuiID id = g.NavActivateInputId; id != 0) {
    const TabStop* stop = find_stop(k.last, id);
    if (!stop || !stop->text_field)
      g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = id;
  }

  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl || io.KeyAlt || !g.OpenPopupStack.empty() || !key_pressed(ImGuiKey_Tab, true))
    return;
  // ImGui's own tabbing stays inside one window and skips buttons: ours replaces it.
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing))
    ImGui::NavMoveRequestCancel();
  if (!k.last.empty()) move_focus(k.last, io.KeyShift);
}

void tab_stop(bool text_field) {
  const ImGuiContext& g = *GImGui;
  UiMemory* memory = ui_memory();
  if (!memory || g.LastItemData.ID == 0 || (g.LastItemData.InFlags & ImGuiItemFlags_Disabled))
    return;
  memory->keyboard.drawing.push_back(TabStop{g.LastItemData.ID, g.CurrentWindow->ID,
                                             g.LastItemData.Rect.Min, g.LastItemData.Rect.Max,
                                             text_field});
}

void focus_item(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  ImGui::FocusWindow(g.CurrentWindow);
  ImGui::SetFocusID(id, g.CurrentWindow);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

bool text_field(const char* id, const char* hint, std::string& text) {
  const bool escape =
      ImGui::GetActiveID() == ImGui::GetID(id) && key_pressed(ImGuiKey_Escape, false);
  std::string typed;
  if (escape) typed = text;
  bool changed = hint ? ImGui::InputTextWithHint(id, hint, &text) : ImGui::InputText(id, &text);
  if (escape && text != typed) {  // ImGui puts back the text the field had on focus
    text = std::move(typed);
    changed = false;
  }
  tab_stop(true);
  return changed;
}

}  // namespace kvarnlo
