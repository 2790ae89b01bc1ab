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
constexpr float COMBO_WIDTH = 220.0f;  // points

/// The label filters' headings, each above its drop-down, and what their first entry says.
struct LabelFilter {
  const char* label;
  const char* all;
  const char* id;
};
constexpr LabelFilter FIELD_FILTER = {"Yrkesområde", "Alla yrkesområden", "##occupation_field"};
constexpr LabelFilter HOURS_FILTER = {"Omfattning", "Alla", "##working_hours"};
constexpr LabelFilter EMPLOYMENT_FILTER = {"Anställningsform", "Alla", "##employment"};
constexpr const char* PUBLISHED_LABEL = "Publicerad";

std::string new_only_caption(const AppState& state) {
  return "Visa bara nya (" + std::to_string(state.ad_view.marked_count) + ")";
}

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
      ImGui::GetFrameHeight(),   // the four filters, each a label beside its drop-down
      ImGui::GetFrameHeight(),
      ImGui::GetFrameHeight(),
      ImGui::GetFrameHeight(),
      separator,
      ImGui::GetFrameHeight(),  // "Visa bara favoriter"
      ImGui::GetFrameHeight(),  // "Visa bara nya (k)"
      ImGui::GetFrameHeight(),  // "Markera alla som sedda"
      wrapped_height(CITY_HINT, width),
      separator,
      ImGui::GetFontSize(),  // "Dolda (n)", closed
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
    state.status_is_progress = false;
    state.showing_progress = false;  // a running fetch's steps would hide this status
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
  // One line while closed: the panel has little height to spare below the municipality list, so
  // the word field lives in the section with the list it adds to.
  const std::string title = "Dolda (" + std::to_string(state.hidden.size()) + ")";
  const bool open =
      ImGui::TreeNodeEx((title + "###hidden").c_str(),
                        ImGuiTreeNodeFlags_NoTreePushOnOpen | ImGuiTreeNodeFlags_SpanAvailWidth);
  tab_stop();
  probe_item("hidden");
  access_item(AccessRole::push_button, title, ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0));
  if (!open) return;
  probe_push("hidden");
  ImGui::Indent();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(HIDE_WORD_LABEL);
  access_text(AccessRole::label, HIDE_WORD_LABEL);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::min(pt(COMBO_WIDTH), ImGui::GetContentRegionAvail().x));
  text_field("##hide_word", "ord \xE2\x80\xA6", state.hide_word_text);
  probe_item("hide_word");
  access_item(AccessRole::text_field, HIDE_WORD_LABEL, 0, state.hide_word_text);
  // Return ends editing with the key still down in this frame.
  if (ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                                     ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter, false))) {
    hide_headline_word(state, state.hide_word_text);
    state.hide_word_text.clear();
  }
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

/// Where the filters' drop-downs start, right of their labels.
float filter_column() {
  float widest = 0.0f;
  for (const char* label :
       {FIELD_FILTER.label, HOURS_FILTER.label, EMPLOYMENT_FILTER.label, PUBLISHED_LABEL})
    widest = std::max(widest, ImGui::CalcTextSize(label).x);
  return ImGui::GetCursorPosX() + widest + ImGui::GetStyle().ItemSpacing.x;
}

/// A filter's label, with the next item placed beside it at `column` and as wide as what is left.
void filter_label(const char* label, float column) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  access_text(AccessRole::label, label);
  ImGui::SameLine(column);
  ImGui::SetNextItemWidth(std::min(pt(COMBO_WIDTH), ImGui::GetContentRegionAvail().x));
}

/// A drop-down's list is at least as wide as the city's, however narrow the drop-down itself.
void widen_next_list(std::size_t entries) {
  const float height = (ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y) *
                           static_cast<float>(std::min<std::size_t>(entries, 8)) +
                       ImGui::GetStyle().WindowPadding.y * 2;
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(ImGui::CalcItemWidth(), pt(COMBO_WIDTH)), 0),
                                      ImVec2(FLT_MAX, height));
}

/// A drop-down of `all` and the texts of `entries`; `chosen` is empty for `all`. Entries are drawn
/// as they are (they may hold "##"), and only those in view. The caller sets its width.
void choice_combo(const char* id, const char* name, const char* all,
                  const std::vector<std::string>& entries, std::string& chosen) {
  widen_next_list(entries.size() + 1);
  const char* preview = chosen.empty() ? all : chosen.c_str();
  const bool open = ImGui::BeginCombo(id, preview);
  tab_stop();
  probe_item(id + 2);
  access_begin_item(AccessRole::combo_box, name, ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0),
                    preview);
  if (open) {
    probe_push(id + 2);
    access_begin_window(AccessRole::list, name);
    if (ImGui::Selectable(all, chosen.empty())) chosen.clear();
    probe_item(all);
    access_item(AccessRole::list_item, all, chosen.empty() ? ACCESS_SELECTED : 0);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(entries.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::string& entry = entries[static_cast<std::size_t>(i)];
        ImGui::PushID(i);
        const bool is_chosen = entry == chosen;
        const float x = ImGui::GetCursorPosX();
        if (ImGui::Selectable("##entry", is_chosen) && !is_chosen) chosen = entry;
        probe_item(entry);
        access_item(AccessRole::list_item, entry, is_chosen ? ACCESS_SELECTED : 0);
        ImGui::SameLine(x);
        ImGui::TextUnformatted(entry.data(), entry.data() + entry.size());
        ImGui::PopID();
      }
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
}

/// A label filter: its label beside its drop-down.
void label_filter(const LabelFilter& filter, float column, const std::vector<std::string>& entries,
                  std::string& chosen) {
  filter_label(filter.label, column);
  choice_combo(filter.id, filter.label, filter.all, entries, chosen);
}

/// "Publicerad": a fixed choice of how recently.
void published_filter(AppState& state, float column) {
  filter_label(PUBLISHED_LABEL, column);
  widen_next_list(std::size(PUBLISHED_LABELS));
  const char* preview = PUBLISHED_LABELS[static_cast<int>(state.published_filter)];
  const bool open = ImGui::BeginCombo("##published", preview);
  tab_stop();
  probe_item("published");
  access_begin_item(AccessRole::combo_box, PUBLISHED_LABEL,
                    ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0), preview);
  if (open) {
    probe_push("published");
    access_begin_window(AccessRole::list, PUBLISHED_LABEL);
    for (int i = 0; i < static_cast<int>(std::size(PUBLISHED_LABELS)); ++i) {
      const bool chosen = static_cast<int>(state.published_filter) == i;
      if (ImGui::Selectable(PUBLISHED_LABELS[i], chosen))
        state.published_filter = static_cast<Published>(i);
      probe_item(PUBLISHED_LABELS[i]);
      access_item(AccessRole::list_item, PUBLISHED_LABELS[i], chosen ? ACCESS_SELECTED : 0);
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
}

void show_city_options(AppState& state) {
  heading("Ort");
  probe_item("city_heading");
  ImGui::SetNextItemWidth(pt(COMBO_WIDTH));
  choice_combo("##city", "Ort", "Alla orter", state.ad_view.index.cities, state.city_filter);
  const AdIndex& index = state.ad_view.index;
  const float column = filter_column();
  label_filter(FIELD_FILTER, column, index.occupation_fields.entries,
               state.occupation_field_filter);
  label_filter(HOURS_FILTER, column, index.working_hours_types.entries, state.working_hours_filter);
  label_filter(EMPLOYMENT_FILTER, column, index.employment_types.entries, state.employment_filter);
  published_filter(state, column);
  panel_separator();
  ImGui::Checkbox("Visa bara favoriter", &state.favorites_only);
  tab_stop();
  access_item(AccessRole::check_box, "Visa bara favoriter",
              state.favorites_only ? ACCESS_CHECKED : 0);
  probe_item("favorites_only");
  const std::string new_only = new_only_caption(state);
  ImGui::Checkbox((new_only + "###new_only").c_str(), &state.new_only);
  tab_stop();
  access_item(AccessRole::check_box, new_only, state.new_only ? ACCESS_CHECKED : 0);
  probe_item("new_only", new_only);
  ImGui::BeginDisabled(state.ad_view.marked_count == 0);
  if (ImGui::Button("Markera alla som sedda")) clear_new_marks(state);
  tab_stop();
  access_item(AccessRole::push_button, "Markera alla som sedda");
  probe_item("mark_seen");
  ImGui::EndDisabled();
  wrapped_label(CITY_HINT);
  probe_item("city_hint");
  show_hidden_options(state);
  panel_separator();
  wrapped_label(NOTIFY_HINT);
  probe_item("notify_hint");
}

}  // namespace

void show_side_panel(AppState& state) {
  refresh_hidden_ads(state);
  refresh_marks(state.ad_view, state.ads, state.new_ads.get(), state.marks_version);
  show_picker(state);
  show_city_options(state);
}

}  // namespace kvarnlo
