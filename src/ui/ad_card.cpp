// One ad card: a rounded box with headline, place line, publication time and its buttons.
#include <imgui.h>

#include "app/ad_view.hpp"
#include "catalogue/text_keys.hpp"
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

/// The card's employer, place, date and terms as a screen reader says them, after the headline.
std::string card_details(const JobAd& ad, std::string_view published, std::string_view terms) {
  std::string text;
  for (const std::string_view part : {ad.employer(), ad.city()})
    if (!part.empty()) text.append(", ").append(part);
  if (!ad.municipality().empty())
    text.append(ad.city().empty() ? ", " : " / ").append(ad.municipality());
  text.append(", Publicerad: ").append(published);
  if (!terms.empty()) text.append(", ").append(terms);
  return text;
}

/// What a screen reader says for the card: "Ny", headline, employer, place, date and terms.
std::string card_name(const JobAd& ad, bool is_new, std::string_view details) {
  std::string name(is_new ? "Ny, " : "");
  return name.append(ad.headline()).append(details);
}

}  // namespace

void show_ad_card(const JobAd& ad, bool is_new, IdSet& favorites, bool& favorite_changed,
                  bool& opened, const AppEnv& env, std::string& employer_to_hide) {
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
    access_begin(AccessRole::list_item, card_name(ad, is_new, details), ImGui::GetID("##card"),
                 start, start);
  }

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(box_min.x + padding, box_min.y + padding));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * padding);

  ImGui::PushFont(headline_font());
  if (is_new) {
    // A small badge in the title's blue before the headline, on its first line.
    const ImVec2 size = ImGui::CalcTextSize("Ny");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float pad = pt(4);
    draw->AddRectFilled(ImVec2(at.x, at.y), ImVec2(at.x + size.x + 2 * pad, at.y + size.y),
                        TITLE_BLUE, pt(4));
    // Black on the blue reads clearly, more than white does.
    draw->AddText(ImVec2(at.x + pad, at.y), IM_COL32(0, 0, 0, 255), "Ny");
    ImGui::Dummy(ImVec2(size.x + 2 * pad, size.y));
    probe_item("new");
    ImGui::SameLine(0, pt(6));
  }
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));  // strong text
  label(ad.headline(), AccessRole::heading);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  label(place_line(ad));
  label("Publicerad: " + published);
  if (!terms.empty()) {
    label(terms);
    probe_item("terms");
  }

  if (ImGui::Button("\xC3\x96ppna annons \xE2\x86\x97")) {
    env.open_url(std::string(ad.url()));
    opened = true;
  }
  tab_stop();
  probe_item("open");
  if (building) {
    // The whole card with its first button, so that Tab reaches each card as one.
    const std::int32_t open =
        access_item(AccessRole::push_button, std::string("Öppna annons: ").append(ad.headline()));
    std::string whole(is_new ? "Ny, " : "");
    whole.append(ad.headline()).append(details);
    access_describe(open, whole);
  }
  ImGui::SameLine();
  const std::string id(ad.id());
  const bool favorite = favorites.contains(id);
  const char* caption =
      favorite ? "\xE2\x98\x85 Ta bort favorit###favorite" : "\xE2\x98\x86 Favorit###favorite";
  if (ImGui::Button(caption)) {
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
                std::string(favorite ? "Ta bort favorit: " : "Favorit: ").append(ad.headline()));
  // An employer whose name is only blanks or dots would hide every ad without one.
  if (!normalize_text(ad.employer()).empty()) {
    ImGui::SameLine();
    if (ImGui::Button("Dölj arbetsgivare")) employer_to_hide = ad.employer();
    tab_stop();
    probe_item("hide");
    if (building)
      access_item(AccessRole::push_button,
                  std::string("Dölj arbetsgivare: ").append(ad.employer()));
  }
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
