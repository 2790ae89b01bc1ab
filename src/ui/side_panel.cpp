// Side panel: the municipality picker, then the city filter and the side-panel options.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "catalogue/text_keys.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

constexpr float LIST_MAX_HEIGHT = 360.0f;  // points
constexpr int LIST_MIN_ROWS = 5;           // below this the whole panel scrolls instead
constexpr const char* CITY_HINT =
    "Orter kommer från hämtade annonser. Listan sorteras A–Ö och dubbletter tas bort.";
constexpr const char* NOTIFY_HINT =
    "Notiser fungerar när programmet är igång. Första hämtningen ger inga gamla-jobb-notiser.";

std::string selected_count(const AppState& state) {
  return std::to_string(state.settings.selected.size()) + " kommuner valda";
}

float wrapped_height(std::string_view text, float width) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y;
}

/// The height of everything drawn below the municipality list, with the spacing above each item,
/// at the panel's current width: what the list has to leave free.
float height_below_list(const AppState& state) {
  const float width = ImGui::GetContentRegionAvail().x;
  const float separator = pt(SEPARATOR_HEIGHT);
  const float items[] = {
      separator,
      wrapped_height(selected_count(state), width),
      heading_font()->FontSize,  // "Ort"
      ImGui::GetFrameHeight(),   // the city drop-down
      separator,
      ImGui::GetFrameHeight(),  // "Visa bara favoriter"
      wrapped_height(CITY_HINT, width),
      separator,
      wrapped_height(NOTIFY_HINT, width),
  };
  float total = 0.0f;
  for (const float h : items) total += h + ImGui::GetStyle().ItemSpacing.y;
  return total;
}

void heading(const char* text) {
  ImGui::PushFont(heading_font());
  ImGui::TextUnformatted(text);
  ImGui::PopFont();
}

/// One row: a checkbox with the name drawn as-is (names may hold "##"), both toggling.
bool municipality_row(const Municipality& m, bool ticked) {
  ImGui::PushID(m.id.data(), m.id.data() + m.id.size());
  probe_push(m.id);
  bool value = ticked;
  bool toggled = ImGui::Checkbox("##tick", &value);
  tab_stop();
  probe_item("tick");
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::TextUnformatted(m.name.data(), m.name.data() + m.name.size());
  probe_item("name");
  if (ImGui::IsItemClicked()) toggled = true;
  probe_pop();
  ImGui::PopID();
  return toggled;
}

void show_picker(AppState& state) {
  heading("Kommuner");
  text_field("##municipality_search", nullptr, state.municipality_search);
  probe_item("search");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Sök bland Sveriges 290 kommuner");

  if (ImGui::Button("Rensa val")) {
    state.settings.selected.clear();
    state.env.save_settings(state.settings);
    replace_ads(state, {});
    state.status = STATUS_CHOOSE_MUNICIPALITY;
  }
  tab_stop();
  probe_item("clear");
  ImGui::SameLine();
  if (ImGui::Button("Hämta kommuner igen")) start_municipality_fetch(state);
  tab_stop();
  probe_item("reload");

  const std::string query = normalize_text(state.municipality_search);
  std::vector<const Municipality*> rows;
  rows.reserve(state.municipalities.size());
  for (const Municipality& m : state.municipalities)
    if (query.empty() || normalize_text(m.name).find(query) != std::string::npos)
      rows.push_back(&m);

  // Sized from the row count: at most 360 points and never more than what the items below it
  // leave free, but at least five rows; shrinking to its rows.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  // A child without a border has no padding of its own.
  const float content = rows.empty() ? 0.0f : rows.size() * row_height - style.ItemSpacing.y;
  // From the panel's unscrolled height, so that scrolling the panel does not change the list.
  const float room = ImGui::GetWindowHeight() - style.WindowPadding.y - ImGui::GetCursorPosY() -
                     height_below_list(state);
  const float least = LIST_MIN_ROWS * row_height - style.ItemSpacing.y;
  const float height = std::min(content, std::max(least, std::min(pt(LIST_MAX_HEIGHT), room)));
  bool selection_changed = false;
  if (height > 0.0f) {
    ImGui::BeginChild("##municipalities", ImVec2(0, height));
    probe_push("municipalities");
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const Municipality& m = *rows[static_cast<std::size_t>(i)];
        const bool ticked = state.settings.selected.contains(m.id);
        if (!municipality_row(m, ticked)) continue;
        if (ticked)
          state.settings.selected.erase(m.id);
        else
          state.settings.selected.insert(m.id);
        selection_changed = true;
      }
    }
    probe_pop();
    ImGui::EndChild();
    probe_item("list");
  }
  if (selection_changed) {
    state.env.save_settings(state.settings);
    state.city_filter.clear();
    start_ad_fetch(state, false);
  }
  panel_separator();
  wrapped_label(selected_count(state));
  probe_item("count");
}

void show_city_options(AppState& state) {
  heading("Ort");
  probe_item("city_heading");
  const std::vector<std::string>& cities = state.ad_view.index.cities;
  ImGui::SetNextItemWidth(pt(220));
  const char* preview = state.city_filter.empty() ? "Alla orter" : state.city_filter.c_str();
  const bool open = ImGui::BeginCombo("##city", preview);
  tab_stop();
  probe_item("city");
  if (open) {
    probe_push("city");
    if (ImGui::Selectable("Alla orter", state.city_filter.empty())) state.city_filter.clear();
    probe_item("Alla orter");
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(cities.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::string& city = cities[static_cast<std::size_t>(i)];
        ImGui::PushID(i);
        const bool chosen = city == state.city_filter;
        const float x = ImGui::GetCursorPosX();
        // Drawn by hand so a city holding "##" still shows whole.
        if (ImGui::Selectable("##entry", chosen) && !chosen) state.city_filter = city;
        probe_item(city);
        ImGui::SameLine(x);
        ImGui::TextUnformatted(city.data(), city.data() + city.size());
        ImGui::PopID();
      }
    }
    probe_pop();
    ImGui::EndCombo();
  }
  panel_separator();
  ImGui::Checkbox("Visa bara favoriter", &state.favorites_only);
  tab_stop();
  probe_item("favorites_only");
  wrapped_label(CITY_HINT);
  probe_item("city_hint");
  panel_separator();
  wrapped_label(NOTIFY_HINT);
  probe_item("notify_hint");
}

}  // namespace

void show_side_panel(AppState& state) {
  refresh_ad_view(state.ad_view, state.ads, state.ads_version);
  show_picker(state);
  show_city_options(state);
}

}  // namespace kvarnlo
