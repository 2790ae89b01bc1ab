// The applications log on the GUI thread: reading it at start, recording, changing and removing
// entries, the report's marks and the reminder, each change handed to the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "applications/application_store.hpp"
#include "applications/applications.hpp"
#include "platform/clock.hpp"
#include "search/job_ad.hpp"

namespace kvarnlo {

struct AppState;
struct AppEnv;

/// What the last desktop notice was about, for a click on it.
enum class NoticeKind : std::uint8_t {
  new_ads,   // new ads (of a watched search): the list shows them
  report,    // the activity report's reminder: the log opens on the report
  deadline,  // favourites' last days: the favourites, soonest last day first
};

/// The jobs applied for, read on a worker at start (nothing changes them before it has come),
/// and the log's view, report and reminder.
struct AppliedPart {
  ApplicationLog log;
  ApplicationIndex index;  // ad id → place in `log.entries`
  bool read = false;
  ApplicationsFile file = ApplicationsFile::usable;
  std::string set_aside;          // the name a damaged log's file was moved to
  bool set_aside_beside = false;  // a log set aside (now or before) may hold more applications
  std::string problem;            // why the last change to the log was refused
  std::uint64_t version = 0;      // bumped at each change of the log
  /// The log is shown in place of the ad list.
  bool shown = false;
  /// The report's month ("YYYY-MM"); empty: the month the report is due for.
  std::string report_month;
  /// The log's view scrolls to this entry's place once (from a card's "Sökt ✓"); -1: none.
  std::int64_t focus = -1;
  /// What the last desktop notice shown was about (any part's).
  NoticeKind last_notice = NoticeKind::new_ads;
  MonoTime last_reminder_check{};
  bool reminder_checked = false;
};

/// Swedish local time now ("YYYY-MM-DDTHH:MM:SS"), from the environment's wall clock.
std::string swedish_now(const AppEnv& env);

/// Today's Swedish date ("YYYY-MM-DD").
std::string swedish_today(const AppEnv& env);

/// Starts the worker that reads the log; it arrives as a message. Without a reader (tests) the
/// log starts empty at once.
void start_applications_read(AppState& state);

/// Installs the log read at start, and its file's state.
void set_applications(AppliedPart& applied, LoadedApplications loaded);

/// The ad's entry in the log, or null. O(1).
const Application* application_for(const AppliedPart& applied, std::string_view ad_id);

/// The entries can be changed: the log has been read, and its file is not one this run must
/// leave alone.
bool applications_editable(const AppliedPart& applied);

// Each change below is handed to the environment's save_applications.

/// Records an application for the ad, dated today; an ad already recorded gets no second entry.
/// False, with the reason in `applied.problem`, when the log is full or not editable.
bool mark_applied(AppliedPart& applied, const AppEnv& env, const JobAd& ad);

/// Adds an entry typed by hand (title and employer required, date defaults to today). False,
/// with the reason in `problem`, when it cannot be added.
bool add_application(AppliedPart& applied, const AppEnv& env, Application entry,
                     std::string& problem);

/// Changes the date of the entry at `place`; false, with the short reason in `problem` and the
/// entry as it was, for a date that is no calendar day or lies in the future.
bool set_application_date(AppliedPart& applied, const AppEnv& env, std::size_t place,
                          std::string_view date, std::string& problem);
void set_application_status(AppliedPart& applied, const AppEnv& env, std::size_t place,
                            ApplicationStatus status);
/// False, with the reason in `problem`, for a note over the text limit.
bool set_application_note(AppliedPart& applied, const AppEnv& env, std::size_t place,
                          std::string_view note, std::string& problem);
void remove_application(AppliedPart& applied, const AppEnv& env, std::size_t place);

/// Marks the month as reported today, or takes the mark away.
void set_month_reported(AppliedPart& applied, const AppEnv& env, std::string_view month,
                        bool reported);

/// Ticks or unticks "Påminn om aktivitetsrapporten".
void set_reminder(AppliedPart& applied, const AppEnv& env, bool remind);

/// Shows the activity report's notice when one is due (at most every few seconds a look, and
/// only once the log is read). True when it showed one.
bool check_reminder(AppliedPart& applied, const AppEnv& env);

/// A click on a notice: when the last one shown was the reminder, the log opens on the report;
/// when it named ads of a watched search, the list shows that search's new ads; when it named
/// favourites' last days, the list shows the favourites, soonest last day first (and keeps that
/// order).
void notice_clicked(AppState& state);

/// The lasting notice about the log's file, or an empty text.
std::string applications_file_notice(const AppliedPart& applied);

}  // namespace kvarnlo
