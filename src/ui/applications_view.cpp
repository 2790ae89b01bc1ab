// The jobs applied for, in place of the ad list: the activity report of a month above, the log
// grouped by month below, every row editable, drawing only the rows in view.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ad_reader.hpp"
#include "app/applied_jobs.hpp"
#include "platform/documents.hpp"
#include "texts/translate.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"
#include "ui/panels.hpp"
#include "ui/probe.hpp"
#include "ui/theme.hpp"
#include "ui/ui_memory.hpp"

namespace kvarnlo {
namespace {

// Draws the log of jobs applied for and the report of one month, and passes edits on to the
// functions that change the log. Each frame show_applications brings the cached rows up to date,
// draws the report and the add form, and then draws the rows in view through show_entry, stopping
// as soon as one reports a removal. What must last between frames, such as half-typed text, the
// armed remove button and refusals, lives in ApplicationsViewMemory. Rows, edits and refusals
// refer to an entry by its position in the log, so a change of the log can make them out of date.
ApplicationsViewMemory& view_memory() {
  if (UiMemory* memory = ui_memory()) return memory->applications;
  static ApplicationsViewMemory without_window;  // a context without the panels' memory
  return without_window;
}

// Tells apart the two text fields of an entry, which share a single edit buffer in the view
// memory.
enum EditField { DATE = 1, NOTE = 2 };

/// `label` with "###{id}" after it, so that the widget keeps its identity in every language.
std::string labelled(const char* label, const char* id) {
  // ImGui takes the identity from "###" onwards and shows only what stands before it. "Ta
  // bort###remove" and "Ta bort? Tryck igen###remove" are therefore the same button, although the
  // caption changes between two presses.
  return fill("{label}###{id}", {{"label", label}, {"id", id}});
}

/// "{text}: {title}", as a screen reader hears a row's control.
std::string about(const char* text, std::string_view title) {
  return fill(TR("{text}: {title}"), {{"text", text}, {"title", title}});
}

/// Opens the entry's ad in the reading view, Escape coming back to the log.
void open_logged_ad(AppState& state, const Application& entry) {
  // Fills in what the log itself knows about the ad, with the entry's place as the city. These
  // texts and the terms line are handed to open_ad along with the id.
  JobAdTexts known;
  known.id = entry.ad_id;
  known.headline = entry.headline;
  known.employer = entry.employer;
  known.city = entry.place;
  known.url = entry.url;
  // The terms line is the occupation, then the deadline if there is one. The bullet goes between
  // them only when there is an occupation to separate from.
  std::string terms = entry.occupation;
  if (!entry.deadline.empty())
    terms.append(terms.empty() ? "" : "  \xE2\x80\xA2  ")
        .append(fill(TR("Sista ansökningsdag {date}"), {{"date", entry.deadline}}));
  open_ad(state, entry.ad_id, std::move(known), std::move(terms), {true, {}});
}

void rebuild_rows(ApplicationsViewMemory& m, const AppState& state) {
  // The month headings are in the language of the moment: its change counts as one of the log.
  const std::uint64_t version =
      state.applied.version ^ (std::uint64_t{language_generation()} << 40);
  // The language generation is shifted above the low 40 bits, so a change of either number changes
  // the result while the log's version stays below 2^40. Version 7 in generation 1 gives 2^40 + 7,
  // in generation 2 it gives 2^41 + 7.
  if (m.version == version) return;
  m.version = version;
  m.rows.clear();
  for (const MonthGroup& group : group_by_month(state.applied.log)) {
    // A place of -1 marks a month heading. show_applications tells the two kinds of row apart by
    // the sign, so entry rows must have a place of zero or more.
    m.rows.push_back(
        {-1, month_title(group.month) + " (" + std::to_string(group.places.size()) + ")"});
    for (const std::uint32_t place : group.places)
      m.rows.push_back({static_cast<std::int32_t>(place), {}});
  }
  // Places may have moved: whatever pointed at one lets go.
  m.remove_armed = -1;
}

/// A field that edits a text of the entry at `place`: what is typed is kept here while the field
/// is active and handed over when it loses focus (or Return is pressed). True on that frame, with
/// the typed text in `typed`.
bool edit_field(ApplicationsViewMemory& m, const char* id, std::int64_t place, int field,
                const std::string& value, const char* hint, std::string& typed) {
  // Decided before the widget is drawn. On the frame where the field becomes active this is still
  // false and the stored value is shown from scratch; from the next frame on the field works on
  // m.edit_text.
  const bool mine = m.edit_place == place && m.edit_field == field;
  // An idle field gets a throwaway copy, because InputText wants a string it may write to and the
  // log's own value must not be touched.
  std::string scratch = value;
  std::string& text = mine ? m.edit_text : scratch;
  ImGui::InputTextWithHint(id, hint, &text);
  tab_stop(true);
  if (ImGui::IsItemActivated()) {
    m.edit_place = place;
    m.edit_field = field;
    // Starts the shared buffer from the stored value, replacing whatever was typed in the field
    // edited before.
    m.edit_text = value;
  }
  if (!ImGui::IsItemDeactivated() || !mine) return false;
  typed = m.edit_text;
  m.edit_place = -1;
  // Leaving a field without a change counts as no edit, so the caller does not write the log for
  // it.
  return typed != value;
}

void refusal(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, REFUSAL_TEXT);
  // Drawn unformatted, so that a percent sign in the message is shown as it is and not read as a
  // format.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  access_text(AccessRole::status, text);
}

void show_status_combo(AppState& state, std::size_t place, const Application& entry) {
  const char* preview = application_status_text(entry.status);
  ImGui::SetNextItemWidth(pt(110));
  const bool open = ImGui::BeginCombo("##status", preview);
  tab_stop();
  probe_item("status", preview);
  // This item stays open while the list is drawn, so the choices are nested under the combo box.
  // The last access_end closes it whether the list is open or not, whereas the inner access_end
  // and EndCombo belong to the open case.
  access_begin_item(AccessRole::combo_box, about(TR("Status"), entry.headline),
                    ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0), preview);
  if (open) {
    probe_push("status");
    access_begin_window(AccessRole::list, TR("Status"));
    for (std::size_t i = 0; i < APPLICATION_STATUS_TEXTS.size(); ++i) {
      // The status is used as an index into APPLICATION_STATUS_TEXTS and the index is cast back to
      // a status, so the enum and that table must keep the same order.
      const bool chosen = static_cast<std::size_t>(entry.status) == i;
      const auto status = static_cast<ApplicationStatus>(i);
      const char* text = application_status_text(status);
      if (ImGui::Selectable(text, chosen))
        set_application_status(state.applied, state.env, place, status);
      probe_item(APPLICATION_STATUS_TEXTS[i]);  // the probe's name stays the same in any language
      access_item(AccessRole::list_item, text, chosen ? ACCESS_SELECTED : 0);
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
}

/// One entry: its title, employer and place on the first line; date, status, note and buttons on
/// the second. Returns true when it removed the entry (the rows are stale then).
bool show_entry(AppState& state, ApplicationsViewMemory& m, std::size_t place) {
  const ApplicationRef keep = state.applied.log.entries[place];  // edits replace the slot
  // Refers to the entry as it was when the row began. After an edit further down, the rest of the
  // row still shows the old texts, and the new ones appear when the slot is read again next frame.
  const Application& entry = *keep;
  const auto p = static_cast<std::int64_t>(place);
  const bool editable = applications_editable(state.applied);
  std::string line = entry.employer;
  if (!entry.place.empty()) line.append(line.empty() ? "" : "  \xE2\x80\xA2  ").append(entry.place);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  // An application without an ad id has no ad to open, so its title is plain text instead of a
  // link.
  if (entry.ad_id.empty()) {
    ImGui::TextUnformatted(entry.headline.data(), entry.headline.data() + entry.headline.size());
    access_text(AccessRole::label, entry.headline, line);
  } else {
    // The title opens the ad's kept copy in the reading view.
    if (link_button("##read", entry.headline)) open_logged_ad(state, entry);
    tab_stop();
    probe_item("read");
    access_describe(access_item(AccessRole::push_button, entry.headline), line);
  }
  ImGui::PopStyleColor();
  if (!line.empty()) {
    ImGui::SameLine(0, pt(12));
    ImGui::TextDisabled("%s", line.c_str());
  }
  // The retry button stands before the disabled part of the row, so a missing copy can be fetched
  // again even while the log can't be edited.
  if (!entry.ad_id.empty() && ad_copy_missing(state.reader, entry.ad_id)) {
    ImGui::SameLine(0, pt(12));
    ImGui::PushStyleColor(ImGuiCol_Text, WARNING_TEXT);
    ImGui::TextUnformatted(tr(AD_NOT_KEPT_TEXT));
    ImGui::PopStyleColor();
    access_text(AccessRole::status, tr(AD_NOT_KEPT_TEXT));
    probe_item("not_kept");
    ImGui::SameLine();
    if (ImGui::SmallButton(labelled(TR("Försök igen"), "keep_again").c_str()))
      keep_ad_copy(state, entry.ad_id);
    tab_stop();
    probe_item("keep_again");
    access_item(AccessRole::push_button, about(TR("Försök spara annonsen igen"), entry.headline));
  }

  // Covers date, status and note. It ends before the button that opens the ad's address, which
  // works without an editable log, and a second disabled block covers the remove button.
  ImGui::BeginDisabled(!editable);
  std::string typed;
  ImGui::SetNextItemWidth(pt(95));
  if (edit_field(m, "##date", p, DATE, entry.applied, TR("ÅÅÅÅ-MM-DD"), typed)) {
    std::string problem;
    // A refused date leaves the log's value in place and the reason is kept with this row's
    // position. An accepted one clears the message only if it belonged to this row.
    if (set_application_date(state.applied, state.env, place, typed, problem)) {
      if (m.problem_place == p) m.problem_place = -1;
    } else {
      m.problem_place = p;
      m.problem = problem;
    }
  }
  probe_item("date");
  access_item(AccessRole::text_field, about(TR("Datum"), entry.headline), 0, entry.applied);
  // A refused note is shown here too, beside the date. It appears one frame later, because the
  // note field is drawn after this test.
  if (m.problem_place == p) {
    ImGui::SameLine();
    refusal(m.problem);
    probe_item("refusal", m.problem);
  }
  ImGui::SameLine();
  show_status_combo(state, place, entry);
  ImGui::SameLine();
  // The note takes what the buttons leave.
  const char* open_caption = TR("\xC3\x96ppna annons \xE2\x86\x97");
  // Reserves room for the longer of the two remove captions, so the note does not change width
  // when the button is armed. The four paddings are the left and right sides of two buttons, and
  // the room is kept even when the entry has no address to open.
  const float buttons = ImGui::CalcTextSize(open_caption).x +
                        ImGui::CalcTextSize(TR("Ta bort? Tryck igen")).x +
                        ImGui::GetStyle().FramePadding.x * 4 + ImGui::GetStyle().ItemSpacing.x * 3;
  // With 600 left on the line and 250 reserved, the note gets 350. On a narrow panel it stops
  // shrinking at pt(80).
  ImGui::SetNextItemWidth(std::max(pt(80), ImGui::GetContentRegionAvail().x - buttons));
  if (edit_field(m, "##note", p, NOTE, entry.note, TR("Anteckning"), typed)) {
    std::string problem;
    if (!set_application_note(state.applied, state.env, place, typed, problem)) {
      m.problem_place = p;
      m.problem = problem;
    }
  }
  probe_item("note");
  access_item(AccessRole::text_field, about(TR("Anteckning"), entry.headline), 0, entry.note);
  ImGui::EndDisabled();
  if (!entry.url.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(open_caption)) state.env.open_url(entry.url);
    tab_stop();
    probe_item("open");
    access_item(AccessRole::push_button, about(TR("Öppna annons"), entry.headline));
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!editable);
  // Removal takes two presses: the first stores this row's place, the second removes the entry.
  // One place is stored for the whole log, so arming another row disarms this one, and so does a
  // rebuild of the rows.
  const bool armed = m.remove_armed == p;
  const char* remove = armed ? TR("Ta bort? Tryck igen") : TR("Ta bort");
  const std::string caption = labelled(remove, "remove");
  bool removed = false;
  if (ImGui::Button(caption.c_str())) {
    if (armed) {
      remove_application(state.applied, state.env, place);
      // The entry has left the log by now; its ad id can still be read because keep holds on to
      // it.
      release_ad_copy(state, entry.ad_id);
      // Noted instead of returned at once, since the calls after the button, above all
      // EndDisabled, must still run to match BeginDisabled.
      removed = true;
    } else {
      m.remove_armed = p;
    }
  }
  tab_stop();
  probe_item("remove", caption);
  access_item(AccessRole::push_button, about(remove, entry.headline));
  ImGui::EndDisabled();
  return removed;
}

/// The form for an application made outside the list.
void show_add_form(AppState& state, ApplicationsViewMemory& m) {
  const auto field = [](const char* id, const char* label, std::string& text, float width) {
    ImGui::SetNextItemWidth(pt(width));
    ImGui::InputTextWithHint(id, label, &text);
    tab_stop(true);
    // Skips the leading "##", so "##add_title" is probed as "add_title". An id given to this
    // helper must therefore begin with those two characters.
    probe_item(id + 2);
    access_item(AccessRole::text_field, label, 0, text);
  };
  field("##add_title", TR("Titel"), m.draft.headline, 200);
  ImGui::SameLine();
  field("##add_employer", TR("Arbetsgivare"), m.draft.employer, 170);
  ImGui::SameLine();
  field("##add_place", TR("Ort"), m.draft.place, 110);
  ImGui::SameLine();
  field("##add_date", TR("Datum (i dag)"), m.draft.applied, 110);
  ImGui::SameLine();
  if (ImGui::Button(TR("Lägg till"))) {
    // The draft is emptied and the form closed only on success. After a refusal the typed texts
    // stay, with the reason shown below them.
    if (add_application(state.applied, state.env, m.draft, m.add_problem)) {
      m.draft = {};
      m.adding = false;
    }
  }
  tab_stop();
  probe_item("add_confirm");
  access_item(AccessRole::push_button, TR("Lägg till"));
  ImGui::SameLine();
  if (ImGui::Button(TR("Avbryt"))) {
    // Closes the form and drops the refusal but keeps the draft, so opening the form again brings
    // back what was typed.
    m.adding = false;
    m.add_problem.clear();
  }
  tab_stop();
  probe_item("add_cancel");
  access_item(AccessRole::push_button, TR("Avbryt"));
  if (!m.add_problem.empty()) {
    refusal(m.add_problem);
    probe_item("add_refusal", m.add_problem);
  }
}

/// The months the drop-down offers: those with entries, the due month and this one, newest first.
std::vector<std::string> report_months(const AppState& state, const std::string& today) {
  // The first seven characters of a date name its month: "2026-11-03" gives "2026-11". Dates must
  // begin in that form, year first, for the text order below to be the order of time.
  std::vector<std::string> months = {today.substr(0, 7), report_month_for(today)};
  for (const ApplicationRef& e : state.applied.log.entries)
    months.push_back(e->applied.substr(0, 7));
  std::sort(months.begin(), months.end(), std::greater<>());
  // unique drops only neighbours that are equal, so it has to come after the sort. Entries from 3
  // and 20 November 2026 leave a single "2026-11".
  months.erase(std::unique(months.begin(), months.end()), months.end());
  return months;
}

void show_report(AppState& state, ApplicationsViewMemory& m) {
  const std::string today = swedish_today(state.env);
  // Empty means that no month has been chosen yet. Once filled, the month stays until another is
  // picked in the drop-down.
  if (state.applied.report_month.empty()) state.applied.report_month = report_month_for(today);
  // A reference, not a copy: picking a month in the drop-down changes it at once, so the entries,
  // the count and the buttons below follow the new choice in the same frame.
  const std::string& month = state.applied.report_month;
  // As within a sentence: "november 2026" in Swedish, "November 2026" in English.
  const std::string lower_title = month_and_year(month);
  const std::string report_title =
      fill(TR("Aktivitetsrapport för {month}"), {{"month", lower_title}});

  ImGui::PushFont(heading_font());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(TR("Aktivitetsrapport för"));
  ImGui::PopFont();
  access_text(AccessRole::heading, report_title);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(pt(170));
  const bool open = ImGui::BeginCombo("##report_month", lower_title.c_str());
  tab_stop();
  probe_item("report_month", lower_title);
  access_begin_item(AccessRole::combo_box, TR("Månad"),
                    ACCESS_EXPANDABLE | (open ? ACCESS_EXPANDED : 0), lower_title);
  if (open) {
    probe_push("report_month");
    access_begin_window(AccessRole::list, TR("Månad"));
    for (const std::string& choice : report_months(state, today)) {
      const std::string title = month_and_year(choice);
      if (ImGui::Selectable(title.c_str(), choice == month)) {
        state.applied.report_month = choice;
        // The line tells of a copy or file made for the month shown before. Clearing it also hides
        // the folder button, which is drawn only beside a line.
        m.report_line.clear();
      }
      probe_item(choice);
      access_item(AccessRole::list_item, title, choice == month ? ACCESS_SELECTED : 0);
    }
    probe_pop();
    access_end();
    ImGui::EndCombo();
  }
  access_end();
  // Empty means the month is not marked as reported. The mark button further down goes by the same
  // value: it sets the mark when this is empty and takes it back otherwise.
  const std::string_view reported = reported_on(state.applied.log, month);
  if (!reported.empty()) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, APPLIED_GREEN);
    const std::string text = fill(TR("Rapporterad {date}"), {{"date", reported}});
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    probe_item("reported", text);
    access_text(AccessRole::label, text);
  }

  // The month's entries in date order, in a box of a few rows that scrolls.
  if (m.report_version != state.applied.version || m.report_for != month) {
    m.report_version = state.applied.version;
    m.report_for = month;
    // These are positions in log.entries, used as indices when the table is drawn, so they are
    // made again whenever the log's version or the month differs from last time.
    m.report_places = report_entries(state.applied.log, month);
  }
  const std::vector<std::uint32_t>& places = m.report_places;
  const auto n = static_cast<long long>(places.size());
  const std::string count = places.empty() ? std::string(TR("Inga sökta jobb den här månaden."))
                                           : fill(trn("{n} sökt jobb:", "{n} sökta jobb:", n),
                                                  {{"n", std::to_string(n)}});
  wrapped_label(count);
  probe_item("report_count");
  if (!places.empty()) {
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The box grows with the entries up to five rows, plus one line for the header: 3 entries give
    // four lines, 12 give six and a scroll bar.
    const float rows = static_cast<float>(std::min<std::size_t>(places.size(), 5));
    if (ImGui::BeginTable("##report", 4,
                          ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                              ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp,
                          ImVec2(0, line * (rows + 1) + pt(6)))) {
      // Keeps the header row in place while the entries scroll under it.
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn(TR("Datum"), ImGuiTableColumnFlags_WidthFixed, pt(85));
      ImGui::TableSetupColumn(TR("Titel"), ImGuiTableColumnFlags_WidthStretch, 3.0f);
      ImGui::TableSetupColumn(TR("Arbetsgivare"), ImGuiTableColumnFlags_WidthStretch, 2.0f);
      ImGui::TableSetupColumn(TR("Ort"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
      ImGui::TableHeadersRow();
      access_begin_window(AccessRole::list, report_title);
      // Only the rows in view are drawn and announced, which keeps a long month cheap.
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(places.size()));
      while (clipper.Step())
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
          const Application& e = *state.applied.log.entries[places[r]];
          ImGui::TableNextRow();
          for (const std::string* text : {&e.applied, &e.headline, &e.employer, &e.place}) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(text->data(), text->data() + text->size());
          }
          access_text(AccessRole::list_item,
                      e.applied + ", " + e.headline + ", " + e.employer + ", " + e.place);
        }
      access_end();
      ImGui::EndTable();
    }
  }

  ImGui::BeginDisabled(places.empty());
  if (ImGui::Button(TR("Kopiera"))) {
    // The text is built afresh from the log for the chosen month, not from the table, whose
    // clipper skips rows out of view.
    ImGui::SetClipboardText(report_clipboard_text(state.applied.log, month).c_str());
    // Swedish says "rader" for one row too.
    m.report_line =
        fill(trn("Kopierat: {n} rader att klistra in i ett kalkylark eller i rapporten.",
                 "Kopierat: {n} rader att klistra in i ett kalkylark eller i rapporten.", n),
             {{"n", std::to_string(n)}});
    m.report_line_is_problem = false;
    m.saved_folder.clear();
  }
  tab_stop();
  probe_item("copy");
  access_item(AccessRole::push_button, TR("Kopiera"));
  ImGui::SameLine();
  if (ImGui::Button(TR("Spara som fil"))) {
    // Cleared before the attempt, so that a failed save does not show its error beside the folder
    // button of an earlier one.
    m.saved_folder.clear();
    const auto folder = documents_folder();
    const ReportFile file = report_file(state.applied.log, month);
    // A missing documents folder is turned into the same kind of failed result as a write that
    // goes wrong, so the code below handles both in one place.
    const auto written =
        folder ? write_numbered_file(*folder, file.name, file.contents)
               : Result<std::filesystem::path>(fail(TR("Ingen mapp att spara i hittades.")));
    m.report_line_is_problem = !written;
    if (written) {
      m.report_line = fill(TR("Sparad som {path}"), {{"path", path_text(*written)}});
      m.saved_folder = path_text(written->parent_path());
    } else {
      m.report_line = written.error();
    }
  }
  tab_stop();
  probe_item("save_file");
  access_item(AccessRole::push_button, TR("Spara som fil"));
  ImGui::EndDisabled();
  ImGui::SameLine();
  // A month without entries can't be marked, but one that is already marked can still be unmarked
  // after its entries are gone.
  ImGui::BeginDisabled(!applications_editable(state.applied) ||
                       (places.empty() && reported.empty()));
  const char* mark_text =
      reported.empty() ? TR("Markera som rapporterad") : TR("Ångra rapporterad");
  const std::string mark = labelled(mark_text, "reported_button");
  if (ImGui::Button(mark.c_str()))
    set_month_reported(state.applied, state.env, month, reported.empty());
  tab_stop();
  probe_item("mark_reported", mark);
  access_item(AccessRole::push_button, mark_text);
  ImGui::EndDisabled();
  ImGui::SameLine();
  // The checkbox flips this local copy, and the log changes only through set_reminder. The access
  // item below reads the copy too, so it tells the new state on the frame of the click.
  bool remind = state.applied.log.remind;
  ImGui::BeginDisabled(!applications_editable(state.applied));
  const char* remind_text = TR("Påminn om aktivitetsrapporten");
  if (ImGui::Checkbox(remind_text, &remind)) set_reminder(state.applied, state.env, remind);
  tab_stop();
  probe_item("remind");
  const char* remind_hint =
      TR("En skrivbordsnotis den 1:a och den 10:e i månaden, om förra månadens rapport inte är "
         "markerad som rapporterad.");
  access_describe(access_item(AccessRole::check_box, remind_text, remind ? ACCESS_CHECKED : 0),
                  remind_hint);
  // ImGui reports a disabled item as not hovered unless this flag is given; with it the hint can
  // be read while the log is not editable.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", remind_hint);
  ImGui::EndDisabled();

  if (!m.report_line.empty()) {
    if (m.report_line_is_problem) {
      refusal(m.report_line);
    } else {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(m.report_line.c_str());
      access_text(AccessRole::status, m.report_line);
    }
    probe_item("report_line", m.report_line);
    if (!m.saved_folder.empty()) {
      ImGui::SameLine();
      if (ImGui::Button(TR("Visa mappen"))) open_folder(text_path(m.saved_folder));
      tab_stop();
      probe_item("show_folder");
      access_item(AccessRole::push_button, TR("Visa mappen"));
    }
  }
}

}  // namespace

void show_applications(AppState& state) {
  ApplicationsViewMemory& m = view_memory();
  // Comes before any drawing, because the rows hold positions in a log that may have changed since
  // the last frame.
  rebuild_rows(m, state);
  // Returns before anything is begun, so no window, font or style is left open.
  if (escape_goes_back()) {  // back to the ads
    state.applied.shown = false;
    return;
  }

  probe_push("report");
  show_report(state, m);
  probe_pop();
  panel_separator();

  const std::string title =
      fill(TR("Sökta jobb ({n})"), {{"n", std::to_string(state.applied.log.entries.size())}});
  ImGui::PushFont(heading_font());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(title.c_str());
  ImGui::PopFont();
  access_text(AccessRole::heading, title);
  ImGui::SameLine();
  ImGui::BeginDisabled(!applications_editable(state.applied));
  const char* add_text = TR("Lägg till sökt jobb");
  if (ImGui::Button(add_text)) m.adding = !m.adding;
  tab_stop();
  probe_item("add");
  access_item(AccessRole::push_button, add_text,
              ACCESS_EXPANDABLE | (m.adding ? ACCESS_EXPANDED : 0));
  ImGui::EndDisabled();
  if (!state.applied.problem.empty()) {
    refusal(state.applied.problem);
    probe_item("problem", state.applied.problem);
  }
  if (m.adding) {
    probe_push("add");
    show_add_form(state, m);
    probe_pop();
  }
  // The report and the add form have been drawn by now; only the list of rows waits for the log to
  // be read.
  if (!state.applied.read) {
    wrapped_label(TR("Läser loggen ..."));
    return;
  }
  if (m.rows.empty()) {
    wrapped_label(
        TR("Inga sökta jobb än. Tryck på \"Jag har sökt\" på en annons när du har sökt jobbet, "
           "eller lägg till ett jobb du sökt på annat sätt."));
    probe_item("empty");
    return;
  }

  // Every row is as tall as an entry, so the clipper can skip whole screens of them.
  const ImGuiStyle& style = ImGui::GetStyle();
  // One line of text, one line of framed widgets, their spacing and a small gap. Headings take the
  // same height, and a change to the layout of show_entry must be matched here, or rows overlap
  // and scrolling lands in the wrong spot.
  const float row_height =
      ImGui::GetTextLineHeight() + ImGui::GetFrameHeight() + style.ItemSpacing.y * 2 + pt(6);
  ImGui::BeginChild("##log", ImVec2(0, 0), false);
  probe_push("log");
  access_begin_window(AccessRole::list, title);
  // A request to bring one entry into view. The scroll position counts rows, headings included,
  // and not log positions: the entry in row 3 with rows 50 high scrolls to 150. Resetting it to -1
  // makes this happen once, leaving the user free to scroll away.
  if (state.applied.focus >= 0) {
    for (std::size_t r = 0; r < m.rows.size(); ++r)
      if (m.rows[r].place == state.applied.focus)
        ImGui::SetScrollY(static_cast<float>(r) * row_height);
    state.applied.focus = -1;
  }
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(m.rows.size()), row_height);
  bool stale = false;
  // After a removal the positions in the remaining rows no longer fit the log, so both loops stop
  // before another row is looked up.
  while (clipper.Step() && !stale) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd && !stale; ++r) {
      const float top = ImGui::GetCursorPosY();
      const LogRow& row = m.rows[static_cast<std::size_t>(r)];
      if (row.place < 0) {
        ImGui::Dummy(ImVec2(0, pt(4)));
        ImGui::PushFont(headline_font());
        ImGui::PushStyleColor(ImGuiCol_Text, TITLE_BLUE);
        ImGui::TextUnformatted(row.heading.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        access_text(AccessRole::heading, row.heading);
        probe_item(row.heading);
      } else {
        // The rows use the same widget names, such as "##date" and "##note"; the place sets their
        // identities apart.
        ImGui::PushID(row.place);
        probe_push(std::to_string(row.place));
        stale = show_entry(state, m, static_cast<std::size_t>(row.place));
        probe_pop();
        ImGui::PopID();
      }
      // Moves on by exactly the height the clipper was told, however much the row itself took up.
      ImGui::SetCursorPosY(top + row_height);
    }
  }
  if (stale) {
    // The rows are made again next frame; the clipper still wants its end.
    clipper.End();
  }
  access_end();
  probe_pop();
  ImGui::EndChild();
}

}  // namespace kvarnlo
