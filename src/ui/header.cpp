// Header: title, subtitle, toolbar, the status line and the notice that saving is off.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "settings/store.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

/// The status wraps within the header; a very long one (every failing municipality's error)
/// is cut to a quarter of the window's height and shown whole on hover.
void show_status(const std::string& status) {
  const float max_height = ImGui::GetIO().DisplaySize.y * 0.25f;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 size =
      ImGui::CalcTextSize(status.data(), status.data() + status.size(), false, width);
  if (size.y <= max_height) {
    wrapped_label(status, AccessRole::status);
    probe_item("status");
    return;
  }
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float height = std::max(line, std::floor(max_height / line) * line);
  ImGui::BeginChild("##status", ImVec2(width, height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_NoInputs);
  wrapped_label(status, AccessRole::status);
  ImGui::EndChild();
  probe_item("status");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x * 0.6f);
    ImGui::TextUnformatted(status.data(), status.data() + status.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

}  // namespace

void show_header(AppState& state) {
  ImGui::Dummy(ImVec2(0, pt(10)));
  ImGui::PushFont(title_font());
  ImGui::PushStyleColor(ImGuiCol_Text, TITLE_BLUE);
  ImGui::TextUnformatted("Kvarnlo");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  access_text(AccessRole::heading, "Kvarnlo");
  wrapped_label("Platsbanken / JobSearch \xE2\x80\xA2 Nyaste annonserna först");
  probe_item("subtitle");
  ImGui::Dummy(ImVec2(0, pt(6)));

  const bool can_refresh = !state.settings.selected.empty() && !state.loading_ads;
  ImGui::BeginDisabled(!can_refresh);
  if (ImGui::Button("\xE2\x9F\xB3 Uppdatera")) start_ad_fetch(state, false);
  tab_stop();
  access_item(AccessRole::push_button, "Uppdatera");
  probe_item("refresh");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Checkbox("Kontrollera nya jobb var 30:e minut", &state.settings.notify);
  tab_stop();
  access_item(AccessRole::check_box, "Kontrollera nya jobb var 30:e minut",
              state.settings.notify ? ACCESS_CHECKED : 0);
  probe_item("notify");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s",
                      "Kontrollerar medan programmet körs. Windows kan visa en skrivbordsnotis.");
  ImGui::SameLine();
  if (ImGui::Button("Spara inställningar")) state.env.save_settings(state.settings);
  tab_stop();
  access_item(AccessRole::push_button, "Spara inställningar");
  probe_item("save");

  show_status(state.status);
  if (state.settings_unreadable) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(NOTICE_SETTINGS_UNREADABLE, AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("settings_notice");
  }
  if (const std::string_view notice = hidden_file_notice(state); !notice.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(notice, AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("hidden_notice");
  }
  ImGui::Dummy(ImVec2(0, pt(6)));
}

}  // namespace kvarnlo
