// One ad card: a rounded box with headline, place line, publication time and its buttons.
#include <imgui.h>

#include "app/ad_view.hpp"
#include "catalogue/text_keys.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"

namespace kvarnlo {
namespace {

// Points.
constexpr float CARD_PADDING = 12.0f;
constexpr float CARD_MARGIN = 5.0f;
constexpr float CARD_ROUNDING = 7.0f;

void label(std::string_view text, AccessRole role = AccessRole::label) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  access_text(role, text);
}

/// "Publicerad: {date}".
std::string published_text(std::string_view published) {
  return fill(TR("Publicerad: {date}"), {{"date", published}});
}

/// The card's employer, place, date and terms as a screen reader says them, after the headline.
std::string card_details(const JobAd& ad, std::string_view published, std::string_view terms) {
  std::string text;
  for (const std::string_view part : {ad.employer(), ad.city()})
    if (!part.empty()) text.append(", ").append(part);
  if (!ad.municipality().empty())
    text.append(ad.city().empty() ? ", " : " / ").append(ad.municipality());
  text.append(", ").append(published_text(published));
  if (!terms.empty()) text.append(", ").append(terms);
  return text;
}

/// "Sökt {date}" for an ad applied for, else nothing.
std::string applied_badge_text(const Application* applied) {
  return applied ? fill(TR("Sökt {date}"), {{"date", applied->applied}}) : std::string();
}

/// What a screen reader says for the card: "Ny", "Sökt {date}", a near last day, headline,
/// employer, place, date and terms, and a passed last day, in the order they are drawn.
std::string card_name(const JobAd& ad, bool is_new, const Application* applied,
                      const DeadlineBadge& deadline, std::string_view details) {
  std::string name;
  if (is_new) name.append(TR("Ny")).append(", ");
  if (applied) name.append(applied_badge_text(applied)).append(", ");
  if (deadline.tone == DeadlineTone::near) name.append(deadline.text).append(", ");
  name.append(ad.headline()).append(details);
  if (deadline.tone == DeadlineTone::passed) name.append(", ").append(deadline.text);
  return name;
}

/// A small filled badge on the headline's line, black text on `colour`.
void badge(ImDrawList* draw, const char* text, ImU32 colour, const char* probe) {
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float pad = pt(4);
  draw->AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + size.x + 2 * pad, at.y + size.y), colour,
                      pt(4));
  // Black on the colour reads clearly, more than white does.
  draw->AddText(ImVec2(at.x + pad, at.y), IM_COL32(0, 0, 0, 255), text);
  ImGui::Dummy(ImVec2(size.x + 2 * pad, size.y));
  probe_item(probe, text);
  ImGui::SameLine(0, pt(6));
}

}  // namespace

void show_ad_card(const JobAd& ad, bool is_new, IdSet& favorites, bool& favorite_changed,
                  bool& opened, const AppEnv& env, std::string& employer_to_hide,
                  const CardApplied& applied, bool& applied_pressed, const DeadlineBadge& deadline,
                  bool* read) {
  const float padding = pt(CARD_PADDING);
  const float margin = pt(CARD_MARGIN);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 box_min(start.x, start.y + margin);

  // Content on the upper channel, the box behind it once its height is known.
  const std::string published = publication_text(ad.publication_date());
  const std::string terms = terms_line(ad);
  const bool building = access_building();
  std::string details;
  if (building) {
    details = card_details(ad, published, terms);
    access_begin(AccessRole::list_item, card_name(ad, is_new, applied.entry, deadline, details),
                 ImGui::GetID("##card"), start, start);
  }

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + padding, box_min.y + padding));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * padding);

  ImGui::PushFont(headline_font());
  // Small badges before the headline, on its first line: new in the title's blue, applied for
  // in green.
  if (is_new) badge(draw, TR("Ny"), TITLE_BLUE, "new");
  if (applied.entry)
    badge(draw, applied_badge_text(applied.entry).c_str(), APPLIED_GREEN, "applied");
  // A last day near, in the amber of warnings.
  if (deadline.tone == DeadlineTone::near)
    badge(draw, std::string(deadline.text).c_str(), WARNING_TEXT, "deadline");
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));  // strong text
  // The headline opens the ad in the reading view, by the mouse or Return.
  if (link_button("##read", ad.headline()) && read) *read = true;
  tab_stop();
  probe_item("read");
  if (building)
    access_describe(access_item(AccessRole::push_button, ad.headline()),
                    card_name(ad, is_new, applied.entry, deadline, details));
  ImGui::PopStyleColor();
  ImGui::PopFont();
  label(place_line(ad));
  label(published_text(published));
  if (!terms.empty()) {
    label(terms);
    probe_item("terms");
  }
  if (deadline.tone == DeadlineTone::passed) {
    ImGui::PushStyleColor(ImGuiCol_Text, PASSED_GREY);
    label(deadline.text);
    ImGui::PopStyleColor();
    probe_item("deadline_passed", deadline.text);
  }

  if (ImGui::Button(TR("Öppna annons ↗"))) {
    env.open_url(std::string(ad.url()));
    opened = true;
  }
  tab_stop();
  probe_item("open");
  if (building) {
    // The whole card with its first button, so that Tab reaches each card as one.
    const std::int32_t open = access_item(
        AccessRole::push_button, fill(TR("Öppna annons: {name}"), {{"name", ad.headline()}}));
    access_describe(open, card_name(ad, is_new, applied.entry, deadline, details));
  }
  ImGui::SameLine();
  const std::string id(ad.id());
  const bool favorite = favorites.contains(id);
  // The same id in every language and either state.
  const std::string caption =
      std::string(favorite ? TR("★ Ta bort favorit") : TR("☆ Favorit")) + "###favorite";
  if (ImGui::Button(caption.c_str())) {
    if (favorite)
      favorites.erase(id);
    else
      favorites.insert(id);
    favorite_changed = true;
  }
  tab_stop();
  probe_item("favorite", caption);
  if (building)
    access_item(AccessRole::push_button,
                fill(favorite ? TR("Ta bort favorit: {name}") : TR("Favorit: {name}"),
                     {{"name", ad.headline()}}));
  // An employer whose name is only blanks or dots would hide every ad without one.
  if (!normalize_text(ad.employer()).empty()) {
    ImGui::SameLine();
    if (ImGui::Button(TR("Dölj arbetsgivare"))) employer_to_hide = ad.employer();
    tab_stop();
    probe_item("hide");
    if (building)
      access_item(AccessRole::push_button,
                  fill(TR("Dölj arbetsgivare: {name}"), {{"name", ad.employer()}}));
  }
  ImGui::SameLine();
  // Pressed again it shows the entry in the log: an ad is never recorded twice.
  ImGui::BeginDisabled(!applied.entry && !applied.can_mark);
  const std::string applied_caption =
      std::string(applied.entry ? TR("Sökt ✓") : TR("Jag har sökt")) + "###applied";
  if (ImGui::Button(applied_caption.c_str())) applied_pressed = true;
  ImGui::EndDisabled();
  tab_stop();
  probe_item("applied_button", applied_caption);
  if (building)
    access_item(AccessRole::push_button,
                fill(applied.entry ? TR("Sökt, visa i loggen: {name}") : TR("Jag har sökt: {name}"),
                     {{"name", ad.headline()}}));
  // The margin below counts from the buttons, not from the spacing ImGui leaves after them.
  const float content_bottom = ImGui::GetItemRectMax().y;

  ImGui::PopTextWrapPos();
  // Span the full width whatever the texts' lengths.
  ImGui::Dummy(ImVec2(width - 2 * padding, 0.0f));
  ImGui::EndGroup();
  const ImVec2 content_min = ImGui::GetItemRectMin();
  const float box_bottom = content_bottom + padding;
  probe_rect("content",
             ImVec4(content_min.x, content_min.y, ImGui::GetItemRectMax().x, content_bottom));
  probe_rect("box", ImVec4(box_min.x, box_min.y, box_min.x + width, box_bottom));

  access_end(box_min, ImVec2(box_min.x + width, box_bottom));

  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(box_min, ImVec2(box_min.x + width, box_bottom), IM_COL32(23, 23, 23, 255),
                      pt(CARD_ROUNDING));
  draw->ChannelsMerge();

  // The list places every card itself, so no item is added after the margin.
  ImGui::SetCursorScreenPos(ImVec2(start.x, box_bottom + margin));
}

}  // namespace kvarnlo
