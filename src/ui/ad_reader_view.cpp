// The reading view: one ad in place of the list (or the log), its text laid out once per width
// and drawn only where it is in view; and the link-styled button that opens it from a card.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/ad_reader.hpp"
#include "app/applied_jobs.hpp"
#include "app/hidden_part.hpp"
#include "applications/application_store.hpp"
#include "applications/kept_ad_store.hpp"
#include "catalogue/text_keys.hpp"
#include "platform/documents.hpp"
#include "search/swedish_time.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"
#include "ui/ui_memory.hpp"
#include "watch/deadlines.hpp"

namespace kvarnlo {
namespace {

// lay_out measures this string for the hanging indent and draw_lines draws it, so the two must
// keep using the same one; show_how_to_apply puts it before its items as plain text.
constexpr const char* BULLET = "\xE2\x80\xA2";
/// Lines longer than this (in points) are hard to follow back to their start.
constexpr float READING_WIDTH = 760.0f;

// The static fallback lives until the program ends and is shared by every context that has no
// panel memory. Callers may keep the reference for the whole frame.
ReaderViewMemory& view_memory() {
  if (UiMemory* memory = ui_memory()) return memory->reader;
  static ReaderViewMemory without_window;  // a context without the panels' memory
  return without_window;
}

// Floored so that lines step by whole pixels: a font size of 20 gives 27, and 16 gives 21 (from
// 21.6).
float line_height(const ImFont* font) { return std::floor(font->FontSize * 1.35f); }

/// Calls `line(begin, end)` for each line of `text` wrapped at `width` with `font`: at each line
/// feed, and where a word no longer fits; blanks at a wrap are dropped.
template <class Line>
void wrap_lines(const ImFont* font, std::string_view text, float width, Line&& line) {
  // The pointers given to `line` point into `text`, so a caller can turn them into offsets.
  // "a\n\nb" gives three lines, the middle one empty; an empty text gives none.
  const char* s = text.data();
  const char* const end = s + text.size();
  while (s < end) {
    const char* feed = std::find(s, end, '\n');
    if (s == feed) line(s, s);
    while (s < feed) {
      const char* cut = font->CalcWordWrapPositionA(1.0f, s, feed, width);
      if (cut <= s) {  // a single character wider than the line: it goes on it anyway
        // At least one byte must be taken, or `s` would stand still and the loop never end. The
        // loop below then takes the UTF-8 continuation bytes that follow, so a two-byte "ö" is not
        // split.
        cut = s + 1;
        while (cut < feed && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80) ++cut;
      }
      // Called before the blanks are skipped, so they belong to neither line. Blanks that open a
      // paragraph are kept, as skipping happens only after a cut.
      line(s, cut);
      s = cut;
      while (s < feed && *s == ' ') ++s;
    }
    // A line feed at the very end of the text adds no empty line after it: `s` becomes `end` and
    // the loop stops.
    s = feed == end ? end : feed + 1;
  }
}

/// `label` with "###{id}" after it, so that the widget keeps its identity in every language.
std::string labelled(std::string_view label, const char* id) {
  // ImGui hashes the id from "###" on, so a caption that changes with a press, such as the
  // favourite's, is still the same widget with the same focus.
  return fill("{label}###{id}", {{"label", label}, {"id", id}});
}

/// "{text}: {title}", as a screen reader hears a control about the ad.
std::string about(const char* text, std::string_view title) {
  return fill(TR("{text}: {title}"), {{"text", text}, {"title", title}});
}

/// The ad's blocks, then "Krav" and "Meriterande" with their items, laid out for `width`. The
/// headings are the program's own, in the language of the moment.
void lay_out(ReaderViewMemory& m, const ReaderAd& ad, float width) {
  // From here until `m.blocks` is cleared its old pointers into `lists` dangle, so nothing may
  // read them in between.
  m.lists.clear();
  // The ad's own blocks hold one heading at most, ours (CONDITIONS_HEADING), kept in Swedish: its
  // translation goes in here, and the pointers are taken once `lists` has stopped growing.
  const auto heading_at =
      std::find_if(ad.blocks.begin(), ad.blocks.end(),
                   [](const AdTextBlock& b) { return b.kind == AdBlockKind::heading; });
  // Pushed before the lists are added, so that it is at the front, where the loop over the ad's
  // blocks looks for it.
  if (heading_at != ad.blocks.end())
    m.lists.push_back({AdBlockKind::heading, tr(heading_at->text.c_str())});
  // Without labels there is no heading either, and an empty label gets no line of its own.
  const auto add_list = [&m](const char* heading, const AdQualifications& q) {
    std::vector<std::string> labels = qualification_labels(q);
    if (labels.empty()) return;
    m.lists.push_back({AdBlockKind::heading, heading});
    for (std::string& label : labels)
      if (!label.empty()) m.lists.push_back({AdBlockKind::item, std::move(label)});
  };
  add_list(tr("Krav"), ad.ad.record.must_have);
  add_list(tr("Meriterande"), ad.ad.record.nice_to_have);
  // The translated heading is placed among the ad's own blocks, so the last loop must skip it.
  // With blocks paragraph, heading, paragraph and two requirements, `lists` holds the heading,
  // "Krav" and two items; `own` is 1, and the result is paragraph, heading, paragraph, "Krav",
  // item, item.
  const std::size_t own = heading_at != ad.blocks.end() ? 1 : 0;
  // These pointers go into both `ad.blocks` and `m.lists`. They hold as long as `m.ad` keeps the
  // ad alive and `lists` is left alone until the next layout.
  m.blocks.clear();
  for (const AdTextBlock& b : ad.blocks)
    m.blocks.push_back(b.kind == AdBlockKind::heading ? &m.lists.front() : &b);
  for (std::size_t i = own; i < m.lists.size(); ++i) m.blocks.push_back(&m.lists[i]);

  // The body font is whichever is current, so this must be called with the same font pushed as
  // when draw_lines runs; otherwise lines are wrapped for one font and drawn in another.
  const ImFont* body = ImGui::GetFont();
  const ImFont* heading = headline_font();
  const float indent = pt(8);
  // Wrapped lines of an item start under its text, not under the bullet. The 8 points are repeated
  // in draw_lines, which places the bullet there; change both together.
  const float hanging = indent + body->CalcTextSizeA(body->FontSize, FLT_MAX, 0, BULLET).x + pt(7);
  m.lines.clear();
  m.block_top.assign(m.blocks.size(), 0.0f);
  m.block_bottom.assign(m.blocks.size(), 0.0f);
  float y = 0;
  AdBlockKind before = AdBlockKind::paragraph;
  for (std::size_t i = 0; i < m.blocks.size(); ++i) {
    const AdTextBlock& block = *m.blocks[i];
    const bool is_item = block.kind == AdBlockKind::item;
    const ImFont* font = block.kind == AdBlockKind::heading ? heading : body;
    const float step = line_height(font);
    // The gap goes above a block, and the first has none. With a body step of 21 a paragraph gets
    // 9 pixels, an item right after another item gets 0, and a heading with a step of 27 gets 18.
    if (i > 0) {
      if (block.kind == AdBlockKind::heading)
        y += std::floor(step * 0.7f);
      else if (!is_item || before != AdBlockKind::item)
        y += std::floor(step * 0.45f);
    }
    // Taken after the gap, so the space between two blocks belongs to neither rectangle in
    // access_blocks.
    m.block_top[i] = y;
    const float x = is_item ? hanging : 0.0f;
    bool first = true;
    // The floor of four font sizes keeps a very narrow panel from giving a tiny or negative width:
    // at width 50, `x` 30 and font size 16, the text is wrapped at 64, not 20, and may run past
    // the edge.
    wrap_lines(font, block.text, std::max(width - x, font->FontSize * 4),
               [&](const char* b, const char* e) {
                 // Offsets into the block's text, which draw_lines adds to the same text's start.
                 // `first` gives the bullet to an item's first line alone.
                 m.lines.push_back({static_cast<std::uint32_t>(i),
                                    static_cast<std::uint32_t>(b - block.text.data()),
                                    static_cast<std::uint32_t>(e - block.text.data()), x, y,
                                    is_item && first});
                 first = false;
                 y += step;
               });
    m.block_bottom[i] = y;
    before = block.kind;
  }
  // show_ad_reader reserves this height, so that the scroll range covers lines that are not drawn.
  m.height = y;
}

/// Draws the laid-out lines that lie between `top` and `bottom` (from the text's top), with the
/// text's top left at `origin` on the screen.
void draw_lines(const ReaderViewMemory& m, ImVec2 origin, float top, float bottom) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImFont* body = ImGui::GetFont();
  ImFont* heading = headline_font();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 strong = IM_COL32(255, 255, 255, 255);
  // One reach for every line, whatever its font. As `y` rises through `m.lines`, the test below
  // then goes from true to false once, which partition_point needs; a body line just above the
  // view may be drawn too.
  const float reach = line_height(heading);
  auto line = std::partition_point(m.lines.begin(), m.lines.end(),
                                   [&](const ReaderLine& l) { return l.y + reach < top; });
  // Lines are in order of `y`, so the first one at or below `bottom` ends the drawing.
  for (; line != m.lines.end() && line->y < bottom; ++line) {
    const AdTextBlock& block = *m.blocks[line->block];
    const bool is_heading = block.kind == AdBlockKind::heading;
    ImFont* font = is_heading ? heading : body;
    const float y = origin.y + line->y;
    if (line->bullet)
      draw->AddText(body, body->FontSize, ImVec2(origin.x + pt(8), y), text, BULLET);
    const char* begin = block.text.data() + line->begin;
    draw->AddText(font, font->FontSize, ImVec2(origin.x + line->x, y), is_heading ? strong : text,
                  begin, block.text.data() + line->end);
  }
}

/// Each block as a text object a screen reader reads in order, where it is on the screen.
void access_blocks(const ReaderViewMemory& m, ImVec2 origin, float width, float top, float bottom) {
  if (!access_building()) return;
  // Blocks out of view are added too, marked as off screen, so the whole ad can be read without
  // scrolling. The id comes from the block's address, which stays the same until lay_out runs
  // again.
  for (std::size_t i = 0; i < m.blocks.size(); ++i) {
    const AdTextBlock& block = *m.blocks[i];
    // A block that merely touches an edge is out of view: with `top` at 200, one that ends at 200
    // is off screen and one that ends at 201 is not.
    const bool in_view = m.block_bottom[i] > top && m.block_top[i] < bottom;
    access_node(
        block.kind == AdBlockKind::heading ? AccessRole::heading : AccessRole::label, block.text,
        ImGui::GetID(static_cast<const void*>(&block)), ImVec2(origin.x, origin.y + m.block_top[i]),
        ImVec2(origin.x + width, origin.y + m.block_bottom[i]), in_view ? 0 : ACCESS_OFFSCREEN);
  }
}

void line_in(ImU32 colour, std::string_view text, AccessRole role = AccessRole::status) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  wrapped_label(text, role);
  ImGui::PopStyleColor();
}

// Call after the button and before any other item: access_item takes its id, rectangle and
// greyed-out state from the last ImGui item.
void button_probe(const char* probe, std::string_view name) {
  tab_stop();
  probe_item(probe);
  access_item(AccessRole::push_button, name);
}

/// "Favorit", "Jag har sökt" / "Sökt ✓", "Dölj arbetsgivare" and "Öppna annons ↗" for the open
/// ad, as its card has them.
void show_actions(AppState& state, const AdRecord* ad) {
  ReaderPart& reader = state.reader;
  const std::string id = reader.id;
  const std::string_view headline = open_ad_headline(reader);
  // Read before the button, so for the frame of a press the caption and the spoken name still tell
  // the old state; the next frame shows the new one.
  const bool favorite = state.settings.favorites.contains(id);
  const char* favorite_text = favorite ? TR("Ta bort favorit") : TR("Favorit");
  const std::string caption = labelled(
      std::string(favorite ? "\xE2\x98\x85 " : "\xE2\x98\x86 ").append(favorite_text), "favorite");
  if (ImGui::Button(caption.c_str())) {
    if (favorite)
      state.settings.favorites.erase(id);
    else
      state.settings.favorites.insert(id);
    // Comes after the set has changed, as it is given the id but not the new state.
    favorite_toggled(state, id);
  }
  button_probe("favorite", about(favorite_text, headline));
  ImGui::SameLine();
  const Application* applied = application_for(state.applied, id);
  // An ad already in the log keeps its button even when the log can't be edited, since pressing it
  // then shows the entry instead of adding one.
  ImGui::BeginDisabled(!applied && !applications_editable(state.applied));
  if (ImGui::Button(
          labelled(applied ? TR("Sökt \xE2\x9C\x93") : TR("Jag har sökt"), "applied").c_str())) {
    // The list's texts come first, then those of the fetched record; with neither, just the id is
    // filled in. The one-ad list provides the JobAd that applied_pressed takes, and must outlive
    // that call.
    JobAdTexts texts = reader.known;
    if (texts.id.empty() && ad) texts = job_ad_texts(*ad, {});
    texts.id = id;
    const AdList one{texts};
    applied_pressed(state, one[0]);
  }
  ImGui::EndDisabled();
  button_probe("applied",
               about(applied ? TR("Sökt, visa i loggen") : TR("Jag har sökt"), headline));
  // The fetched record wins over the list here, while the address below prefers the list's. A name
  // that normalizes to nothing gets no button, as on the card.
  const std::string employer = ad ? ad->employer : reader.known.employer;
  if (!normalize_text(employer).empty()) {
    ImGui::SameLine();
    if (ImGui::Button(TR("Dölj arbetsgivare"))) hide_employer_ads(state, employer);
    button_probe("hide", about(TR("Dölj arbetsgivare"), employer));
  }
  const std::string url = !reader.known.url.empty() ? reader.known.url
                          : ad                      ? ad->webpage_url
                                                    : std::string();
  if (!url.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(TR("\xC3\x96ppna annons \xE2\x86\x97"))) state.env.open_url(url);
    button_probe("open", about(TR("Öppna annons"), headline));
  }
}

/// Writes the kept copy as a text file into Documents and says where.
void save_as_file(ReaderViewMemory& m, const ReaderEntry& entry) {
  // Needs `entry.ad` to be set; show_state_lines offers the button only when there is an ad with a
  // saved date.
  const ReportFile file =
      kept_ad_text_file(KeptAd{entry.ad->ad, entry.kept, entry.gone}, entry.ad->blocks);
  // A missing folder is turned into a failed Result, so both kinds of failure end in the same
  // message line below.
  const auto folder = documents_folder();
  const auto written =
      folder ? write_numbered_file(*folder, file.name, file.contents)
             : Result<std::filesystem::path>(fail(TR("Ingen mapp att spara i hittades.")));
  m.line_is_problem = !written;
  m.line =
      written ? fill(TR("Sparad som {path}"), {{"path", path_text(*written)}}) : written.error();
}

/// What is known of the ad's state: its copy, its absence, a pause, a fetch under way or failed.
void show_state_lines(AppState& state, ReaderViewMemory& m, const ReaderEntry* entry) {
  const ReaderPart& reader = state.reader;
  const bool has_ad = entry && entry->ad;
  const bool asking = reader.asking.contains(reader.id);
  if (has_ad && !entry->kept.empty()) {
    ImGui::AlignTextToFramePadding();
    const std::string kept = fill(TR("Sparad {date}"), {{"date", entry->kept}});
    ImGui::TextUnformatted(kept.c_str());
    access_text(AccessRole::label, kept);
    probe_item("kept", kept);
    ImGui::SameLine();
    if (ImGui::Button(TR("Spara annonsen som fil"))) save_as_file(m, *entry);
    button_probe("save_file", TR("Spara annonsen som fil"));
  }
  // Drawn after the save button, so the outcome of a save shows in the same frame. It stays until
  // another message replaces it or another ad is opened.
  if (!m.line.empty()) {
    line_in(m.line_is_problem ? REFUSAL_TEXT : ImGui::GetColorU32(ImGuiCol_Text), m.line);
    probe_item("saved", m.line);
  }
  // A kept copy can be there without an answer from this fetch, so the text may be on screen while
  // a pause or an error is told as well.
  const bool answered = entry && entry->fetched;
  // The first match wins: an ad that is gone says so even during a pause or after an error. A
  // fetch under way is mentioned only when there is no text to show meanwhile.
  if (entry && entry->gone) {
    line_in(WARNING_TEXT, tr(has_ad && !entry->kept.empty() ? AD_GONE_KEPT_TEXT : AD_GONE_TEXT));
    probe_item("gone");
  } else if (!answered && !asking && is_paused(state.service.jobsearch, state.env.now())) {
    line_in(WARNING_TEXT, pause_status(state.service.jobsearch));
    probe_item("paused");
  } else if (asking && !has_ad) {
    wrapped_label(tr(AD_FETCHING_TEXT), AccessRole::status);
    probe_item("fetching");
  } else if (entry && !answered && !asking && !entry->error.empty()) {
    // Amber when there is still a copy to read, the refusal colour when there is nothing.
    line_in(has_ad ? WARNING_TEXT : REFUSAL_TEXT, entry->error);
    probe_item("error", entry->error);
    if (entry->last == AdFetchStatus::failed) {
      if (ImGui::Button(TR("Försök igen"))) retry_open_ad(state);
      button_probe("retry", TR("Försök igen"));
      if (!reader.known.url.empty()) {
        ImGui::SameLine();
        // show_actions may draw a button with the same caption in this window, so this one needs
        // an id of its own.
        if (ImGui::Button(labelled(TR("\xC3\x96ppna annons \xE2\x86\x97"), "open_failed").c_str()))
          state.env.open_url(reader.known.url);
        button_probe("open_failed", TR("Öppna annons"));
      }
    }
  }
  // Outside the chain above, so it is shown in addition to any of its lines.
  if (!reader.problem.empty()) {
    line_in(REFUSAL_TEXT, reader.problem);
    probe_item("problem", reader.problem);
  }
}

/// "Så söker du": the employer's page, the e-mail address to copy, the reference, the rest.
void show_how_to_apply(AppState& state, ReaderViewMemory& m, const AdRecord& ad) {
  const AdApplicationDetails& how = ad.application;
  // With all five fields empty not even the heading is drawn.
  if (how.url.empty() && how.email.empty() && how.reference.empty() && how.information.empty() &&
      how.other.empty())
    return;
  ImGui::Dummy(ImVec2(0, pt(6)));
  ImGui::PushFont(headline_font());
  wrapped_label(TR("Så söker du"), AccessRole::heading);
  ImGui::PopFont();
  if (!how.url.empty()) {
    // Only web addresses are handed to the browser; anything else is only shown.
    if (how.url.starts_with("https://") || how.url.starts_with("http://")) {
      if (ImGui::Button(TR("Ansök på arbetsgivarens webbplats \xE2\x86\x97")))
        state.env.open_url(how.url);
      button_probe("apply", TR("Ansök på arbetsgivarens webbplats"));
    } else {
      wrapped_label(fill(TR("Ansökningsadress: {url}"), {{"url", how.url}}));
    }
  }
  if (!how.email.empty()) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(how.email.data(), how.email.data() + how.email.size());
    access_text(AccessRole::label, how.email);
    probe_item("email", how.email);
    ImGui::SameLine();
    if (ImGui::Button(labelled(TR("Kopiera"), "copy_email").c_str())) {
      ImGui::SetClipboardText(how.email.c_str());
      // The message line was already drawn further up this frame, so this shows in the next one.
      // The flag must be reset, or the colour of an earlier failed save would remain.
      m.line = fill(TR("Kopierat: {email}"), {{"email", how.email}});
      m.line_is_problem = false;
    }
    button_probe("copy_email", TR("Kopiera e-postadressen"));
  }
  if (!how.reference.empty())
    wrapped_label(fill(TR("Referens: {reference}"), {{"reference", how.reference}}));
  // Split into blocks anew each frame and drawn as ordinary labels, outside the stored layout.
  for (const std::string* text : {&how.information, &how.other})
    for (const AdTextBlock& block : ad_text_blocks(*text))
      wrapped_label(block.kind == AdBlockKind::item ? std::string(BULLET) + " " + block.text
                                                    : block.text);
}

}  // namespace

// Text that acts as a button: it wraps at the current wrap position and takes the current font and
// text colour. Returns true in the frame it is pressed. The `id` is separate from the text, so two
// links in the same id scope need different ones.
bool link_button(const char* id, std::string_view text) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImVec2 pos = window->DC.CursorPos;
  // A negative wrap position means no wrapping. That becomes 0 here, as AddText wants it, but
  // CalcTextSize takes -1 and wrap_lines a huge width, so both are converted below.
  const float wrap = window->DC.TextWrapPos >= 0.0f
                         ? ImGui::CalcWrapWidthForPos(pos, window->DC.TextWrapPos)
                         : 0.0f;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const ImVec2 size = ImGui::CalcTextSize(begin, end, false, wrap > 0.0f ? wrap : -1.0f);
  const ImGuiID item = window->GetID(id);
  const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // Runs before the clipping test, so a link scrolled out of view still takes up its space and
  // what follows does not jump.
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(box, item)) return false;
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(box, item, &hovered, &held);
  ImGui::RenderNavHighlight(box, item);
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  window->DrawList->AddText(g.Font, g.FontSize, pos, colour, begin, end, wrap);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Underline each wrapped line under its own width.
    const float thickness = std::max(1.0f, std::round(pt(1)));
    // The bottom of the first line. AddText sets wrapped lines one font size apart, so the
    // underlines step by that and not by line_height: from 100 with size 16 and thickness 1 they
    // lie at 115 to 116, then 131 to 132.
    float y = pos.y + g.FontSize;
    wrap_lines(g.Font, text, wrap > 0.0f ? wrap : FLT_MAX, [&](const char* b, const char* e) {
      const float width = g.Font->CalcTextSizeA(g.FontSize, FLT_MAX, 0.0f, b, e).x;
      window->DrawList->AddRectFilled(ImVec2(pos.x, y - thickness), ImVec2(pos.x + width, y),
                                      colour);
      y += g.FontSize;
    });
  }
  return pressed;
}

void show_ad_reader(AppState& state) {
  ReaderPart& reader = state.reader;
  ReaderViewMemory& m = view_memory();
  // A message about a saved file or a copied address belongs to one ad and must not follow to the
  // next.
  if (m.line_for != reader.id) {
    m.line_for = reader.id;
    m.line.clear();
  }
  // Tested before anything is pushed or begun, so this return has nothing to close.
  if (escape_goes_back()) {
    close_ad(reader);
    return;
  }
  probe_push("reader");
  if (ImGui::Button(TR("\xE2\x86\x90 Tillbaka"))) close_ad(reader);
  button_probe("back", TR("Tillbaka"));
  // Tested after the button, since a press may just have closed the ad. The pop pairs with the
  // push above, as the one at the end is not reached.
  if (!reader.shown) {
    probe_pop();
    return;
  }

  // A scrollbar that is there from the start keeps the width the same when the content grows past
  // the view; otherwise the text would be laid out again for the narrower width.
  ImGui::BeginChild("##reader", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
  // One region, named by the ad's headline, holding everything a screen reader reads of it.
  access_begin_window(AccessRole::section, open_ad_headline(reader));
  const float width = std::min(ImGui::GetContentRegionAvail().x, pt(READING_WIDTH));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  // Both the entry and its ad may be missing, while fetching for instance. `shown` and `ad` are
  // null together, and the parts below then use what the list knew.
  const ReaderEntry* entry = reader_entry(reader, reader.id);
  const ReaderAd* shown = entry && entry->ad ? entry->ad.get() : nullptr;
  const AdRecord* ad = shown ? &shown->ad.record : nullptr;

  ImGui::PushFont(heading_font());
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  wrapped_label(open_ad_headline(reader), AccessRole::heading);
  probe_item("headline");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  show_actions(state, ad);
  ImGui::Dummy(ImVec2(0, pt(2)));

  const std::string employer = ad ? ad->employer : reader.known.employer;
  if (!employer.empty()) wrapped_label(employer);
  if (ad) {
    if (const std::string place = ad_place_text(*ad); !place.empty()) wrapped_label(place);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    if (const std::string terms = ad_terms_text(*ad); !terms.empty()) wrapped_label(terms);
    ImGui::PopStyleColor();
    if (!ad->publication_date.empty())
      wrapped_label(fill(TR("Publicerad {date}"), {{"date", date_part(ad->publication_date)}}));
    if (!ad->application_deadline.empty()) {
      const std::optional<int> left = days_left(swedish_date_of(ad->application_deadline),
                                                packed_date(swedish_today(state.env)));
      // Both ends count as near: 0 and DEADLINE_NEAR_DAYS. A passed day (negative) or a date that
      // gives no number of days has the ordinary colour.
      const bool near = left && *left >= 0 && *left <= DEADLINE_NEAR_DAYS;
      const std::string deadline = fill(TR("Sista ansökningsdag {date}"),
                                        {{"date", swedish_date_text(ad->application_deadline)}});
      if (near)
        line_in(WARNING_TEXT, deadline, AccessRole::label);
      else
        wrapped_label(deadline);
      probe_item("deadline", near ? "near" : "far");
    }
    if (const std::string salary = ad_salary_text(*ad); !salary.empty()) wrapped_label(salary);
  } else {
    // One or the other: the municipality stands in only when the city is empty.
    const std::string place =
        reader.known.city.empty() ? reader.known.municipality : reader.known.city;
    if (!place.empty()) wrapped_label(place);
    if (!reader.known_terms.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
      wrapped_label(reader.known_terms);
      ImGui::PopStyleColor();
    }
  }
  show_state_lines(state, m, entry);

  if (shown) {
    panel_separator();
    // Laid out again only for another ad, width, font or language.
    const float font_size = ImGui::GetFontSize();
    if (m.ad.get() != static_cast<const void*>(shown) || m.width != width ||
        m.font_size != font_size || m.version != language_generation()) {
      m.version = language_generation();
      // Shares ownership, since `m.blocks` points into this ad. It also makes the address test
      // above reliable: while the old ad is held, a new one can't get the same address.
      m.ad = std::shared_ptr<const void>(entry->ad);
      m.width = width;
      m.font_size = font_size;
      lay_out(m, *shown, width);
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // The visible range counted from the text's top, as `m.lines` is. With the text starting at
    // 300, a scroll of 500 and a window 600 high, it is 200 to 800; unscrolled it starts at -300.
    const float top = ImGui::GetScrollY() - ImGui::GetCursorPosY();
    const float bottom = top + ImGui::GetWindowHeight();
    draw_lines(m, origin, top, bottom);
    access_blocks(m, origin, width, top, bottom);
    if (UiProbe* probe = ui_probe()) {
      // The probe gets each wrapped line in view as a text of its own, not whole blocks.
      for (const ReaderLine& l : m.lines) {
        if (l.y + line_height(ImGui::GetFont()) < top || l.y > bottom) continue;
        const AdTextBlock& block = *m.blocks[l.block];
        probe->texts.emplace_back(block.text.substr(l.begin, l.end - l.begin));
      }
    }
    // draw_lines adds no ImGui items, so this takes the text's place; without it the child would
    // not scroll over the text and the next part would be drawn on top of it.
    ImGui::Dummy(ImVec2(width, m.height));
    show_how_to_apply(state, m, *ad);
  }
  ImGui::Dummy(ImVec2(0, pt(12)));
  ImGui::PopTextWrapPos();
  // Closed while the child is still the current window, in the reverse of the order they were
  // opened; the wrap position above also belongs to the child.
  access_end();
  ImGui::EndChild();
  probe_pop();
}

}  // namespace kvarnlo
