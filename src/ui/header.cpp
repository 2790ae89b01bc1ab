// Header: title, subtitle, toolbar, the status line and the notice that saving is off.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/applied_jobs.hpp"
#include "app/watched.hpp"
#include "settings/store.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

/// Hover text of the status line: the status itself when it was cut, then its detail.
void status_tooltip(const std::string& status, bool cut, const std::string& detail) {
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x * 0.6f);
  if (cut) ImGui::TextUnformatted(status.data(), status.data() + status.size());
  if (!detail.empty()) {
    ImGui::TextUnformatted(detail.data(), detail.data() + detail.size());
    probe_text(detail);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

/// The status wraps within the header; a very long one (every failing municipality's error)
/// is cut to a quarter of the window's height and shown whole on hover. Its detail (which
/// municipalities failed, and why) is in the hover text and in what a screen reader is told.
void show_status(const std::string& status, const std::string& detail) {
  const float max_height = ImGui::GetIO().DisplaySize.y * 0.25f;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 size =
      ImGui::CalcTextSize(status.data(), status.data() + status.size(), false, width);
  const bool cut = size.y > max_height;
  if (!cut) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(status.data(), status.data() + status.size());
    ImGui::PopTextWrapPos();
    probe_text(status);
  } else {
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float height = std::max(line, std::floor(max_height / line) * line);
    ImGui::BeginChild("##status", ImVec2(width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoInputs);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(status.data(), status.data() + status.size());
    ImGui::PopTextWrapPos();
    probe_text(status);
    ImGui::EndChild();
  }
  access_text(AccessRole::status, status, detail);
  probe_item("status");
  if ((cut || !detail.empty()) && ImGui::IsItemHovered()) status_tooltip(status, cut, detail);
}

/// The language drop-down at the title line's right end: each language by its own name.
void language_choice(AppState& state) {
  struct Choice {
    Language language;
    const char* name;  // in its own language, so never from the catalogue
  };
  static constexpr Choice CHOICES[] = {{Language::sv, "Svenska"}, {Language::en, "English"}};
  const Language current = current_language();
  const char* preview = CHOICES[0].name;
  float widest = 0.0f;
  for (const Choice& c : CHOICES) {
    widest = std::max(widest, ImGui::CalcTextSize(c.name).x);
    if (c.language == current) preview = c.name;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width =
      widest + style.FramePadding.x * 2 + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - width));
  ImGui::SetNextItemWidth(width);
  const char* name = TR("Språk");
  // The id stays the same in every language, so the open list survives the switch.
  const bool open = ImGui::BeginCombo("##language", preview);
  tab_stop();
  probe_item("language", preview);
  access_begin_item(AccessRole::combo_box, name, ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0),
                    preview);
  if (open) {
    probe_push("language");
    access_begin_window(AccessRole::list, name);
    for (const Choice& c : CHOICES) {
      if (ImGui::Selectable(c.name, c.language == current) && c.language != current)
        choose_language(state, c.language);
      probe_item(c.name);
      access_item(AccessRole::list_item, c.name, c.language == current ? ACCESS_SELECTED : 0);
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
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
  language_choice(state);
  // The list's order, as "Sortera:" has it.
  wrapped_label(state.preferences.record.sort_order == SortOrder::deadline
                    ? TR("Platsbanken / JobSearch • Sista ansökningsdag först")
                    : TR("Platsbanken / JobSearch • Nyaste annonserna först"));
  probe_item("subtitle");
  ImGui::Dummy(ImVec2(0, pt(6)));

  const bool can_refresh = !state.settings.selected.empty() && !state.fetch.loading;
  ImGui::BeginDisabled(!can_refresh);
  if (ImGui::Button(TR("⟳ Uppdatera"))) start_ad_fetch(state, false);
  tab_stop();
  access_item(AccessRole::push_button, TR("Uppdatera"));
  probe_item("refresh");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Checkbox(TR("Kontrollera nya jobb var 30:e minut"), &state.settings.notify);
  tab_stop();
  access_item(AccessRole::check_box, TR("Kontrollera nya jobb var 30:e minut"),
              state.settings.notify ? ACCESS_CHECKED : 0);
  probe_item("notify");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip(
        "%s", TR("Kontrollerar medan programmet körs. Windows kan visa en skrivbordsnotis."));
  ImGui::SameLine();
  // The system's entry is the truth here: the box shows it and changes it, and waits while a
  // change is under way.
  bool at_logon = state.logon.start_at_logon;
  ImGui::BeginDisabled(state.logon.busy);
  if (ImGui::Checkbox(TR("Starta när jag loggar in"), &at_logon))
    start_logon_request(state, at_logon ? LogonRequest::On : LogonRequest::Off);
  tab_stop();
  const char* logon_hint = TR(
      "Kvarnlo startar minimerat när du loggar in, så att kontrollen var 30:e minut fortsätter.");
  // The hover text is also what a screen reader hears after the box's name.
  access_describe(access_item(AccessRole::check_box, TR("Starta när jag loggar in"),
                              at_logon ? ACCESS_CHECKED : 0),
                  logon_hint);
  probe_item("logon");
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", logon_hint);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button(TR("Spara inställningar"))) state.env.save_settings(state.settings);
  tab_stop();
  access_item(AccessRole::push_button, TR("Spara inställningar"));
  probe_item("save");
  ImGui::SameLine();
  // A toggle: pressed, the log takes the ad list's place; pressed again, the list is back.
  const std::string log_caption =
      fill(TR("Sökta jobb ({n})"), {{"n", std::to_string(state.applied.log.entries.size())}}) +
      "###applications";
  const bool showing_log = state.applied.shown && !state.reader.shown;
  if (showing_log)
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
  if (ImGui::Button(log_caption.c_str())) {
    // From an open ad the log comes; pressed on the log, the list.
    state.applied.shown = !state.applied.shown || state.reader.shown;
    state.reader.shown = false;
  }
  if (showing_log) ImGui::PopStyleColor();
  tab_stop();
  access_item(AccessRole::push_button, log_caption.substr(0, log_caption.find("###")),
              ACCESS_CHECKABLE | (showing_log ? ACCESS_CHECKED : 0));
  probe_item("applications", log_caption);

  static const std::string NO_DETAIL;
  show_status(state.status.text,
              state.status.detail_for == state.status.text ? state.status.detail : NO_DETAIL);
  if (state.settings_unreadable) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(tr(NOTICE_SETTINGS_UNREADABLE), AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("settings_notice");
  }
  if (const std::string_view notice = hidden_file_notice(state.hidden); !notice.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(notice, AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("hidden_notice");
  }
  if (const std::string_view notice = watched_file_notice(state.watched); !notice.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(notice, AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("searches_notice");
  }
  if (const std::string notice = applications_file_notice(state.applied); !notice.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(notice, AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("applications_notice");
  }
  if (const std::string_view notice = preferences_file_notice(state.preferences); !notice.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    wrapped_label(notice, AccessRole::status);
    ImGui::PopStyleColor();
    probe_item("preferences_notice");
  }
  ImGui::Dummy(ImVec2(0, pt(6)));
}

}  // namespace kvarnlo
