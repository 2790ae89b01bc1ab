// Side panel: the municipality picker, then the city filter and the side-panel options.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "catalogue/text_keys.hpp"
#include "ui/access_tree.hpp"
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

constexpr const char* HIDE_WORD_LABEL = "Dölj rubriker med:";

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
      wrapped_height(HIDE_WORD_LABEL, width),
      ImGui::GetFrameHeight(),  // the word field
      ImGui::GetFrameHeight(),  // "Dolda (n)", closed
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
  access_text(AccessRole::heading, text);
}

/// A drawn municipality row as the accessibility tree shows it.
struct DrawnRow {
  std::size_t index = 0;
  ImGuiID tick = 0;
  ImVec2 min, max;
};

/// One row: a checkbox with the name drawn as-is (names may hold "##"), both toggling.
bool municipality_row(const Municipality& m, bool ticked, DrawnRow& drawn) {
  ImGui::PushID(m.id.data(), m.id.data() + m.id.size());
  probe_push(m.id);
  bool value = ticked;
  bool toggled = ImGui::Checkbox("##tick", &value);
  tab_stop();
  probe_item("tick");
  drawn.tick = GImGui->LastItemData.ID;
  drawn.min = ImGui::GetItemRectMin();
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::TextUnformatted(m.name.data(), m.name.data() + m.name.size());
  probe_item("name");
  drawn.max = ImGui::GetItemRectMax();
  if (ImGui::IsItemClicked()) toggled = true;
  probe_pop();
  ImGui::PopID();
  return toggled;
}

/// Every listed municipality as a check box, those scrolled out of view too, so a screen reader
/// can find and tick any of them; drawn rows say where they are, the others where they would be.
void expose_rows(const AppState& state, const std::vector<const Municipality*>& rows,
                 const std::vector<DrawnRow>& drawn, ImVec2 start, float frame_height) {
  const ImGuiWindow* list = ImGui::GetCurrentWindow();
  access_begin(AccessRole::list, "Kommuner", ImGui::GetID("##rows"), list->Pos,
               ImVec2(list->Pos.x + list->Size.x, list->Pos.y + list->Size.y));
  const float width = ImGui::GetContentRegionAvail().x;
  const float row_step = ImGui::GetFrameHeightWithSpacing();
  auto next = drawn.begin();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Municipality& m = *rows[i];
    std::uint16_t states = state.settings.selected.contains(m.id) ? ACCESS_CHECKED : 0;
    while (next != drawn.end() && next->index < i) ++next;
    if (next != drawn.end() && next->index == i) {
      access_node(AccessRole::check_box, m.name, next->tick, next->min, next->max, states);
      continue;
    }
    ImGui::PushID(m.id.data(), m.id.data() + m.id.size());
    const ImGuiID tick = ImGui::GetID("##tick");
    ImGui::PopID();
    const float y = start.y + static_cast<float>(i) * row_step;
    access_node(AccessRole::check_box, m.name, tick, ImVec2(start.x, y),
                ImVec2(start.x + width, y + frame_height), states | ACCESS_OFFSCREEN);
  }
  access_end();
}

void show_picker(AppState& state) {
  heading("Kommuner");
  text_field("##municipality_search", nullptr, state.municipality_search);
  probe_item("search");
  access_item(AccessRole::text_field, "Sök bland Sveriges 290 kommuner", 0,
              state.municipality_search);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Sök bland Sveriges 290 kommuner");

  if (ImGui::Button("Rensa val")) {
    state.settings.selected.clear();
    state.env.save_settings(state.settings);
    replace_ads(state, {});
    state.status = STATUS_CHOOSE_MUNICIPALITY;
  }
  tab_stop();
  probe_item("clear");
  access_item(AccessRole::push_button, "Rensa val");
  ImGui::SameLine();
  if (ImGui::Button("Hämta kommuner igen")) start_municipality_fetch(state);
  tab_stop();
  probe_item("reload");
  access_item(AccessRole::push_button, "Hämta kommuner igen");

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
    const ImVec2 rows_start = ImGui::GetCursorScreenPos();
    std::vector<DrawnRow> drawn;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const Municipality& m = *rows[static_cast<std::size_t>(i)];
        const bool ticked = state.settings.selected.contains(m.id);
        DrawnRow row;
        row.index = static_cast<std::size_t>(i);
        const bool toggled = municipality_row(m, ticked, row);
        if (access_building()) drawn.push_back(row);
        if (!toggled) continue;
        if (ticked)
          state.settings.selected.erase(m.id);
        else
          state.settings.selected.insert(m.id);
        selection_changed = true;
      }
    }
    if (access_building())
      expose_rows(state, rows, drawn, rows_start, row_height - style.ItemSpacing.y);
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

/// One part of the hidden list, each entry with its "Visa igen" button; returns the entry whose
/// button was pressed, or null.
const std::string* hidden_entries(const char* title, const std::vector<std::string>& entries) {
  if (entries.empty()) return nullptr;
  ImGui::TextUnformatted(title);
  access_text(AccessRole::label, title);
  const std::string* pressed = nullptr;
  // The list may hold thousands: only the rows in view are drawn.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(entries.size()), ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const std::string& entry = entries[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      probe_push(entry);
      if (ImGui::Button("Visa igen")) pressed = &entry;
      tab_stop();
      probe_item("show");
      access_item(AccessRole::push_button, "Visa igen: " + entry);
      ImGui::SameLine();
      // Drawn as-is: an employer may hold "%" or "##".
      ImGui::TextUnformatted(entry.data(), entry.data() + entry.size());
      probe_pop();
      ImGui::PopID();
    }
  }
  return pressed;
}

/// The word field and the hidden list: what the user never wants to see.
void show_hidden_options(AppState& state) {
  wrapped_label(HIDE_WORD_LABEL);
  ImGui::SetNextItemWidth(pt(220));
  text_field("##hide_word", "ord \xE2\x80\xA6", state.hide_word_text);
  probe_item("hide_word");
  access_item(AccessRole::text_field, HIDE_WORD_LABEL, 0, state.hide_word_text);
  // Return ends editing with the key still down in this frame.
  if (ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                                     ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter, false))) {
    hide_headline_word(state, state.hide_word_text);
    state.hide_word_text.clear();
  }

  const std::string title = "Dolda (" + std::to_string(state.hidden.size()) + ")";
  const bool open = ImGui::CollapsingHeader((title + "###hidden").c_str());
  tab_stop();
  probe_item("hidden");
  access_item(AccessRole::push_button, title, ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0));
  if (!open) return;
  probe_push("hidden");
  ImGui::Indent();
  const std::string* employer = hidden_entries("Arbetsgivare", state.hidden.employers);
  const std::string* word = hidden_entries("Ord i rubriker", state.hidden.words);
  // Removed once both parts are drawn: the lists were being walked.
  if (employer)
    show_employer_again(state, *employer);
  else if (word)
    show_word_again(state, *word);
  ImGui::Unindent();
  probe_pop();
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
  access_begin_item(AccessRole::combo_box, "Ort", ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0),
                    preview);
  if (open) {
    probe_push("city");
    access_begin_window(AccessRole::list, "Ort");
    if (ImGui::Selectable("Alla orter", state.city_filter.empty())) state.city_filter.clear();
    probe_item("Alla orter");
    access_item(AccessRole::list_item, "Alla orter",
                state.city_filter.empty() ? ACCESS_SELECTED : 0);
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
        access_item(AccessRole::list_item, city, chosen ? ACCESS_SELECTED : 0);
        ImGui::SameLine(x);
        ImGui::TextUnformatted(city.data(), city.data() + city.size());
        ImGui::PopID();
      }
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
  panel_separator();
  ImGui::Checkbox("Visa bara favoriter", &state.favorites_only);
  tab_stop();
  access_item(AccessRole::check_box, "Visa bara favoriter",
              state.favorites_only ? ACCESS_CHECKED : 0);
  probe_item("favorites_only");
  wrapped_label(CITY_HINT);
  probe_item("city_hint");
  panel_separator();
  show_hidden_options(state);
  panel_separator();
  wrapped_label(NOTIFY_HINT);
  probe_item("notify_hint");
}

}  // namespace

void show_side_panel(AppState& state) {
  refresh_hidden_ads(state);
  show_picker(state);
  show_city_options(state);
}

}  // namespace kvarnlo
