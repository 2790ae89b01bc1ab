// The applications log's operations on the GUI thread. Every change replaces whole entries and
// hands the log to the writer, which shares the entries instead of copying them.
#include "app/applied_jobs.hpp"

#include <algorithm>

#include "app/ad_view.hpp"
#include "app/app_state.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

// The reminder is looked at on the idle tick, not more often: the day and the hour are all it
// depends on besides the log.
constexpr std::chrono::seconds REMINDER_CHECK_INTERVAL{5};

// The edits below end here once the log holds the new data. The raised version tells holders of
// derived data that theirs is out of date, and an earlier problem text goes because a change has
// now succeeded. A file that could not be read is not written over.
void log_changed(AppliedPart& applied, const AppEnv& env) {
  ++applied.version;
  applied.problem.clear();
  if (env.save_applications && applied.file != ApplicationsFile::unreadable)
    env.save_applications(applied.log);
}

// Puts a new object in the slot instead of changing the old one, which a writer may still share.
// `place` must be in range. The index stays right because the position is kept and the callers
// change only date, status or note, not the ad id.
void replace_entry(AppliedPart& applied, const AppEnv& env, std::size_t place, Application entry) {
  applied.log.entries[place] = std::make_shared<const Application>(std::move(entry));
  log_changed(applied, env);
}

}  // namespace

std::string swedish_now(const AppEnv& env) {
  return swedish_time_text(env.wall_clock ? env.wall_clock() : std::chrono::system_clock::now());
}

std::string swedish_today(const AppEnv& env) { return std::string(date_of(swedish_now(env))); }

void start_applications_read(AppState& state) {
  // With no reader or no threads the log still counts as read, since editing waits for that.
  if (!state.env.read_applications || !state.env.spawn) {
    set_applications(state.applied, {});
    return;
  }
  // The worker gets copies of the sender and the hook, not the state, which stays with the GUI
  // thread; the answer comes back as a message that ends in `set_applications`.
  auto work = [sender = state.sender, read = state.env.read_applications] {
    sender.send(ApplicationsRead{read()});
  };
  // If no thread could be started, the read blocks here rather than leaving the log closed for the
  // run.
  if (!state.env.spawn(work)) set_applications(state.applied, state.env.read_applications());
}

// Raises the version itself instead of calling `log_changed`, which would write the log just read
// back to disk.
void set_applications(AppliedPart& applied, LoadedApplications loaded) {
  applied.log = std::move(loaded.log);
  applied.index = index_applications(applied.log);
  applied.file = loaded.file;
  applied.set_aside = loaded.set_aside.filename().string();
  applied.set_aside_beside = loaded.set_aside_beside;
  applied.read = true;
  ++applied.version;
}

// The index maps an ad id to a position in `entries`. The pointer is null when there is no entry
// and is not to be kept across a change, which may replace or drop the entry.
const Application* application_for(const AppliedPart& applied, std::string_view ad_id) {
  const auto at = applied.index.find(absl::string_view(ad_id.data(), ad_id.size()));
  return at == applied.index.end() ? nullptr : applied.log.entries[at->second].get();
}

// An edit made before the read is done would be lost when `set_applications` replaces the whole
// log.
bool applications_editable(const AppliedPart& applied) {
  return applied.read && applied.file != ApplicationsFile::unreadable;
}

// False without a text when the log is closed or already has the ad; a full log or a refused entry
// leaves its reason in `applied.problem`.
bool mark_applied(AppliedPart& applied, const AppEnv& env, const JobAd& ad) {
  if (!applications_editable(applied) || application_for(applied, ad.id())) return false;
  if (std::string full = log_full_problem(applied.log); !full.empty()) {
    applied.problem = std::move(full);
    return false;
  }
  auto entry = application_for_ad(ad, swedish_today(env));
  if (!entry) {
    applied.problem = std::move(entry.error());
    return false;
  }
  // Done before the push, while the size is still the new entry's position (3 when there are three
  // entries) and the id has not been moved away.
  applied.index.try_emplace(entry->ad_id, applied.log.entries.size());
  applied.log.entries.push_back(std::make_shared<const Application>(std::move(*entry)));
  log_changed(applied, env);
  return true;
}

bool add_application(AppliedPart& applied, const AppEnv& env, Application entry,
                     std::string& problem) {
  if (!applications_editable(applied)) {
    problem = tr("Loggen kan inte ändras just nu.");
    return false;
  }
  problem = log_full_problem(applied.log);
  if (!problem.empty()) return false;
  auto added = hand_entry(std::move(entry), swedish_today(env));
  if (!added) {
    problem = std::move(added.error());
    return false;
  }
  applied.log.entries.push_back(std::make_shared<const Application>(std::move(*added)));
  log_changed(applied, env);
  return true;
}

// A date equal to the stored one counts as success but saves nothing. A refused date leaves its
// reason in `problem`; a closed log or a bad `place` leaves `problem` untouched.
bool set_application_date(AppliedPart& applied, const AppEnv& env, std::size_t place,
                          std::string_view date, std::string& problem) {
  if (!applications_editable(applied) || place >= applied.log.entries.size()) return false;
  problem = applied_date_problem(date, swedish_today(env));
  if (!problem.empty()) return false;
  Application entry = *applied.log.entries[place];
  if (entry.applied == date) return true;
  entry.applied = date;
  replace_entry(applied, env, place, std::move(entry));
  return true;
}

void set_application_status(AppliedPart& applied, const AppEnv& env, std::size_t place,
                            ApplicationStatus status) {
  if (!applications_editable(applied) || place >= applied.log.entries.size()) return;
  Application entry = *applied.log.entries[place];
  if (entry.status == status) return;
  entry.status = status;
  replace_entry(applied, env, place, std::move(entry));
}

bool set_application_note(AppliedPart& applied, const AppEnv& env, std::size_t place,
                          std::string_view note, std::string& problem) {
  if (!applications_editable(applied) || place >= applied.log.entries.size()) return false;
  Application entry = *applied.log.entries[place];
  if (entry.note == note) return true;
  entry.note = note;
  // Measured on the changed copy, so a refused note leaves the logged entry as it was.
  problem = entry_limit_problem(entry);
  if (!problem.empty()) return false;
  replace_entry(applied, env, place, std::move(entry));
  return true;
}

void remove_application(AppliedPart& applied, const AppEnv& env, std::size_t place) {
  if (!applications_editable(applied) || place >= applied.log.entries.size()) return;
  applied.log.entries.erase(applied.log.entries.begin() + static_cast<std::ptrdiff_t>(place));
  // Erasing moves the later entries down one: with place 1 of four gone, 2 and 3 become 1 and 2,
  // so the stored positions must be rebuilt.
  applied.index = index_applications(applied.log);
  log_changed(applied, env);
}

void set_month_reported(AppliedPart& applied, const AppEnv& env, std::string_view month,
                        bool reported) {
  if (!applications_editable(applied)) return;
  auto& months = applied.log.reported;
  const auto at = std::find_if(months.begin(), months.end(),
                               [&](const ReportedMonth& r) { return r.month == month; });
  // Stops when the month is already as asked. This keeps a month from being listed twice,
  // preserves its first report date, and ensures that `erase` below has an element to remove.
  if (reported == (at != months.end())) return;
  if (reported)
    months.push_back({std::string(month), swedish_today(env)});
  else
    months.erase(at);
  log_changed(applied, env);
}

void set_reminder(AppliedPart& applied, const AppEnv& env, bool remind) {
  if (!applications_editable(applied) || applied.log.remind == remind) return;
  applied.log.remind = remind;
  log_changed(applied, env);
}

bool check_reminder(AppliedPart& applied, const AppEnv& env) {
  if (!applications_editable(applied)) return false;
  const MonoTime now = env.now ? env.now() : MonoTime{};
  // The flag lets the first check through, when there is no earlier time to compare with. After a
  // check at 100 s, a call at 104 s stops here and one at 105 s goes on.
  if (applied.reminder_checked && now - applied.last_reminder_check < REMINDER_CHECK_INTERVAL)
    return false;
  applied.reminder_checked = true;
  applied.last_reminder_check = now;
  // One reading serves both the decision and the date noted, so midnight cannot fall between them.
  const std::string time = swedish_now(env);
  const auto notice = due_reminder(applied.log, time);
  if (!notice) return false;
  // Noted in the file before it shows, so that a restart today shows no second one.
  applied.log.last_reminder = date_of(time);
  log_changed(applied, env);
  if (env.show_notification) env.show_notification(notice->title, notice->body);
  // Remembered for `notice_clicked`, which acts on the latest notice.
  applied.last_notice = NoticeKind::report;
  applied.report_month = notice->month;
  return true;
}

void notice_clicked(AppState& state) {
  switch (state.applied.last_notice) {
    case NoticeKind::new_ads:
      // With watched searches, the list shows what it named.
      if (const auto& search = state.watched.notice_search) {
        show_watched_search(state, *search);
        state.filters.new_only = true;
      }
      return;
    case NoticeKind::report:
      state.applied.shown = true;
      // Worked out from the day of the click, replacing the month stored when the notice was
      // shown.
      state.applied.report_month = report_month_for(swedish_today(state.env));
      return;
    case NoticeKind::deadline:
      state.applied.shown = false;
      state.filters.favorites_only = true;
      choose_sort_order(state, SortOrder::deadline);
      return;
  }
}

std::string applications_file_notice(const AppliedPart& applied) {
  switch (applied.file) {
    case ApplicationsFile::usable:
      return {};
    case ApplicationsFile::damaged:
      return fill(tr("Loggen över sökta jobb (applications.json) var skadad och har sparats undan "
                     "som {name}. Loggen börjar om tom."),
                  {{"name", applied.set_aside}});
    case ApplicationsFile::unreadable:
      return tr(
          "Loggen över sökta jobb (applications.json) kunde inte läsas och lämnas orörd. Det du "
          "ändrar i den nu sparas inte. Starta om Kvarnlo för att försöka igen.");
  }
  // Reached only with a value outside the three cases, which all return.
  return {};
}

}  // namespace kvarnlo
