// The frame cycle and the layout of the three panels.
#include <imgui.h>

#include <algorithm>

#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

/// The side panel's width lives in ImGui's per-run storage: it is GUI memory, not program state.
float& side_panel_width() {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float scale = ui_scale();
  return *storage->GetFloatRef(ImGui::GetID("side_panel_width"), SIDE_PANEL_DEFAULT_WIDTH * scale);
}

}  // namespace

void panel_separator() {
  const float height = 6.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + height / 2),
                                      ImVec2(at.x + width, at.y + height / 2),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(width, height));
}

void wrapped_label(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

bool run_frame(AppState& state) {
  const bool applied = run_background_steps(state);
  probe_new_frame();

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(display.x, 0.0f));  // height follows the contents
  probe_push("header");
  ImGui::Begin("##header", nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar);
  show_header(state);
  const float header_height = std::max(20.0f, ImGui::GetWindowHeight());
  ImGui::End();
  probe_pop();

  float& side_width = side_panel_width();
  side_width = std::clamp(side_width, SIDE_PANEL_MIN_WIDTH,
                          std::max(SIDE_PANEL_MIN_WIDTH, display.x - 1.0f));
  const float body_height = std::max(1.0f, display.y - header_height);

  ImGui::SetNextWindowPos(ImVec2(0, header_height));
  ImGui::SetNextWindowSize(ImVec2(side_width, body_height));
  probe_push("side");
  ImGui::Begin("##side", nullptr,
               PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  show_side_panel(state);
  // The right edge is a handle: dragging it resizes the panel. It lies just inside the panel,
  // since the central panel covers everything to its right.
  const ImVec2 win_pos = ImGui::GetWindowPos();
  const float grip = 6.0f;
  ImGui::SetCursorScreenPos(ImVec2(win_pos.x + side_width - grip, win_pos.y));
  // The handle reaches into the panel's margin, where ordinary items are clipped.
  ImGui::PushClipRect(win_pos, ImVec2(win_pos.x + side_width, win_pos.y + body_height), false);
  ImGui::InvisibleButton("##side_edge", ImVec2(grip, body_height));
  ImGui::PopClipRect();
  probe_item("edge");
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive())
    side_width = std::max(SIDE_PANEL_MIN_WIDTH, side_width + ImGui::GetIO().MouseDelta.x);
  ImGui::End();
  probe_pop();

  ImGui::SetNextWindowPos(ImVec2(side_width, header_height));
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, display.x - side_width), body_height));
  probe_push("central");
  ImGui::Begin("##central", nullptr,
               PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  show_ad_list(state);
  ImGui::End();
  probe_pop();
  return applied;
}

}  // namespace kvarnlo
