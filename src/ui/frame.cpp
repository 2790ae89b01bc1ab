// The frame cycle and the layout of the three panels.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/applied_jobs.hpp"
#include "app/watched.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

/// The side panel's width as the user dragged it, in points. It lives in ImGui's per-run storage:
/// GUI memory, not program state. Only the drawn width is clamped to the window.
float& side_panel_points() {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  return *storage->GetFloatRef(ImGui::GetID("side_panel_width"), SIDE_PANEL_DEFAULT_WIDTH);
}

/// The thickness of separator lines: one point, in whole pixels so that they stay crisp.
float line_thickness() { return std::max(1.0f, std::round(pt(1))); }

/// A filled line from `min` to `max` in the current window, outside its clipping.
void edge_line(ImVec2 min, ImVec2 max) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRectFullScreen();
  draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_Separator));
  draw->PopClipRect();
}

}  // namespace

void panel_separator() {
  const float height = pt(SEPARATOR_HEIGHT);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float line = line_thickness();
  const float y = std::floor(at.y + (height - line) / 2);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + width, y + line),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(width, height));
}

void wrapped_label(std::string_view text, AccessRole role) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  probe_text(text);
  access_text(role, text);
}

bool run_frame(AppState& state) {
  const bool applied = run_background_steps(state);
  probe_new_frame();
  keyboard_frame_start();
  access_frame_start();

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(display.x, 0.0f));  // height follows the contents
  probe_push("header");
  ImGui::Begin("##header", nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar);
  access_begin_window(AccessRole::section, TR("Verktygsrad"));
  show_header(state);
  access_end();
  const float header_height =
      std::floor(std::max(pt(TOP_PANEL_MIN_HEIGHT), ImGui::GetWindowHeight()));
  edge_line(ImVec2(0, header_height - line_thickness()), ImVec2(display.x, header_height));
  ImGui::End();
  probe_pop();

  float& side_points = side_panel_points();
  const float min_width = pt(SIDE_PANEL_MIN_WIDTH);
  const float side_width =
      std::floor(std::clamp(pt(side_points), min_width, std::max(min_width, display.x - 1.0f)));
  const float body_height = std::max(1.0f, display.y - header_height);

  ImGui::SetNextWindowPos(ImVec2(0, header_height));
  ImGui::SetNextWindowSize(ImVec2(side_width, body_height));
  probe_push("side");
  // Scrolls only when the window is too low for even the shortest municipality list.
  ImGui::Begin("##side", nullptr, PANEL_FLAGS);
  access_begin_window(AccessRole::section, TR("Kommuner och filter"));
  show_side_panel(state);
  access_end();
  // The right edge is a handle: dragging it resizes the panel. It lies just inside the panel,
  // since the central panel covers everything to its right.
  ImGuiWindow* side = ImGui::GetCurrentWindow();
  const ImVec2 content_max = side->DC.CursorMaxPos;  // the handle is not content to scroll to
  const ImVec2 win_pos = ImGui::GetWindowPos();
  const float grip = pt(EDGE_GRIP_WIDTH);
  ImGui::SetCursorScreenPos(ImVec2(win_pos.x + side_width - grip, win_pos.y));
  // The handle reaches into the panel's margin, where ordinary items are clipped.
  ImGui::PushClipRect(win_pos, ImVec2(win_pos.x + side_width, win_pos.y + body_height), false);
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  ImGui::InvisibleButton("##side_edge", ImVec2(grip, body_height));
  ImGui::PopItemFlag();
  ImGui::PopClipRect();
  side->DC.CursorMaxPos = content_max;
  probe_item("edge");
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0.0f)  // from what is drawn
    side_points = std::max(min_width, side_width + ImGui::GetIO().MouseDelta.x) / ui_scale();
  edge_line(ImVec2(win_pos.x + side_width - line_thickness(), win_pos.y),
            ImVec2(win_pos.x + side_width, win_pos.y + body_height));
  ImGui::End();
  probe_pop();

  ImGui::SetNextWindowPos(ImVec2(side_width, header_height));
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, display.x - side_width), body_height));
  probe_push("central");
  ImGui::Begin("##central", nullptr,
               PANEL_FLAGS | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  if (state.reader.shown) {
    access_begin_window(AccessRole::section, open_ad_headline(state.reader));
    show_ad_reader(state);
  } else if (state.applied.shown) {
    access_begin_window(AccessRole::section, TR("Sökta jobb"));
    show_applications(state);
  } else {
    access_begin_window(AccessRole::section, TR("Annonser"));
    show_ad_list(state);
  }
  access_end();
  ImGui::End();
  probe_pop();
  // The lasting notices, announced as one when either appears.
  std::string notices = state.settings_unreadable ? tr(NOTICE_SETTINGS_UNREADABLE) : "";
  if (const std::string_view hidden = hidden_file_notice(state.hidden); !hidden.empty())
    notices.append(notices.empty() ? "" : " ").append(hidden);
  if (const std::string_view searches = watched_file_notice(state.watched); !searches.empty())
    notices.append(notices.empty() ? "" : " ").append(searches);
  if (const std::string log = applications_file_notice(state.applied); !log.empty())
    notices.append(notices.empty() ? "" : " ").append(log);
  if (const std::string_view prefs = preferences_file_notice(state.preferences); !prefs.empty())
    notices.append(notices.empty() ? "" : " ").append(prefs);
  access_frame_end(state.status.text, notices, state.status.is_progress);
  return applied;
}

}  // namespace kvarnlo
