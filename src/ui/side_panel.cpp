// Side panel: the municipality picker, then the city filter and the side-panel options.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <utility>

#include "app/watched.hpp"
#include "catalogue/text_keys.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/filters.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

constexpr float LIST_MAX_HEIGHT = 360.0f;        // points
constexpr int LIST_MIN_ROWS = 8;                 // below this the whole panel scrolls instead
constexpr int LIST_MIN_ROWS_BESIDE_WATCHED = 5;  // while "Bevakningar" is open
constexpr const char* CITY_HINT =
    N_("Orter kommer från hämtade annonser. Listan sorteras A–Ö och dubbletter tas bort.");
constexpr const char* NOTIFY_HINT =
    N_("Notiser fungerar när programmet är igång. Första hämtningen ger inga gamla-jobb-notiser.");

constexpr const char* HIDE_WORD_LABEL = N_("Dölj rubriker med:");
constexpr const char* NO_WATCHED_SEARCHES =
    N_("Inga bevakningar ännu. Välj filter ovanför listan och tryck på \"Bevaka den här "
       "sökningen\".");
constexpr float COMBO_WIDTH = 220.0f;  // points

std::string new_only_caption(const AppState& state) {
  return fill(TR("Visa bara nya ({n})"), {{"n", std::to_string(state.ads.view.marked_count)}});
}

std::string selected_count(const AppState& state) {
  // Swedish says "kommuner" for one as well.
  const std::size_t n = state.settings.selected.size();
  return fill(trn("{n} kommuner valda", "{n} kommuner valda", static_cast<long long>(n)),
              {{"n", std::to_string(n)}});
}

float wrapped_height(std::string_view text, float width) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y;
}

std::string watched_title(const AppState& state) {
  return fill(TR("Bevakningar ({n})"), {{"n", std::to_string(state.watched.list->size())}});
}

/// Whether "Bevakningar" is open, as its heading will find it when drawn.
bool watched_open() {
  return ImGui::TreeNodeBehaviorIsOpen(ImGui::GetID("###watched"),
                                       ImGuiTreeNodeFlags_NoTreePushOnOpen);
}

/// The height of the open "Bevakningar" below its heading: two lines a search.
float watched_height(const AppState& state, float width) {
  const std::size_t n = state.watched.list->size();
  if (n == 0)
    return wrapped_height(tr(NO_WATCHED_SEARCHES), width - ImGui::GetStyle().IndentSpacing) +
           ImGui::GetStyle().ItemSpacing.y;
  return static_cast<float>(2 * n) * ImGui::GetFrameHeightWithSpacing();
}

/// The height of everything drawn below the municipality list, with the spacing above each item,
/// at the panel's current width: what the list has to leave free. An open "Bevakningar" counts,
/// so that opening it moves the list's end up rather than pushing the panel's end out of view.
float height_below_list(const AppState& state) {
  const float width = ImGui::GetContentRegionAvail().x;
  const float separator = pt(SEPARATOR_HEIGHT);
  const float items[] = {
      separator,
      wrapped_height(selected_count(state), width),
      // "Ort", aligned to its drop-down's padding, beside it
      std::max(ImGui::GetFrameHeight(),
               heading_font()->FontSize + ImGui::GetStyle().FramePadding.y * 2),
      separator,
      ImGui::GetFrameHeight(),  // "Visa bara favoriter"
      ImGui::GetFrameHeight(),  // "Visa bara nya (k)"
      wrapped_height(tr(CITY_HINT), width),
      ImGui::GetFontSize(),  // "Dolda (n)" and "Bevakningar (n)", closed
      separator,
      wrapped_height(tr(NOTIFY_HINT), width),
  };
  float total = 0.0f;
  for (const float h : items) total += h + ImGui::GetStyle().ItemSpacing.y;
  if (watched_open()) total += watched_height(state, width);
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
  access_begin(AccessRole::list, TR("Kommuner"), ImGui::GetID("##rows"), list->Pos,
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
  heading(TR("Kommuner"));
  text_field("##municipality_search", nullptr, state.filters.municipality_search);
  probe_item("search");
  const char* search_name = TR("Sök bland Sveriges 290 kommuner");
  access_item(AccessRole::text_field, search_name, 0, state.filters.municipality_search);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", search_name);

  if (ImGui::Button(TR("Rensa val"))) {
    state.settings.selected.clear();
    state.env.save_settings(state.settings);
    replace_ads(state, {});
    make_status_text(state.status, STATUS_CHOOSE_MUNICIPALITY);
    state.fetch.showing_progress = false;  // a running fetch's steps would hide this status
  }
  tab_stop();
  probe_item("clear");
  access_item(AccessRole::push_button, TR("Rensa val"));
  ImGui::SameLine();
  if (ImGui::Button(TR("Hämta kommuner igen"))) start_municipality_fetch(state);
  tab_stop();
  probe_item("reload");
  access_item(AccessRole::push_button, TR("Hämta kommuner igen"));

  const std::string query = normalize_text(state.filters.municipality_search);
  std::vector<const Municipality*> rows;
  rows.reserve(state.catalogue.list.size());
  for (const Municipality& m : state.catalogue.list)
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
  // An open "Bevakningar" takes some of the list's rows: the user asked to see it.
  const int min_rows = watched_open() ? LIST_MIN_ROWS_BESIDE_WATCHED : LIST_MIN_ROWS;
  const float least = static_cast<float>(min_rows) * row_height - style.ItemSpacing.y;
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
    state.filters.city.clear();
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
      if (ImGui::Button(TR("Visa igen"))) pressed = &entry;
      tab_stop();
      probe_item("show");
      access_item(AccessRole::push_button, fill(TR("Visa igen: {name}"), {{"name", entry}}));
      ImGui::SameLine();
      // Drawn as-is: an employer may hold "%" or "##".
      ImGui::TextUnformatted(entry.data(), entry.data() + entry.size());
      probe_pop();
      ImGui::PopID();
    }
  }
  return pressed;
}

/// A section's heading that opens and closes it; true while open.
bool section_heading(const std::string& title, const char* id, const char* probe) {
  const bool open =
      ImGui::TreeNodeEx((title + "###" + id).c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen);
  tab_stop();
  probe_item(probe, title);
  access_item(AccessRole::push_button, title, ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0));
  return open;
}

/// The word field and the hidden list: what the user never wants to see.
void show_hidden_options(AppState& state) {
  probe_push("hidden");
  ImGui::Indent();
  ImGui::AlignTextToFramePadding();
  const char* hide_word_label = tr(HIDE_WORD_LABEL);
  ImGui::TextUnformatted(hide_word_label);
  access_text(AccessRole::label, hide_word_label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::min(pt(COMBO_WIDTH), ImGui::GetContentRegionAvail().x));
  text_field("##hide_word", TR("ord …"), state.hidden.word_field);
  probe_item("hide_word");
  access_item(AccessRole::text_field, hide_word_label, 0, state.hidden.word_field);
  // Return ends editing with the key still down in this frame.
  if (ImGui::IsItemDeactivated() &&
      (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter))) {
    hide_headline_word(state, state.hidden.word_field);
    state.hidden.word_field.clear();
  }
  const std::string* employer =
      hidden_entries(TRC("hidden list", "Arbetsgivare"), state.hidden.list.employers);
  const std::string* word = hidden_entries(TR("Ord i rubriker"), state.hidden.list.words);
  // Removed once both parts are drawn: the lists were being walked.
  if (employer)
    show_employer_again(state, *employer);
  else if (word)
    show_word_again(state, *word);
  ImGui::Unindent();
  probe_pop();
}

/// One watched search: its name to edit, its counts, "Visa" and "Ta bort". Returns what was
/// pressed.
enum class WatchedAction { none, show, remove };

WatchedAction watched_row(AppState& state, std::size_t i, const SavedSearch& search,
                          const WatchCount& count) {
  const auto row = static_cast<std::int32_t>(i);
  // The field edits a copy that lives while it is active; the name changes when editing ends.
  std::string name = state.watched.name_row == row ? state.watched.name_edit : search.name;
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  text_field("##name", nullptr, name);
  probe_item("name");
  access_item(AccessRole::text_field, TR("Namn på bevakning"), 0, name);
  if (ImGui::IsItemActive()) {
    state.watched.name_row = row;
    state.watched.name_edit = name;
  } else if (state.watched.name_row == row) {
    state.watched.name_row = -1;
    state.watched.name_edit.clear();
    rename_watched_search(state, i, name);
  }

  std::string counts =
      fill(trn("{n} annons", "{n} annonser", static_cast<long long>(count.matching)),
           {{"n", std::to_string(count.matching)}});
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(counts.c_str());
  if (count.fresh > 0) {
    // Swedish says "nya" for one as well.
    const std::string fresh = fill(trn("{n} nya", "{n} nya", static_cast<long long>(count.fresh)),
                                   {{"n", std::to_string(count.fresh)}});
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, TITLE_BLUE);
    ImGui::TextUnformatted(fresh.c_str());
    ImGui::PopStyleColor();
    counts += ", " + fresh;
  }
  access_text(AccessRole::label, search.name + ": " + counts);
  probe_item("counts", counts);
  WatchedAction action = WatchedAction::none;
  ImGui::SameLine();
  if (ImGui::Button(TR("Visa"))) action = WatchedAction::show;
  tab_stop();
  probe_item("show");
  access_item(AccessRole::push_button, fill(TR("Visa: {name}"), {{"name", search.name}}));
  ImGui::SameLine();
  if (ImGui::Button(TR("Ta bort"))) action = WatchedAction::remove;
  tab_stop();
  probe_item("remove");
  access_item(AccessRole::push_button, fill(TR("Ta bort: {name}"), {{"name", search.name}}));
  return action;
}

/// The watched searches, each with its counts and buttons.
void show_watched(AppState& state, bool reveal) {
  probe_push("watched");
  ImGui::Indent();
  // Shared: a row's button may replace the list while it is walked.
  const std::shared_ptr<const SavedSearchList> list = state.watched.list;
  if (list->empty()) {
    wrapped_label(tr(NO_WATCHED_SEARCHES));
    probe_item("none");
  }
  std::size_t chosen = SIZE_MAX;
  WatchedAction action = WatchedAction::none;
  for (std::size_t i = 0; i < list->size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    probe_push(std::to_string(i));
    const WatchCount count =
        i < state.watched.counts.size() ? state.watched.counts[i] : WatchCount{};
    if (const WatchedAction a = watched_row(state, i, (*list)[i], count);
        a != WatchedAction::none) {
      chosen = i;
      action = a;
    }
    probe_pop();
    ImGui::PopID();
  }
  // A search just watched is the last row: brought into view when the panel scrolls.
  if (reveal) ImGui::SetScrollHereY(1.0f);
  if (action == WatchedAction::show) show_watched_search(state, (*list)[chosen]);
  if (action == WatchedAction::remove) {
    remove_watched_search(state, chosen);
    state.watched.name_row = -1;
  }
  ImGui::Unindent();
  probe_pop();
}

void show_city_options(AppState& state) {
  // The heading beside its drop-down, as the filters above the list have theirs: a line less.
  ImGui::PushFont(heading_font());
  ImGui::AlignTextToFramePadding();
  const char* city = TRC("city filter", "Ort");
  ImGui::TextUnformatted(city);
  ImGui::PopFont();
  access_text(AccessRole::heading, city);
  probe_item("city_heading");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::min(pt(COMBO_WIDTH), ImGui::GetContentRegionAvail().x));
  choice_combo("##city", city, TR("Alla orter"), state.ads.view.index.cities, state.filters.city);
  panel_separator();
  ImGui::Checkbox(TR("Visa bara favoriter"), &state.filters.favorites_only);
  tab_stop();
  access_item(AccessRole::check_box, TR("Visa bara favoriter"),
              state.filters.favorites_only ? ACCESS_CHECKED : 0);
  probe_item("favorites_only");
  const std::string new_only = new_only_caption(state);
  ImGui::Checkbox((new_only + "###new_only").c_str(), &state.filters.new_only);
  tab_stop();
  access_item(AccessRole::check_box, new_only, state.filters.new_only ? ACCESS_CHECKED : 0);
  probe_item("new_only", new_only);
  wrapped_label(tr(CITY_HINT));
  probe_item("city_hint");
  // Side by side, each opening below both: one line while closed.
  const bool hidden_open =
      section_heading(fill(TR("Dolda ({n})"), {{"n", std::to_string(state.hidden.list.size())}}),
                      "hidden", "hidden");
  ImGui::SameLine(0, pt(14));
  refresh_watch(state.watched, state.ads);
  const bool reveal = std::exchange(state.watched.reveal, false);
  if (reveal) ImGui::SetNextItemOpen(true);
  const bool watched_open = section_heading(watched_title(state), "watched", "watched");
  if (hidden_open) show_hidden_options(state);
  if (watched_open) show_watched(state, reveal);
  panel_separator();
  wrapped_label(tr(NOTIFY_HINT));
  probe_item("notify_hint");
}

}  // namespace

void show_side_panel(AppState& state) {
  refresh_hidden_ads(state.ads, state.hidden);
  refresh_marks(state.ads.view, state.ads.list, state.ads.marks.get(), state.ads.marks_version);
  show_picker(state);
  show_city_options(state);
}

}  // namespace kvarnlo
