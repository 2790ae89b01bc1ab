// Central panel: search row, count line and the scrolling list of cards, drawing only what is in
// view.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/ad_reader.hpp"
#include "app/applied_jobs.hpp"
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

/// Card heights follow the list width; a new width means every card is measured again as it
/// comes into view, and unmeasured cards count with the average measured height.
void prepare_heights(AdListView& view, float width) {
  if (view.width == width) return;
  view.width = width;
  std::fill(view.heights.begin(), view.heights.end(), -1.0f);
}

float height_of(const AdListView& view, std::uint32_t ad) {
  const float h = view.heights[ad];
  return h >= 0.0f ? h : view.estimated_height;
}

void show_cards(AppState& state, std::string& favorite_changed, std::string& employer_to_hide,
                std::uint32_t& applied_ad, std::uint32_t& read_ad, std::string_view count) {
  // Today in Sweden, once a frame, for the cards' last days.
  const std::uint32_t today = swedish_date(state.env.wall_clock ? state.env.wall_clock()
                                                                : std::chrono::system_clock::now());
  AdListView& view = state.ads.view;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float avail_height = ImGui::GetContentRegionAvail().y;
  const float width = ImGui::GetContentRegionAvail().x - style.ScrollbarSize;
  prepare_heights(view, width);
  if (view.estimated_height <= 0.0f)
    view.estimated_height =
        ImGui::GetTextLineHeightWithSpacing() * 3 + ImGui::GetFrameHeightWithSpacing() + pt(34);

  view.tops.resize(view.shown.size());
  float total = 0.0f;
  std::size_t anchor_at = SIZE_MAX;
  for (std::size_t i = 0; i < view.shown.size(); ++i) {
    view.tops[i] = total;
    if (view.shown[i] == view.anchor) anchor_at = i;
    total += height_of(view, view.shown[i]);
  }
  if (view.shown.empty()) return;

  // Keep the card that was at the top of the view where it was, when measuring moved it.
  const ImGuiID child_id = ImGui::GetID("##cards");
  char child_name[256];
  ImFormatString(child_name, sizeof child_name, "%s/%s_%08X", ImGui::GetCurrentWindow()->Name,
                 "##cards", child_id);
  if (view.to_top) {
    // A new order shows from its first card.
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
    view.to_top = false;
  } else if (ImGuiWindow* child = ImGui::FindWindowByName(child_name);
             child && anchor_at != SIZE_MAX) {
    const float shift = view.tops[anchor_at] - view.anchor_top;
    if (std::fabs(shift) > 0.5f) {
      const float base = child->ScrollTarget.y < FLT_MAX ? child->ScrollTarget.y : child->Scroll.y;
      ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, base + shift)));
    }
  }

  const float height = std::min(avail_height, total);
  ImGui::BeginChildEx("##cards", child_id, ImVec2(0, std::max(1.0f, height)), false, 0);
  probe_push("cards");
  // Only the cards in view: there may be tens of thousands; the name carries the total.
  access_begin_window(AccessRole::list, count);
  const float scroll = ImGui::GetScrollY();
  const float view_height = ImGui::GetWindowHeight();
  const float origin_y = ImGui::GetCursorPosY();
  auto first = std::upper_bound(view.tops.begin(), view.tops.end(), scroll - origin_y);
  std::size_t i =
      first == view.tops.begin() ? 0 : static_cast<std::size_t>(first - view.tops.begin()) - 1;
  view.anchor = view.shown[i];
  view.anchor_top = view.tops[i];
  for (; i < view.shown.size() && origin_y + view.tops[i] < scroll + view_height; ++i) {
    const std::uint32_t index = view.shown[i];
    const JobAd& ad = state.ads.list[index];
    ImGui::SetCursorPosY(origin_y + view.tops[i]);
    const float before = ImGui::GetCursorPosY();
    const std::string_view id = ad.id();
    ImGui::PushID(id.data(), id.data() + id.size());
    probe_push(id);
    bool opened = false;
    bool applied_pressed = false;
    bool favorite = false;
    bool read = false;
    const CardApplied applied{application_for(state.applied, id),
                              applications_editable(state.applied)};
    show_ad_card(ad, view.marked[index] != 0, state.settings.favorites, favorite, opened, state.env,
                 employer_to_hide, applied, applied_pressed, deadline_badge(ad.deadline(), today),
                 &read);
    if (favorite) favorite_changed = id;
    if (applied_pressed) applied_ad = index;
    if (read) read_ad = index;
    if (state.reader.refocus == id) {  // back from reading it: its headline has the focus
      focus_item(ImGui::GetID("##read"));
      state.reader.refocus.clear();
    }
    if (opened) clear_new_mark(state.ads, index);
    probe_pop();
    ImGui::PopID();
    if (UiProbe* probe = ui_probe()) probe->drawn_cards.emplace_back(id);
    const float measured = ImGui::GetCursorPosY() - before;
    if (view.heights[index] != measured) {
      view.heights[index] = measured;
      // Follow the real heights so unmeasured cards are guessed well.
      view.estimated_height = view.estimated_height * 0.9f + measured * 0.1f;
    }
  }
  // The content is as tall as every card together, drawn or not.
  ImGui::SetCursorPosY(origin_y + total);
  ImGui::Dummy(ImVec2(0, 0));
  access_end();
  probe_pop();
  ImGui::EndChild();
}

/// "Påminn om favoriternas sista ansökningsdag" on the count's row, beside its button when it fits:
/// the reminder is about the favourites of this list, and the side panel has no room left.
void deadline_reminder_box(AppState& state) {
  const char* label = TR("Påminn om favoriternas sista ansökningsdag");
  const float width =
      ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + pt(14) + width <= right) ImGui::SameLine(0, pt(14));
  bool remind = state.preferences.record.deadline_reminder;
  if (ImGui::Checkbox(label, &remind)) set_deadline_reminder(state.preferences, state.env, remind);
  tab_stop();
  probe_item("deadline_remind");
  const char* hint =
      TR("En skrivbordsnotis från klockan 9, högst en gång om dagen, när en favorit du inte har "
         "sökt har sista ansökningsdag i dag eller i morgon.");
  access_describe(access_item(AccessRole::check_box, label, remind ? ACCESS_CHECKED : 0), hint);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint);
}

}  // namespace

void show_ad_list(AppState& state) {
  refresh_hidden_ads(state.ads, state.hidden);

  show_search_row(state);
  panel_separator();

  refresh_marks(state.ads.view, state.ads.list, state.ads.marks.get(), state.ads.marks_version);
  std::string query, since;
  filter_ads(
      state.ads.view, state.ads.list,
      current_filter(state.filters, state.env, query, since, state.preferences.record.newcomer),
      state.settings.favorites, state.preferences.record.sort_order);
  const std::string count = fill(TR("Visar {n} av {m} hämtade annonser"),
                                 {{"n", std::to_string(state.ads.view.shown.size())},
                                  {"m", std::to_string(state.ads.list.size())}});
  ImGui::AlignTextToFramePadding();
  wrapped_label(count);
  probe_item("count");
  // Beside the count when it fits: the marks are about the list below.
  const char* mark_seen = TR("Markera alla som sedda");
  const float button = ImGui::CalcTextSize(mark_seen).x + ImGui::GetStyle().FramePadding.x * 2;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + pt(14) + button <= right) ImGui::SameLine(0, pt(14));
  ImGui::BeginDisabled(state.ads.view.marked_count == 0);
  if (ImGui::Button(mark_seen)) clear_new_marks(state.ads, state.env);
  tab_stop();
  access_item(AccessRole::push_button, mark_seen);
  probe_item("mark_seen");
  ImGui::EndDisabled();
  deadline_reminder_box(state);

  std::string favorite_changed;
  std::string employer_to_hide;
  std::uint32_t applied_ad = UINT32_MAX;
  std::uint32_t read_ad = UINT32_MAX;
  show_cards(state, favorite_changed, employer_to_hide, applied_ad, read_ad, count);
  if (!favorite_changed.empty()) favorite_toggled(state, favorite_changed);
  if (applied_ad != UINT32_MAX) applied_pressed(state, state.ads.list[applied_ad]);
  if (read_ad != UINT32_MAX) {
    const JobAd& ad = state.ads.list[read_ad];
    clear_new_mark(state.ads, read_ad);
    open_ad(state, ad.id(), texts_of(ad), terms_line(ad), {false, std::string(ad.id())});
  }
  // After the list: its cards went by this frame's shown list. The card is gone from the next.
  if (!employer_to_hide.empty()) hide_employer_ads(state, employer_to_hide);
}

}  // namespace kvarnlo
