// The applications log: its text form, the activity report and the reminder's schedule.
#include "applications/applications.hpp"

#include <algorithm>
#include <cstdio>

#include "settings/json_form.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

// The positions are the field numbers that the switch in applications_from_json tells apart, with
// `entries` as its default case, so a name moved or added here needs its case changed too.
constexpr std::array<const char*, 4> FIELD_NAMES = {"remind", "last_reminder", "reported",
                                                    "entries"};
// The order in which add_entry finds its values: values[8] is the status, values[9] the note.
// applications_to_json spells the names out itself, so a name changed here must be changed there
// as well.
constexpr std::array<const char*, APPLICATION_FIELD_COUNT> ENTRY_FIELDS = {
    "ad_id", "headline", "employer", "place",  "occupation",
    "url",   "deadline", "applied",  "status", "note"};
constexpr std::array<const char*, 2> REPORTED_FIELDS = {"month", "on"};
constexpr std::size_t MAX_DEPTH = 16;

// Marked for translation here and translated where they are used. The index is the month's number
// less one.
constexpr std::array<const char*, 12> MONTH_NAMES = {
    N_("januari"), N_("februari"), N_("mars"),      N_("april"),   N_("maj"),      N_("juni"),
    N_("juli"),    N_("augusti"),  N_("september"), N_("oktober"), N_("november"), N_("december")};

// Pointers into `e`, usable only while it lives; the status is left out, not being a text. A new
// text member must be added here, or entry_limit_problem never measures it.
std::array<const std::string*, APPLICATION_FIELD_COUNT - 1> texts_of(const Application& e) {
  return {&e.ad_id, &e.headline, &e.employer, &e.place, &e.occupation,
          &e.url,   &e.deadline, &e.applied,  &e.note};
}

// The number in `n` digits from `at`, or -1 when one of them is no digit or lies past the end, so
// callers can check the range without first checking the length. In "2024-03-10", place 5 and two
// digits give 3.
int digits(std::string_view text, std::size_t at, std::size_t n) {
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool is_month(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return false;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  return year >= 1 && month >= 1 && month <= 12;
}

// Zero for a text that is no month; the callers then show the text as it is.
int month_number(std::string_view month) { return is_month(month) ? digits(month, 5, 2) : 0; }

std::string two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Only `value` is escaped, so `key` must need no escaping. The last member goes without a comma,
// which JSON does not allow before a closing brace.
void append_field(std::string& out, const char* key, std::string_view value, bool last) {
  out += "\n      \"";
  out += key;
  out += "\": ";
  append_json_string(out, value);
  if (!last) out.push_back(',');
}

constexpr const char* TEXT_TOO_LONG = N_("En text får vara högst 2 000 tecken lång.");

/// A text typed into one line of a form, without the blanks and line breaks around it.
std::string trimmed(std::string_view text) {
  // Only single-byte blanks are looked for, so a UTF-8 character of several bytes is never cut in
  // two.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

/// A text for one row of the clipboard: tabs and line breaks would start a new cell or row.
std::string one_cell(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// Quotes a field only when it holds the separator, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

// Compares the entries themselves, not their pointers, so a log read anew equals the one it was
// written from. The order counts too: the same entries in other places make another log.
bool same_log(const ApplicationLog& a, const ApplicationLog& b) {
  if (a.remind != b.remind || a.last_reminder != b.last_reminder || a.reported != b.reported ||
      a.entries.size() != b.entries.size())
    return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i)
    if (!(*a.entries[i] == *b.entries[i])) return false;
  return true;
}

// Every member is written even when empty, since applications_from_json refuses an entry that
// lacks one.
std::string applications_to_json(const ApplicationLog& log) {
  std::string out = "{\n  \"remind\": ";
  out += log.remind ? "true" : "false";
  out += ",\n  \"last_reminder\": ";
  append_json_string(out, log.last_reminder);
  out += ",\n  \"reported\": [";
  for (std::size_t i = 0; i < log.reported.size(); ++i) {
    out += i == 0 ? "\n    {" : ",\n    {";
    out += "\"month\": ";
    append_json_string(out, log.reported[i].month);
    out += ", \"on\": ";
    append_json_string(out, log.reported[i].on);
    out.push_back('}');
  }
  out += log.reported.empty() ? "]" : "\n  ]";
  out += ",\n  \"entries\": [";
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const Application& e = *log.entries[i];
    out += i == 0 ? "\n    {" : ",\n    {";
    append_field(out, "ad_id", e.ad_id, false);
    append_field(out, "headline", e.headline, false);
    append_field(out, "employer", e.employer, false);
    append_field(out, "place", e.place, false);
    append_field(out, "occupation", e.occupation, false);
    append_field(out, "url", e.url, false);
    append_field(out, "deadline", e.deadline, false);
    append_field(out, "applied", e.applied, false);
    // The status goes by its text at the enumerator's place, and is read back by its place in the
    // same table, so the enumerators and the table must keep the same order.
    append_field(out, "status", APPLICATION_STATUS_TEXTS[static_cast<std::size_t>(e.status)],
                 false);
    append_field(out, "note", e.note, true);
    out += "\n    }";
  }
  out += log.entries.empty() ? "]" : "\n  ]";
  out += "\n}";
  return out;
}

// All or nothing: one bad entry, date or month fails the whole read, and what was gathered until
// then is dropped. The size is checked before any parsing.
Result<ApplicationLog> applications_from_json(std::string_view text) {
  if (text.size() > APPLICATIONS_FILE_LIMIT) return fail("larger than the limits allow");
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  ApplicationLog log;
  StrictObjectReader reader(text, FIELD_NAMES, MAX_DEPTH, "applications log");
  const auto add_entry = [&](std::vector<std::string>& values, const std::vector<bool>& present) {
    // Every member is written always: one missing means the file is not the program's.
    for (std::size_t i = 0; i < present.size(); ++i)
      if (!present[i]) return reader.reject(std::string("entry without `") + ENTRY_FIELDS[i] + "`");
    if (log.entries.size() >= APPLICATION_ENTRY_LIMIT)
      return reader.reject("more than 20000 entries");
    // The status is set to `applied` only to fill its place; the text in values[8] decides it
    // below.
    Application e{values[0], values[1], values[2],
                  values[3], values[4], values[5],
                  values[6], values[7], ApplicationStatus::applied,
                  values[9]};
    const auto status =
        std::find_if(APPLICATION_STATUS_TEXTS.begin(), APPLICATION_STATUS_TEXTS.end(),
                     [&](const char* s) { return values[8] == s; });
    if (status == APPLICATION_STATUS_TEXTS.end()) return reader.reject("unknown status");
    e.status = static_cast<ApplicationStatus>(status - APPLICATION_STATUS_TEXTS.begin());
    if (!is_calendar_date(e.applied)) return reader.reject("an entry's date is not a date");
    // An empty deadline is valid: application_for_ad leaves it so when the ad gives no proper
    // date.
    if (!e.deadline.empty() && !is_calendar_date(e.deadline))
      return reader.reject("an entry's deadline is not a date");
    if (!entry_limit_problem(e).empty()) return reader.reject("a text over 2000 characters");
    // Shared as const, so an entry is changed by putting a new one in its place. The saving code
    // relies on this when it takes equal pointers for equal entries.
    log.entries.push_back(std::make_shared<const Application>(std::move(e)));
    return true;
  };
  const auto add_reported = [&](const std::vector<std::string>& values,
                                const std::vector<bool>& present) {
    if (!present[0] || !present[1] || !is_month(values[0]) || !is_calendar_date(values[1]))
      return reader.reject("invalid reported month");
    if (log.reported.size() >= APPLICATION_ENTRY_LIMIT)
      return reader.reject("too many reported months");
    log.reported.push_back({values[0], values[1]});
    return true;
  };
  const bool read = reader.read([&](std::size_t field) {
    switch (field) {
      case 0:
        return reader.read_bool(field, log.remind);
      case 1:
        // Empty means that no reminder is noted. Anything else must be a date, because
        // due_reminder compares it as text.
        return reader.read_text(field, log.last_reminder) &&
               (log.last_reminder.empty() || is_calendar_date(log.last_reminder) ||
                reader.reject("`last_reminder` is not a date"));
      case 2:
        return reader.read_records(field, REPORTED_FIELDS, add_reported);
      default:
        return reader.read_records(field, ENTRY_FIELDS, add_entry);
    }
  });
  if (!read) return fail(reader.reason.empty() ? "invalid applications log" : reader.reason);
  return log;
}

std::string entry_limit_problem(const Application& entry) {
  for (const std::string* text : texts_of(entry))
    if (json_text_length(*text) > APPLICATION_TEXT_LIMIT) return tr(TEXT_TOO_LONG);
  return {};
}

// Long texts are cut to the limit, but a long id is refused, since a cut one would no longer match
// its ad. `applied` is taken unchecked: the caller must pass a calendar date, or the saved log
// will be refused when read.
Result<Application> application_for_ad(const JobAd& ad, std::string applied) {
  if (json_text_length(ad.id()) > APPLICATION_TEXT_LIMIT) return fail(tr(TEXT_TOO_LONG));
  const auto cut = [](std::string_view text) {
    return std::string(json_text_prefix(text, APPLICATION_TEXT_LIMIT));
  };
  Application entry;
  entry.ad_id = ad.id();
  entry.headline = cut(ad.headline());
  entry.employer = cut(ad.employer());
  entry.place = cut(ad.city().empty() ? ad.municipality() : ad.city());
  entry.occupation = cut(ad.occupation());
  entry.url = cut(ad.url());
  // A deadline in another form is left out rather than copied, as a single bad one would make the
  // reader refuse the whole log.
  if (is_calendar_date(ad.application_deadline())) entry.deadline = ad.application_deadline();
  entry.applied = std::move(applied);
  return entry;
}

// Trimming comes first, so that a title of blanks counts as missing and a date of blanks becomes
// today's. The checks then see the values as they will be stored, and a failure carries the text
// to show.
Result<Application> hand_entry(Application typed, std::string_view today) {
  typed.headline = trimmed(typed.headline);
  typed.employer = trimmed(typed.employer);
  typed.place = trimmed(typed.place);
  typed.applied = trimmed(typed.applied);
  if (typed.headline.empty() || typed.employer.empty())
    return fail(tr("Skriv titel och arbetsgivare."));
  if (typed.applied.empty()) typed.applied = today;
  if (std::string problem = applied_date_problem(typed.applied, today); !problem.empty())
    return fail(std::move(problem));
  if (std::string problem = entry_limit_problem(typed); !problem.empty())
    return fail(std::move(problem));
  typed.ad_id.clear();  // by hand: no ad of the list is this one
  return typed;
}

// To be asked before an entry is added. The reader takes 20,000 entries and refuses the next, so a
// log grown past the limit could be saved but not read again.
std::string log_full_problem(const ApplicationLog& log) {
  if (log.entries.size() < APPLICATION_ENTRY_LIMIT) return {};
  return tr(
      "Loggen är full: den rymmer högst 20 000 sökta jobb. Ta bort gamla för att lägga till "
      "nya.");
}

// Maps an ad's id to its place in `entries`. Entries made by hand have no id and are skipped; of
// two with the same id the first stays. Removing an entry shifts the places after it, so the index
// must then be built again.
ApplicationIndex index_applications(const ApplicationLog& log) {
  ApplicationIndex index;
  index.reserve(log.entries.size());
  for (std::size_t i = 0; i < log.entries.size(); ++i)
    if (!log.entries[i]->ad_id.empty()) index.try_emplace(log.entries[i]->ad_id, i);
  return index;
}

// Checks the day against the month's real length: 2024-02-29 and 2000-02-29 pass, 2023-02-29 and
// 1900-02-29 do not. The dates compared as text elsewhere depend on this fixed, zero-padded form.
bool is_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A view into the argument, valid only as long as its text; a shorter text comes back whole.
std::string_view date_of(std::string_view swedish_time) { return swedish_time.substr(0, 10); }

std::string applied_date_problem(std::string_view date, std::string_view today) {
  if (!is_calendar_date(date)) return tr("Skriv ett datum som ÅÅÅÅ-MM-DD.");
  // Both are "YYYY-MM-DD", so text order is date order.
  if (date > today) return tr("Datumet ligger i framtiden.");
  return {};
}

// Up to and including the 14th, the last day to report, the month is the one before: 2024-03-14
// gives 2024-02, while 2024-03-15 gives 2024-03.
std::string report_month_for(std::string_view today) {
  const std::string month(today.substr(0, 7));
  return digits(today, 8, 2) <= 14 ? month_before(month) : month;
}

// January goes to December of the year before, so 2024-01 gives 2023-12. A text without a readable
// year and month comes back unchanged.
std::string month_before(std::string_view month) {
  const int year = digits(month, 0, 4);
  const int number = digits(month, 5, 2);
  if (year < 1 || number < 1) return std::string(month);
  if (number == 1) return (year == 1 ? std::string("0001") : std::to_string(year - 1)) + "-12";
  char text[32];  // room for any two ints, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%04d-%02d", year, number - 1);
  return text;
}

std::string month_name(std::string_view month) {
  const int number = month_number(month);
  return number == 0 ? std::string(month) : tr(MONTH_NAMES[number - 1]);
}

std::string month_title(std::string_view month) {
  const int number = month_number(month);
  if (number == 0) return std::string(month);
  std::string title = month_and_year(month);
  // Swedish writes month names in lower case; a title starts with a capital.
  if (title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::string month_and_year(std::string_view month) {
  const int number = month_number(month);
  if (number == 0) return std::string(month);
  return std::string(tr(MONTH_NAMES[number - 1])).append(" ").append(month.substr(0, 4));
}

// Sorts places, not entries, so the log stays as it is and the result holds only until its entries
// move. With 2024-03-05, 2024-02-10 and 2024-03-05 applied in that order, the groups are 2024-03
// with places 2, 0 and 2024-02 with place 1.
std::vector<MonthGroup> group_by_month(const ApplicationLog& log) {
  std::vector<std::uint32_t> order(log.entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Newest date first; the same day's entries newest added first.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::string& da = log.entries[a]->applied;
    const std::string& db = log.entries[b]->applied;
    return da != db ? da > db : a > b;
  });
  std::vector<MonthGroup> groups;
  for (const std::uint32_t i : order) {
    const std::string_view month = std::string_view(log.entries[i]->applied).substr(0, 7);
    // Looking at the last group is enough, because the sort has put each month's entries side by
    // side.
    if (groups.empty() || groups.back().month != month) groups.push_back({std::string(month), {}});
    groups.back().places.push_back(i);
  }
  return groups;
}

// Oldest first, unlike group_by_month; the stable sort leaves the same day's entries in the order
// of the log. The clipboard text and the CSV file both take their rows from here.
std::vector<std::uint32_t> report_entries(const ApplicationLog& log, std::string_view month) {
  std::vector<std::uint32_t> places;
  for (std::uint32_t i = 0; i < log.entries.size(); ++i)
    if (std::string_view(log.entries[i]->applied).substr(0, 7) == month) places.push_back(i);
  std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
    return log.entries[a]->applied < log.entries[b]->applied;
  });
  return places;
}

// Empty when the month is not reported. The reader lets a month occur twice, and then the first
// one counts. The view points into `log`.
std::string_view reported_on(const ApplicationLog& log, std::string_view month) {
  for (const ReportedMonth& r : log.reported)
    if (r.month == month) return r.on;
  return {};
}

// The line break goes before each row but the first, so the text ends without an empty row.
std::string report_clipboard_text(const ApplicationLog& log, std::string_view month) {
  std::string text;
  for (const std::uint32_t i : report_entries(log, month)) {
    const Application& e = *log.entries[i];
    if (!text.empty()) text.push_back('\n');
    text += one_cell(e.applied) + '\t' + one_cell(e.headline) + '\t' + one_cell(e.employer) + '\t' +
            one_cell(e.place);
  }
  return text;
}

std::string report_csv(const ApplicationLog& log, std::string_view month) {
  // The byte-order mark tells spreadsheet programs that the text is UTF-8; without it some misread
  // å, ä and ö.
  std::string csv = "\xEF\xBB\xBF";
  // The columns as one text, so a translation keeps them in one row.
  csv += tr("Datum;Titel;Arbetsgivare;Ort;Status;Annons;Anteckning");
  csv += "\r\n";
  for (const std::uint32_t i : report_entries(log, month)) {
    const Application& e = *log.entries[i];
    // In the order of the heading row above; a column added or moved must be changed in both.
    const std::string_view fields[] = {
        e.applied, e.headline, e.employer, e.place, application_status_text(e.status),
        e.url,     e.note};
    for (std::size_t f = 0; f < std::size(fields); ++f) {
      if (f > 0) csv.push_back(';');
      append_csv_field(csv, fields[f]);
    }
    csv += "\r\n";
  }
  return csv;
}

std::string report_file_name(std::string_view month) {
  return fill(tr("aktivitetsrapport-{month}.csv"), {{"month", month}});
}

ReportFile report_file(const ApplicationLog& log, std::string_view month) {
  return {report_file_name(month), report_csv(log, month)};
}

// The table's words are both the source of the translation and what the file holds. Rewording one
// for the screen would make logs saved with the old word fail as having an unknown status.
const char* application_status_text(ApplicationStatus status) {
  return tr(APPLICATION_STATUS_TEXTS[static_cast<std::size_t>(status)]);
}

// The number goes before the last dot: "rapport.csv" with 2 gives "rapport (2).csv". Without a dot
// it goes at the end, and 1 or less gives the bare name.
std::string numbered_file_name(std::string_view name, int n) {
  if (n <= 1) return std::string(name);
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

// `now` must begin as "YYYY-MM-DD HH", with the hour at place 11. Nothing is noted in the log
// here: unless the caller sets last_reminder once the notice is shown, the next call finds the
// same one due.
std::optional<ReminderNotice> due_reminder(const ApplicationLog& log, std::string_view now) {
  if (!log.remind || now.size() < 13 || !is_calendar_date(date_of(now))) return std::nullopt;
  const int day = digits(now, 8, 2);
  const int hour = digits(now, 11, 2);
  if (day > 14 || hour < 0) return std::nullopt;
  // The latest start of a reminder at or before now: 09:00 on the 10th, else on the 1st.
  int start = day >= 10 ? 10 : 1;
  // Before 09:00 on the 10th the later start has not come yet, so the one on the 1st still counts
  // and a reminder missed since then is given. Before 09:00 on the 1st there is none to fall back
  // on.
  if (day == start && hour < 9) {
    if (start == 1) return std::nullopt;
    start = 1;
  }
  const std::string this_month(now.substr(0, 7));
  // Padded to two digits so that the text comparison holds. On 2024-03-10 at 09:00 the start is
  // 2024-03-10: a reminder noted on 2024-03-01 is earlier, so a second one is due, while one noted
  // on the 10th stops it.
  const std::string start_date = this_month + "-" + two(start);
  // Dates as text compare as dates.
  if (!log.last_reminder.empty() && log.last_reminder >= start_date) return std::nullopt;
  // The reminder is about the month before, and is dropped when that month is already reported or
  // has no entries.
  const std::string month = month_before(this_month);
  if (!reported_on(log, month).empty()) return std::nullopt;
  std::size_t count = 0;
  for (const ApplicationRef& e : log.entries)
    if (std::string_view(e->applied).substr(0, 7) == month) ++count;
  if (count == 0) return std::nullopt;
  ReminderNotice notice;
  notice.title = tr("Dags att aktivitetsrapportera");
  const std::string n = std::to_string(count);
  // Swedish says "sökta jobb" for one job too.
  notice.body = fill(trn("Du har {n} sökta jobb i {month}. Rapportera senast den 14 {next}.",
                         "Du har {n} sökta jobb i {month}. Rapportera senast den 14 {next}.",
                         static_cast<long long>(count)),
                     {{"n", n}, {"month", month_name(month)}, {"next", month_name(this_month)}});
  notice.month = month;
  return notice;
}

}  // namespace kvarnlo
