// The search row above the ad list: the free text, the label filters, "Publicerad", the
// button that watches the search, the list's order and the newcomer's boxes; and the drop-downs
// the side panel shares.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <span>
#include <string>

#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/filters.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

constexpr float SEARCH_FIELD_WIDTH = 350.0f;  // points
constexpr float SEARCH_FIELD_MIN_WIDTH = 160.0f;
constexpr float LIST_MIN_WIDTH = 220.0f;   // an open drop-down's list, at least
constexpr float COMBO_MAX_WIDTH = 260.0f;  // a longer choice is cut in the closed box only
constexpr float GROUP_GAP = 14.0f;         // between a drop-down and the next label

/// A label filter: its label, what its first entry says (both for the catalogue), and its id.
struct LabelFilter {
  const char* label;
  const char* all;
  const char* id;
};
constexpr LabelFilter FIELD_FILTER = {N_("Yrkesområde"), N_("Alla yrkesområden"),
                                      "##occupation_field"};
constexpr LabelFilter HOURS_FILTER = {N_("Omfattning"), N_("Alla"), "##working_hours"};
constexpr LabelFilter EMPLOYMENT_FILTER = {N_("Anställningsform"), N_("Alla"), "##employment"};
constexpr const char* PUBLISHED_LABEL = N_("Publicerad");
constexpr const char* WATCH_BUTTON = N_("Bevaka den här sökningen");

/// Places the row's items one after another, starting a new line when the next group would
/// reach past the panel's edge.
struct RowFlow {
  bool first = true;

  /// Puts the next group, `width` wide, beside the last one when it fits there.
  void next(float width) {
    if (first) {
      first = false;
      return;
    }
    const float gap = pt(GROUP_GAP);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + gap + width <= right) ImGui::SameLine(0, gap);
  }
};

/// The width a drop-down needs to show `text` whole.
float combo_width(float text_width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return text_width + style.FramePadding.x * 2 + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
}

/// The width of the widest text, `all` among them.
float widest_text(const char* all, const std::vector<std::string>& entries) {
  float widest = ImGui::CalcTextSize(all).x;
  for (const std::string& e : entries)
    widest = std::max(widest, ImGui::CalcTextSize(e.data(), e.data() + e.size()).x);
  return widest;
}

/// A closed drop-down as wide as its choice (within the limit): the row stays short while the
/// choices are "Alla", and a long choice is still shown whole.
float preview_width(const char* all, const std::string& chosen) {
  const float text = chosen.empty()
                         ? ImGui::CalcTextSize(all).x
                         : ImGui::CalcTextSize(chosen.data(), chosen.data() + chosen.size()).x;
  return std::min(combo_width(std::max(text, ImGui::CalcTextSize(all).x)), pt(COMBO_MAX_WIDTH));
}

/// The open list shows its longest entry whole, however narrow the closed box.
void widen_next_list(std::size_t entries, float widest) {
  const float height = (ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y) *
                           static_cast<float>(std::min<std::size_t>(entries, 8)) +
                       ImGui::GetStyle().WindowPadding.y * 2;
  const float width =
      std::max({ImGui::CalcItemWidth(), pt(LIST_MIN_WIDTH),
                widest + ImGui::GetStyle().WindowPadding.x * 2 + ImGui::GetStyle().ScrollbarSize});
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(FLT_MAX, height));
}

/// A label beside the drop-down that follows, which is `width` wide; both on a new line when they
/// do not fit beside what came before.
void filter_label(RowFlow& flow, const char* label, float width) {
  const float label_width = ImGui::CalcTextSize(label).x;
  flow.next(label_width + ImGui::GetStyle().ItemInnerSpacing.x + width);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  access_text(AccessRole::label, label);
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  ImGui::SetNextItemWidth(width);
}

void label_filter(RowFlow& flow, const LabelFilter& filter, const std::vector<std::string>& entries,
                  std::string& chosen) {
  const char* label = tr(filter.label);
  const char* all = tr(filter.all);
  filter_label(flow, label, preview_width(all, chosen));
  choice_combo(filter.id, label, all, entries, chosen);
}

/// A labelled drop-down of fixed choices (message ids, shown translated), as wide as its longest;
/// `name` is what a screen reader calls it. Returns the choice made this frame, or -1.
int fixed_choice(RowFlow& flow, const char* label, const char* name, const char* id,
                 std::span<const char* const> choices, int chosen) {
  float widest = 0.0f;
  for (const char* text : choices) widest = std::max(widest, ImGui::CalcTextSize(tr(text)).x);
  filter_label(flow, label, combo_width(widest));
  widen_next_list(choices.size(), widest);
  const char* preview = tr(choices[static_cast<std::size_t>(chosen)]);
  const bool open = ImGui::BeginCombo(id, preview);
  tab_stop();
  probe_item(id + 2);
  access_begin_item(AccessRole::combo_box, name, ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0),
                    preview);
  int choice = -1;
  if (open) {
    probe_push(id + 2);
    access_begin_window(AccessRole::list, name);
    for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
      const char* id_text = choices[static_cast<std::size_t>(i)];
      const char* text = tr(id_text);
      if (ImGui::Selectable(text, chosen == i)) choice = i;
      probe_item(id_text);  // the same path in every language
      access_item(AccessRole::list_item, text, chosen == i ? ACCESS_SELECTED : 0);
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
  return choice;
}

/// "Publicerad": a fixed choice of how recently.
void published_filter(RowFlow& flow, AppState& state) {
  const char* label = tr(PUBLISHED_LABEL);
  const int choice = fixed_choice(flow, label, label, "##published", PUBLISHED_LABELS,
                                  static_cast<int>(state.filters.published));
  if (choice >= 0) state.filters.published = static_cast<Published>(choice);
}

/// The newcomer's boxes, each a group of its own for the row to wrap; a change is kept in the
/// preferences at once.
void newcomer_boxes(RowFlow& flow, AppState& state) {
  constexpr const char* IDS[] = {"no_experience", "no_driving_licence", "in_english"};
  NewcomerFilters chosen = state.preferences.record.newcomer;
  for (std::size_t i = 0; i < std::size(NEWCOMER_MEMBERS); ++i) {
    const char* label = tr(NEWCOMER_LABELS[i]);
    flow.next(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
              ImGui::CalcTextSize(label).x);
    bool& ticked = chosen.*NEWCOMER_MEMBERS[i];
    // The same id in every language, so focus stays on the box across a switch.
    const std::string caption = std::string(label) + "###" + IDS[i];
    ImGui::Checkbox(caption.c_str(), &ticked);
    tab_stop();
    probe_item(IDS[i]);
    access_item(AccessRole::check_box, label, ticked ? ACCESS_CHECKED : 0);
  }
  choose_newcomer_filters(state.preferences, state.env, chosen);
}

/// "Sortera:": the list's order, a preference saved at each change.
void sort_choice(RowFlow& flow, AppState& state) {
  const int choice =
      fixed_choice(flow, TR("Sortera:"), TR("Sortera"), "##sort_order", SORT_ORDER_LABELS,
                   static_cast<int>(state.preferences.record.sort_order));
  if (choice >= 0) choose_sort_order(state, static_cast<SortOrder>(choice));
}

/// Watches the search in force and tells the user how it went in the status line, which screen
/// readers announce.
void watch_button(RowFlow& flow, AppState& state) {
  const char* caption = tr(WATCH_BUTTON);
  flow.next(ImGui::CalcTextSize(caption).x + ImGui::GetStyle().FramePadding.x * 2);
  const bool pressed = ImGui::Button(caption);
  tab_stop();
  probe_item("watch");
  access_item(AccessRole::push_button, caption);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", TR("Sparar fritext, ort, yrkesområde, omfattning och anställningsform. "
                               "Med \"Kontrollera nya jobb\" på får du notiser om nya annonser som "
                               "matchar."));
  if (!pressed) return;
  switch (watch_current_search(state)) {
    case WatchOutcome::added:
      // Made again if the language changes while it shows.
      make_status(state.status, [name = state.watched.list->back().name] {
        return fill(TR("Bevakningen \"{name}\" är sparad."), {{"name", name}});
      });
      state.watched.reveal = true;
      break;
    case WatchOutcome::already_watched:
      make_status(state.status, [] { return std::string(TR("Den här sökningen bevakas redan.")); });
      state.watched.reveal = true;
      break;
    case WatchOutcome::full:
      make_status(state.status, [] {
        return fill(TR("Du har redan {n} bevakningar. Ta bort en för att spara en ny."),
                    {{"n", std::to_string(SAVED_SEARCH_LIMIT)}});
      });
      break;
  }
}

}  // namespace

void choice_combo(const char* id, const char* name, const char* all,
                  const std::vector<std::string>& entries, std::string& chosen) {
  widen_next_list(entries.size() + 1, widest_text(all, entries));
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

void show_search_row(AppState& state) {
  RowFlow flow;
  const float field_width = std::clamp(ImGui::GetContentRegionAvail().x - pt(40),
                                       pt(SEARCH_FIELD_MIN_WIDTH), pt(SEARCH_FIELD_WIDTH));
  flow.next(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(TR("Sök:"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(field_width);
  text_field("##search", TR("Yrke, arbetsgivare, ort ..."), state.filters.search_text);
  probe_item("search");
  access_item(AccessRole::text_field, TR("Sök"), 0, state.filters.search_text);

  const AdIndex& index = state.ads.view.index;
  label_filter(flow, FIELD_FILTER, index.occupation_fields.entries, state.filters.occupation_field);
  label_filter(flow, HOURS_FILTER, index.working_hours_types.entries, state.filters.working_hours);
  label_filter(flow, EMPLOYMENT_FILTER, index.employment_types.entries, state.filters.employment);
  published_filter(flow, state);
  watch_button(flow, state);
  sort_choice(flow, state);
  // Last, so the row's other items keep their places; they wrap to a line of their own when the
  // panel is narrow.
  newcomer_boxes(flow, state);
}

}  // namespace kvarnlo
