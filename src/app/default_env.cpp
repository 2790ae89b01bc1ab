// The real world's wiring: the services, the writer threads of the files, the desktop, threads.
#include <algorithm>
#include <random>
#include <thread>
#include <utility>

#include "app/app_env.hpp"
#include "platform/memory.hpp"
#include "platform/notify.hpp"
#include "platform/open_url.hpp"
#include "search/search_ads.hpp"
#include "settings/store.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

AppEnv default_env(const ServiceUrls& urls) {
  AppEnv env;
  env.fetch_municipalities = [taxonomy = urls.taxonomy](std::optional<ServiceRefusal>& refused) {
    return fetch_municipalities(taxonomy, HTTP_TIME_LIMIT, &refused);
  };
  env.search_ads = [config = SearchConfig{urls.jobsearch, urls.platsbanken}](
                       const std::vector<std::string>& ids, const SearchProgress& progress) {
    return search_ads(config, ids, progress);
  };
  env.search_new_ads = [config = SearchConfig{urls.jobsearch, urls.platsbanken}](
                           const std::vector<std::string>& ids, const std::string& after) {
    return search_new_ads(config, ids, after);
  };
  env.jitter = [generator = std::make_shared<std::mt19937>(std::random_device{}())] {
    return std::uniform_real_distribution<double>(0.0, 1.0)(*generator);
  };
  // One writer thread for the user's own files, shared by every copy of the environment; the
  // applications log's entries are shared with it, not copied.
  std::shared_ptr<FileWriter> writer = make_file_writer();
  env.save_settings = [writer](const Settings& settings) {
    queue_settings_save(*writer, settings);
  };
  env.save_hidden = [writer](const HiddenList& list) { queue_hidden_save(*writer, list); };
  env.save_searches = [writer](const SavedSearchList& list) { queue_searches_save(*writer, list); };
  env.read_preferences = load_preferences_for_run;
  env.save_preferences = [writer](const Preferences& p) { queue_preferences_save(*writer, p); };
  env.notice_body_limit = notice_body_limit();
  // The kept lists have a writer thread of their own: 87,000 ads must not delay the settings.
  std::shared_ptr<FileWriter> kept = make_file_writer();
  // Found once: a save then costs the GUI thread no look at the environment or the disk.
  const std::filesystem::path log_file = applications_path();
  env.read_applications = [log_file] { return load_applications(log_file); };
  // The blocks of entries shared with the writer; saves come from the GUI thread only.
  env.save_applications = [writer, log_file, blocks = std::make_shared<ApplicationBlocks>()](
                              const ApplicationLog& log) {
    queue_applications_save(*writer, log_file, log, *blocks);
  };
  env.fetch_ad = [config = SearchConfig{urls.jobsearch, urls.platsbanken}](const std::string& id) {
    return fetch_ad(config, id);
  };
  const std::filesystem::path ads_folder = log_file.parent_path() / KEPT_ADS_FOLDER;
  env.read_kept_ad = [ads_folder](const std::string& id) { return load_kept_ad(ads_folder, id); };
  env.list_kept_ads = [ads_folder] { return list_kept_ads(ads_folder); };
  env.keep_ad = [writer, ads_folder](KeptAd copy) {
    queue_kept_ad_save(*writer, ads_folder, std::move(copy));
  };
  env.delete_kept_ad = [writer, ads_folder](const std::string& id) {
    queue_kept_ad_delete(*writer, ads_folder, id);
  };
  env.list_released_kept_ads = [ads_folder] { return list_released_kept_ads(ads_folder); };
  env.note_kept_ad_released = [writer, ads_folder](const std::string& id, bool released) {
    queue_kept_ad_release_note(*writer, ads_folder, id, released);
  };
  env.wait_for_saves = [writer, kept](std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
      return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now()),
                      std::chrono::milliseconds(0));
    };
    const bool own = wait_for_file_writes(*writer, limit);
    return wait_for_file_writes(*kept, left()) && own;
  };
  env.read_kept_catalogue = []() -> std::optional<std::vector<Municipality>> {
    const auto folder = kept_lists_folder();
    return folder ? read_kept_catalogue(*folder) : std::nullopt;
  };
  env.read_kept_ads = []() -> std::optional<KeptAds> {
    const auto folder = kept_lists_folder();
    return folder ? read_kept_ads(*folder) : std::nullopt;
  };
  env.keep_catalogue = [kept](std::vector<Municipality> list) {
    if (const auto folder = kept_lists_folder())
      queue_kept_catalogue(*kept, *folder, std::move(list));
  };
  env.keep_ads = [kept](KeptAds ads) {
    if (const auto folder = kept_lists_folder()) queue_kept_ads(*kept, *folder, std::move(ads));
  };
  env.date_time = local_date_time;
  env.show_notification = [](std::string title, std::string body) {
    show_desktop_notification(std::move(title), std::move(body), TR("Öppna Kvarnlo"));
  };
  env.open_url = [](const std::string& url) {
    // Only web addresses reach the system's opener, whatever an ad's record holds.
    if (url.starts_with("https://") || url.starts_with("http://")) open_url(url);
  };
  env.logon_entry = carry_out_logon_request;
  env.now = monotonic_now;
  env.time_of_day = local_time_hhmm;
  env.wall_clock = [] { return std::chrono::system_clock::now(); };
  env.spawn = [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  env.dispose = [](std::shared_ptr<void> garbage) {
    try {
      std::thread([garbage = std::move(garbage)]() mutable {
        garbage.reset();
        // Tens of thousands of small texts were freed in pools of several threads. Trimming locks
        // every pool, the GUI thread's too: done once the frames of a new list are drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        release_free_memory();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: freed here, as it would have been anyway.
    }
  };
  return env;
}

}  // namespace kvarnlo
