// The one application object, the worker messages and the operations that start network work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ad_view.hpp"
#include "app/channel.hpp"
#include "app/logon_start.hpp"
#include "app/watched.hpp"
#include "applications/application_store.hpp"
#include "applications/applications.hpp"
#include "cache/kept_lists.hpp"
#include "catalogue/municipalities.hpp"
#include "platform/clock.hpp"
#include "result.hpp"
#include "search/job_ad.hpp"
#include "search/search_ads.hpp"
#include "settings/hidden.hpp"
#include "settings/settings.hpp"
#include "settings/store.hpp"
#include "watch/hidden_ads.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {

struct Municipalities {
  Result<std::vector<Municipality>> result;
  std::optional<ServiceRefusal> refused = {};  // the service asked for a pause
};

struct Ads {
  Result<AdList> result;
  bool background = false;
  AdIndex index;     // built by the worker from the list, for the filters and the city list
  SeenMerge seen{};  // the list merged into the seen set as it was when the fetch started
  // The list's new marks, worked out on the worker from those at the start of the fetch: the
  // ids, and per ad 1 (still marked) or 2 (not seen before), else 0.
  std::shared_ptr<IdSet> marks = {};
  std::vector<std::uint8_t> marked = {};
  std::uint64_t marks_version = 0;           // the state's marks_version at the start
  std::vector<SearchFailure> failures = {};  // municipalities missing from a successful list
  std::vector<std::string> ids = {};         // the municipalities asked for, sorted
  // The list's records once more, for the cache: copied here, not on the GUI thread.
  AdList to_keep = {};
  std::shared_ptr<const HiddenKeys> hidden_keys{};  // the hidden list as it was when it started
  HiddenMask hidden{};                              // the list's hidden ads under `hidden_keys`
  std::optional<ServiceRefusal> refused = {};       // the service asked for a pause; no list
  bool full = true;                                 // false: a check for new ads, merged in
  MonoTime started{};                               // when the fetch started
  std::int64_t started_wall = 0;                    // the same on the wall clock, in seconds
  // The list once more, for the next check to merge into (only while the check is on).
  std::shared_ptr<const AdList> listed = {};
  // Which ads each watched search matches, for the searches of `watch_version` at the start.
  WatchMatches watch = {};
  std::uint64_t watch_version = UINT64_MAX;
};

/// The new marks as a fetch starts.
struct MarksAtStart {
  std::shared_ptr<const IdSet> ids;  // null: none
  bool initialized = false;          // false: the result is the first, and marks nothing new
  std::uint64_t version = 0;
};

/// What the ad worker sends for its result: with a list, also its index, its merge into `seen`,
/// its new marks and which of its ads are hidden (by `hidden_keys`), so the GUI thread takes in
/// 87,000 ads without a pass over them; `ids` are the municipalities asked for.
Ads make_ads_message(Result<AdSearch> result, bool background, std::shared_ptr<const IdSet> seen,
                     const MarksAtStart& marks = {}, std::vector<std::string> ids = {},
                     std::shared_ptr<const HiddenKeys> hidden_keys = {});

/// Sent by the ad worker as each municipality is done, for a fetch the user waits for.
struct AdProgress {
  std::size_t done = 0;
  std::size_t total = 0;
};

/// The catalogue kept from an earlier run (empty: none), read at start.
struct KeptCatalogue {
  std::vector<Municipality> list;
};

/// The ad list kept from an earlier run, read at start after the catalogue.
struct KeptAdList {
  std::optional<KeptAds> kept;
  AdIndex index;                      // built by the reading worker
  std::vector<std::uint32_t> marked;  // places of the ads marked new, found by the worker
  // Which ads the watched searches match, worked out by the worker for the list `watched`.
  WatchMatches watch = {};
  std::shared_ptr<const SavedSearchList> watched = {};
};

/// The log-on entry as a request left it.
struct LogonEntryState {
  LogonOutcome outcome;
};

/// The applications log as read at start.
struct ApplicationsRead {
  LoadedApplications loaded;
};

/// What a worker sends: the result it ends with, or its progress.
using WorkerMessage = std::variant<Municipalities, Ads, AdProgress, KeptCatalogue, KeptAdList,
                                   LogonEntryState, ApplicationsRead>;

/// What the state needs from the outside world; tests replace pieces of it.
struct AppEnv {
  /// Sets `refused` when the service asked for a pause.
  std::function<Result<std::vector<Municipality>>(std::optional<ServiceRefusal>& refused)>
      fetch_municipalities;
  std::function<Result<AdSearch>(const std::vector<std::string>&, const SearchProgress&)>
      search_ads;
  /// The ads of the municipalities published after the given time. Unset: every periodic check
  /// fetches the whole list.
  std::function<Result<AdSearch>(const std::vector<std::string>&, const std::string&)>
      search_new_ads;
  /// A random number from 0 to 1 for spreading pauses. Unset: 1.
  std::function<double()> jitter;
  /// Saves at a save point; returns at once when the writing happens on another thread.
  std::function<void(const Settings&)> save_settings;
  /// Saves the hidden list after a change; returns at once like save_settings.
  std::function<void(const HiddenList&)> save_hidden;
  /// Saves the watched searches after a change; returns at once like save_settings.
  std::function<void(const SavedSearchList&)> save_searches;
  /// Waits, at most the given time, until every save so far is on disk; false when time ran out.
  std::function<bool(std::chrono::milliseconds)> wait_for_saves;
  std::function<void(std::string title, std::string body)> show_notification;
  /// The longest notice body the system shows whole, in UTF-16 code units.
  std::size_t notice_body_limit = 255;
  std::function<void(const std::string& url)> open_url;
  /// Reads, sets or removes the entry that starts the program at log-on; blocks, so it runs on
  /// a worker. Unset: the check box does nothing.
  std::function<LogonOutcome(LogonRequest)> logon_entry;
  std::function<MonoTime()> now;
  std::function<std::string()> time_of_day;
  /// The wall-clock time, for how recently ads were published. Unset: the system's clock.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  /// Starts `work` on a new thread; false when the system refuses one.
  std::function<bool(std::function<void()> work)> spawn;
  /// Lets go of data that is slow to free (a replaced ad list) away from the GUI thread. Unset:
  /// it is freed at once.
  std::function<void(std::shared_ptr<void> garbage)> dispose;
  /// The kept lists: read on a worker at start, written away from the GUI thread. Unset: none.
  std::function<std::optional<std::vector<Municipality>>()> read_kept_catalogue;
  std::function<std::optional<KeptAds>()> read_kept_ads;
  std::function<void(std::vector<Municipality>)> keep_catalogue;
  std::function<void(KeptAds)> keep_ads;
  /// Reads the applications log; blocks, so it runs on a worker. Unset: the log starts empty.
  std::function<LoadedApplications()> read_applications;
  /// Saves the log after a change; returns at once. Unset: nothing is saved.
  std::function<void(const ApplicationLog&)> save_applications;
  /// Reads the preferences; blocks, so it runs before the window opens or on a worker.
  std::function<LoadedPreferences()> read_preferences;
  /// Saves the preferences after a change; returns at once. Unset: nothing is saved.
  std::function<void(const Preferences&)> save_preferences;
  /// A time in seconds since 1970 as "YYYY-MM-DD HH:MM" local time. Unset: the system's zone.
  std::function<std::string(std::int64_t)> date_time;
};

/// The services the program talks to.
struct ServiceUrls {
  std::string jobsearch;
  std::string taxonomy;
  std::string platsbanken;
};

/// The real environment: the given services, the settings file with its writer thread, desktop
/// notifications, threads.
AppEnv default_env(const ServiceUrls& urls);

/// A service's request for a pause, kept per service.
struct ServicePause {
  std::optional<MonoTime> until;  // no request to the service before this
  int refusals = 0;               // refusals in a row, for the growing pause
  std::string until_text;         // "HH:MM" of `until`
};

struct AppState {
  std::vector<Municipality> municipalities;
  AdList ads;
  Settings settings;
  std::string search_text;
  std::string municipality_search;
  std::string city_filter;
  // The label filters (empty: all) and the "Publicerad" choice; like the city, not saved.
  std::string occupation_field_filter;
  std::string working_hours_filter;
  std::string employment_filter;
  Published published_filter = Published::any;
  std::string hide_word_text;  // the side panel's field for hiding headline words
  std::string status;
  Sender<WorkerMessage> sender;
  Receiver<WorkerMessage> receiver;
  MonoTime last_fetch{};
  bool favorites_only = false;
  bool new_only = false;
  bool loading_ads = false;
  bool refresh_queued = false;
  /// The settings file is there but could not be read at start: no save of this run reaches it,
  /// and the header says so.
  bool settings_unreadable = false;
  /// The system starts the program at log-on, as far as the last look at its entry showed; the
  /// settings file knows nothing of it.
  bool start_at_logon = false;
  /// A worker is reading or changing the log-on entry: the check box waits for it.
  bool logon_busy = false;

  /// More about the status, for its hover text and screen readers; belongs to the status only
  /// while `status` is still `status_detail_for`.
  std::string status_detail;
  std::string status_detail_for;
  /// The status is a step of a fetch's progress: shown, but not read out.
  bool status_is_progress = false;
  /// The user waits for the running fetch, which reports its progress.
  bool showing_progress = false;
  /// The catalogue on screen is the kept one and no fetched one has come yet.
  bool catalogue_is_kept = false;
  /// The kept lists are being read; a catalogue failure meanwhile waits for them.
  bool kept_read_pending = false;
  std::optional<std::string> catalogue_failure;  // such a failure, while it waits
  /// The ad list on screen is the kept one, fetched at this time; no fetched one has come yet.
  std::optional<std::int64_t> kept_ads_time;
  /// The last ad fetch failed before any list was on screen: told again if a kept list comes.
  std::optional<std::string> ad_fetch_failure;
  /// A fetched ad list has been applied in this run.
  bool fetched_ads_shown = false;
  /// The marks came back with a kept list while a fetch ran, after it took its snapshot.
  bool marks_from_kept = false;

  /// What the user hid, kept in a file of its own, and its normal forms (replaced whole on each
  /// change, so a worker can hold the ones it started with). Null keys: nothing hidden.
  HiddenList hidden;
  std::shared_ptr<const HiddenKeys> hidden_keys;
  /// Bumped at each change of `hidden`, so the hidden ads are worked out again.
  std::uint64_t hidden_version = 0;
  /// How the hidden list's file was at start; the header tells the user when it was not usable.
  HiddenFile hidden_file = HiddenFile::usable;
  /// A damaged file has been handed to a save, which moves it aside first.
  bool hidden_file_set_aside = false;

  /// The searches the user watches, and which listed ads they match.
  WatchedSearches watched;
  /// The side panel opens "Bevakningar" in the next frame (a search was just watched).
  bool reveal_watched = false;
  /// The name a watched search's field holds while it is edited, and the search's place (-1:
  /// none is edited).
  std::string watched_name_edit;
  std::int32_t watched_name_row = -1;

  /// The jobs applied for. Read on a worker at start: nothing changes them before it has come.
  ApplicationLog applications;
  ApplicationIndex application_index;  // ad id → place in `applications.entries`
  bool applications_read = false;
  ApplicationsFile applications_file = ApplicationsFile::usable;
  std::string applications_set_aside;      // the name a damaged log's file was moved to
  std::string applications_problem;        // why the last change to the log was refused
  std::uint64_t applications_version = 0;  // bumped at each change of the log
  /// The log is shown in place of the ad list.
  bool show_applications = false;
  /// The report's month ("YYYY-MM"); empty: the month the report is due for.
  std::string report_month;
  /// The log's view scrolls to this entry's place once (from a card's "Sökt ✓"); -1: none.
  std::int64_t applications_focus = -1;
  /// The last desktop notice shown was the report's reminder: a click on it opens the report.
  bool reminder_was_last_notice = false;
  MonoTime last_reminder_check{};
  bool reminder_checked = false;

  AppEnv env;
  /// Bumped whenever `ads` is replaced or emptied, so derived drawing data is rebuilt.
  std::uint64_t ads_version = 0;
  /// Derived data of the ad list, kept for speed; rebuilt from `ads` whenever it changes.
  AdListView ad_view;

  /// The ids of the ads marked new: not in `seen` before the result that brought them. Kept for
  /// the ads still listed, until opened or all cleared.
  SharedIdSet new_ads;
  /// Bumped whenever `new_ads` changes.
  std::uint64_t marks_version = 0;
  /// The pauses the services asked for, and what waits for them: a fetch the user started, the
  /// catalogue.
  ServicePause jobsearch_pause;
  ServicePause taxonomy_pause;
  bool retry_ad_fetch = false;
  bool retry_catalogue = false;
  /// The fetched list on screen, shared with the next check for new ads (null: none, or the
  /// check is off), the municipalities it is of, when the whole list was last fetched and when
  /// the fetch behind it started on the wall clock.
  std::shared_ptr<const AdList> listed;
  std::vector<std::string> listed_ids;
  std::optional<MonoTime> last_full_fetch;
  std::int64_t listed_since = 0;

  /// What the messages of one frame replaced, handed to `env.dispose` together once they are all
  /// applied: one freeing thread and one trim instead of one for each.
  std::vector<std::shared_ptr<void>> garbage;
};

constexpr const char* STATUS_LOADING_MUNICIPALITIES = "Laddar kommuner ...";
constexpr const char* STATUS_FETCHING_ADS = "Hämtar annonser ...";
constexpr const char* STATUS_CHOOSE_MUNICIPALITY = "Välj minst en kommun";

/// "Platsbanken ber Kvarnlo vänta. Nytt försök kl. {HH:MM}." for the pause.
std::string pause_status(const ServicePause& pause);

/// True while the pause lasts.
bool is_paused(const ServicePause& pause, MonoTime now);
/// Shown under the status line for the whole run while `settings_unreadable` is set.
constexpr const char* NOTICE_SETTINGS_UNREADABLE =
    "Inställningarna kunde inte läsas och lämnas orörda. Ändringar du gör nu sparas inte. "
    "Starta om Kvarnlo för att försöka igen.";

/// Shown under the status line for the whole run while the hidden list's file is unreadable.
constexpr const char* NOTICE_HIDDEN_UNREADABLE =
    "Listan över dolda annonser kunde inte läsas och lämnas orörd. Det du döljer nu gäller bara "
    "tills Kvarnlo stängs. Starta om Kvarnlo för att försöka igen.";
/// Shown while a damaged hidden list's file waits to be moved aside by the first save.
constexpr const char* NOTICE_HIDDEN_DAMAGED =
    "Listan över dolda annonser (hidden.json) är skadad, så inget döljs. Filen sparas undan som "
    "hidden.json.damaged när du döljer något.";
/// Shown once that save has been handed over.
constexpr const char* NOTICE_HIDDEN_SET_ASIDE =
    "Listan över dolda annonser var skadad och har sparats undan som hidden.json.damaged.";

/// The notice about the hidden list's file, or an empty text when there is none.
std::string_view hidden_file_notice(const AppState& state);

/// Builds the state as at start: channel, loaded settings, status "Laddar kommuner ...".
AppState make_app_state(AppEnv env, Settings settings);

/// The same with a channel made earlier, on which workers may already have sent; `kept_read`
/// tells that the kept lists are being read onto it.
AppState make_app_state(AppEnv env, Settings settings,
                        std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> channel,
                        bool kept_read);

/// Starts the worker that reads the kept lists onto `sender`, before there is a state (so that
/// reading overlaps opening the window), matching the kept ads against `watched` there; false
/// when none was started.
bool start_kept_lists_read(const AppEnv& env, const Sender<WorkerMessage>& sender,
                           std::shared_ptr<const SavedSearchList> watched = {});

/// Starts the worker that reads the kept catalogue and ad list; each arrives as a message.
void start_kept_lists_read(AppState& state);

/// The status of a kept list on screen while a fresh one is fetched.
std::string kept_ads_status(const AppState& state);

/// Starts a catalogue worker; while the service's pause lasts, says so instead and leaves the
/// fetch for when it is over.
void start_municipality_fetch(AppState& state);

/// Starts an ad worker for the selection, or queues one while another runs. While the service's
/// pause lasts nothing is sent: a fetch the user asked for is told so and waits for the end of
/// it. A background fetch is a check for new ads when the list on screen was fetched for the
/// same selection less than six hours ago.
void start_ad_fetch(AppState& state, bool background);

/// Starts a worker that carries out the request on the log-on entry, unless one runs already.
/// Asking for on or off shows that state at once; the worker's answer has the last word.
void start_logon_request(AppState& state, LogonRequest request);

/// Applies one worker message to the state.
void handle_message(AppState& state, WorkerMessage message);

/// Applies every waiting message in arrival order; returns how many there were.
std::size_t apply_worker_results(AppState& state);

/// The frame's work before drawing: apply worker results, then the periodic check. Returns
/// true when it changed anything the window shows.
bool run_background_steps(AppState& state);

/// Replaces the ad list together with what is derived from it (built here unless `index` is given).
void replace_ads(AppState& state, AdList ads, AdIndex* index = nullptr);

/// Clears the new mark of the ad at `index` in `state.ads`.
void clear_new_mark(AppState& state, std::size_t index);

/// Clears every new mark.
void clear_new_marks(AppState& state);

/// The filters the state's choices make; `query` holds the normalised search text and `since`
/// the "Publicerad" limit, both kept by the caller.
AdFilter current_filter(const AppState& state, std::string& query, std::string& since);

/// Installs the hidden list read at start and how its file was.
void set_hidden_list(AppState& state, HiddenList list, HiddenFile file = HiddenFile::usable);

/// Hides every ad of the employer (by normal form); saves the list. False when nothing changed
/// (an empty employer, one already hidden, a full list).
bool hide_employer_ads(AppState& state, std::string_view employer);

/// Hides every ad whose normalised headline holds the word; saves the list. False when nothing
/// changed (a blank word, one already hidden, a full list).
bool hide_headline_word(AppState& state, std::string_view word);

/// Shows the employer's ads again; saves the list.
void show_employer_again(AppState& state, std::string_view employer);

/// Shows the ads hidden by the word again; saves the list.
void show_word_again(AppState& state, std::string_view word);

/// Makes sure the ad view knows which ads are hidden (worked out only after a change).
void refresh_hidden_ads(AppState& state);

/// True when `name` is "enköping" with only A–Z folded.
bool is_default_municipality_name(std::string_view name);

}  // namespace kvarnlo
