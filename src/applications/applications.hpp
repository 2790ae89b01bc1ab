// The jobs the user applied for, kept so that they outlive their ads: the record, its file's text
// form, the monthly activity report (its month, its clipboard text and its CSV file) and when the
// report is due to be recalled.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "search/job_ad.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

enum class ApplicationStatus : std::uint8_t { applied, interview, offer, rejected };

/// The statuses as written in the file (and shown in Swedish), in the order of ApplicationStatus.
constexpr std::array<const char*, 4> APPLICATION_STATUS_TEXTS = {N_("Sökt"), N_("Intervju"),
                                                                 N_("Erbjudande"), N_("Avslag")};

/// The status as shown, in the user's language.
const char* application_status_text(ApplicationStatus status);

/// One application, with what the ad said, so that it outlives the ad.
struct Application {
  std::string ad_id;  // empty for one added by hand
  std::string headline;
  std::string employer;
  std::string place;  // the ad's city, else its municipality
  std::string occupation;
  std::string url;       // the ad in Platsbanken; may be empty
  std::string deadline;  // "YYYY-MM-DD", or empty
  std::string applied;   // "YYYY-MM-DD", a Swedish date
  ApplicationStatus status = ApplicationStatus::applied;
  std::string note;

  bool operator==(const Application&) const = default;
};

/// Entries are shared and never changed in place: a change puts a new entry in the slot, so a
/// copy of the log for the writer is a copy of pointers.
using ApplicationRef = std::shared_ptr<const Application>;

/// A month handed in as reported.
struct ReportedMonth {
  std::string month;  // "YYYY-MM"
  std::string on;     // "YYYY-MM-DD"

  bool operator==(const ReportedMonth&) const = default;
};

/// Everything the applications file holds.
struct ApplicationLog {
  std::vector<ApplicationRef> entries;  // in the order added
  std::vector<ReportedMonth> reported;
  bool remind = true;         // "Påminn om aktivitetsrapporten"
  std::string last_reminder;  // the day of the last notice ("YYYY-MM-DD"), empty: none yet
};

/// Same entries (by value), reported months and reminder state.
bool same_log(const ApplicationLog& a, const ApplicationLog& b);

/// A file beyond either limit is treated as damaged, and the log never grows past them.
constexpr std::size_t APPLICATION_ENTRY_LIMIT = 20000;
constexpr std::size_t APPLICATION_TEXT_LIMIT = 2000;  // characters, per text
constexpr std::size_t APPLICATION_FIELD_COUNT = 10;
/// The largest file a log within the limits writes (every character escaped as \u00XX), so the
/// reader never rejects a file of its own writer by size; larger files are not read at all.
constexpr std::size_t APPLICATIONS_FILE_LIMIT =
    4096 + APPLICATION_ENTRY_LIMIT * (APPLICATION_FIELD_COUNT * (APPLICATION_TEXT_LIMIT * 6 + 24));

/// The log as pretty JSON: two-blank indent, line feeds, entries in the log's order, no final
/// line feed. An invalid UTF-8 byte is written as U+FFFD.
std::string applications_to_json(const ApplicationLog& log);

/// Reads the text strictly (the settings file's rules): a date that is not a calendar day, an
/// unknown status, a text over APPLICATION_TEXT_LIMIT characters, more than
/// APPLICATION_ENTRY_LIMIT entries or more bytes than APPLICATIONS_FILE_LIMIT reject it.
Result<ApplicationLog> applications_from_json(std::string_view text);

/// Empty when the entry's texts are within the limit, counted as the reader counts the file's
/// characters, else the reason (in the user's language).
std::string entry_limit_problem(const Application& entry);

/// The entry for an ad marked as applied for on `applied`: its texts cut to the limit, never
/// inside a character; a deadline that is no calendar day left empty. Fails with the
/// reason when the ad's id is over the limit (an id is never cut: it names the ad).
Result<Application> application_for_ad(const JobAd& ad, std::string applied);

/// The entry typed by hand, as it is added on `today`: title, employer, place and date without
/// blanks around them, the date today when none is given, no ad. Fails with the reason
/// when the title or employer is missing, the date is no calendar day or in the future, or a text
/// is over the limit.
Result<Application> hand_entry(Application typed, std::string_view today);

/// Empty when one more entry fits, else the reason (in the user's language).
std::string log_full_problem(const ApplicationLog& log);

/// Where each ad's entry is in the log (the first, should an ad be there twice).
using ApplicationIndex = absl::flat_hash_map<std::string, std::size_t>;
ApplicationIndex index_applications(const ApplicationLog& log);

// ---- Dates. "Today" comes from the caller as Swedish local time "YYYY-MM-DDTHH:MM:SS".

/// "YYYY-MM-DD" naming a real calendar day.
bool is_calendar_date(std::string_view text);

/// The date part of a Swedish local time text.
std::string_view date_of(std::string_view swedish_time);

/// Empty when `date` may be an application's date on `today`, else the short reason.
std::string applied_date_problem(std::string_view date, std::string_view today);

/// The month the activity report is due for on `today`: the month before from the 1st to the
/// 14th, the current month otherwise ("YYYY-MM").
std::string report_month_for(std::string_view today);

/// The month before `month` ("YYYY-MM").
std::string month_before(std::string_view month);

/// "november" for "2026-11" (in the user's language: "November" in English).
std::string month_name(std::string_view month);

/// "November 2026" for "2026-11".
std::string month_title(std::string_view month);

/// The month and year as within a sentence: "november 2026" ("November 2026" in English).
std::string month_and_year(std::string_view month);

/// The months that have entries, newest first, with how many each has.
struct MonthGroup {
  std::string month;                  // "YYYY-MM"
  std::vector<std::uint32_t> places;  // entries' places in the log, newest date first
};
std::vector<MonthGroup> group_by_month(const ApplicationLog& log);

/// The places of the month's entries in date order (equal dates in the order added).
std::vector<std::uint32_t> report_entries(const ApplicationLog& log, std::string_view month);

/// When the month was marked as reported ("YYYY-MM-DD"), or empty.
std::string_view reported_on(const ApplicationLog& log, std::string_view month);

/// One line per entry, "{date}\t{title}\t{employer}\t{place}", line feeds between; tabs and line
/// breaks inside a text become blanks, so each job stays one row.
std::string report_clipboard_text(const ApplicationLog& log, std::string_view month);

/// The month as a CSV file for a Swedish spreadsheet: UTF-8 with a byte-order mark, `;` between
/// fields, fields quoted as RFC 4180 asks, CRLF line ends, a heading row; the headings and
/// statuses in the user's language.
std::string report_csv(const ApplicationLog& log, std::string_view month);

/// "aktivitetsrapport-YYYY-MM.csv" ("activity-report-YYYY-MM.csv" in English).
std::string report_file_name(std::string_view month);

/// The month's report as the file "Spara som fil" writes: its name and its bytes, made together
/// so that they are of the same month.
struct ReportFile {
  std::string name;      // report_file_name
  std::string contents;  // report_csv
};
ReportFile report_file(const ApplicationLog& log, std::string_view month);

/// The n-th choice of name for a file called `name`: the name itself for 1, else the stem with
/// " (n)" before the extension ("a.csv", "a (2).csv", ...).
std::string numbered_file_name(std::string_view name, int n);

// ---- The reminder.

struct ReminderNotice {
  std::string title;
  std::string body;
  std::string month;  // the month to report
};

/// From 09:00 on the 1st a notice is due once, and from 09:00 on the 10th once more, up to and
/// including the 14th: when the box is ticked, the month before has entries and is not reported,
/// and no notice was given since that start. `now` is Swedish local time.
std::optional<ReminderNotice> due_reminder(const ApplicationLog& log, std::string_view now);

}  // namespace kvarnlo
