// What the state needs from the outside world, as hooks that tests replace, and the real one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logon_start.hpp"
#include "applications/application_store.hpp"
#include "applications/applications.hpp"
#include "applications/kept_ad_store.hpp"
#include "cache/kept_lists.hpp"
#include "catalogue/municipalities.hpp"
#include "platform/clock.hpp"
#include "result.hpp"
#include "search/fetch_ad.hpp"
#include "search/search_ads.hpp"
#include "settings/hidden.hpp"
#include "settings/saved_searches.hpp"
#include "settings/settings.hpp"
#include "settings/store.hpp"

namespace kvarnlo {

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
  /// Fetches one whole ad; blocks, so it runs on a worker. Unset: the reading view asks nothing.
  std::function<AdFetch(const std::string& id)> fetch_ad;
  /// Reads an ad's kept copy, and lists the ids of the copies; block, so they run on a worker.
  /// Unset: there are none.
  std::function<KeptAdLoad(const std::string& id)> read_kept_ad;
  std::function<std::vector<std::string>()> list_kept_ads;
  /// Keeps an ad's copy, or deletes it; return at once. Unset: nothing is kept.
  std::function<void(KeptAd)> keep_ad;
  std::function<void(const std::string& id)> delete_kept_ad;
  /// Lists the ids whose copies were let go of in a run that could not tell whether they are still
  /// needed; blocks, so it runs on a worker. Unset: none.
  std::function<std::vector<std::string>()> list_released_kept_ads;
  /// Notes such a copy on disk for a later run, or takes the note away; returns at once.
  std::function<void(const std::string& id, bool released)> note_kept_ad_released;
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

/// The wall-clock time in seconds since 1970, from the environment's clock.
std::int64_t wall_seconds(const AppEnv& env);

/// A time in seconds since 1970 as "YYYY-MM-DD HH:MM" local time, by the environment's zone.
std::string date_time_text(const AppEnv& env, std::int64_t seconds);

}  // namespace kvarnlo
