// Worker start operations and the handling of their messages on the GUI thread.
#include "app/app_state.hpp"

#include <algorithm>
#include <bit>
#include <random>
#include <thread>
#include <utility>

#include "app/applied_jobs.hpp"
#include "catalogue/text_keys.hpp"
#include "platform/memory.hpp"
#include "platform/notify.hpp"
#include "platform/open_url.hpp"
#include "search/search_ads.hpp"
#include "settings/store.hpp"
#include "watch/watch.hpp"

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
  env.save_applications = [writer, log_file](const ApplicationLog& log) {
    queue_applications_save(*writer, log_file, log);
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
    show_desktop_notification(std::move(title), std::move(body));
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

namespace {

/// A new status text; whatever detail and quiet the last one had goes with it.
void set_status(AppState& state, std::string text) {
  state.status = std::move(text);
  state.status_is_progress = false;
}

std::string kept_time_text(const AppState& state) {
  const std::int64_t at = state.kept_ads_time.value_or(0);
  return state.env.date_time ? state.env.date_time(at) : local_date_time(at);
}

/// Leaves `garbage` to be freed with the rest of this frame's (`dispose_garbage`).
void throw_away(AppState& state, std::shared_ptr<void> garbage) {
  if (garbage) state.garbage.push_back(std::move(garbage));
}

void dispose_garbage(AppState& state) {
  if (state.garbage.empty()) return;
  auto all = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(state.garbage));
  state.garbage.clear();
  if (state.env.dispose) state.env.dispose(std::move(all));
}

std::int64_t wall_seconds(const AppState& state) {
  const auto now = state.env.wall_clock ? state.env.wall_clock() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

/// Starts the pause a refusal asks for, ending on a whole minute so that the status's "HH:MM" is
/// exact, and never more than an hour from now.
void pause_service(AppState& state, ServicePause& pause, const ServiceRefusal& refusal) {
  ++pause.refusals;
  const std::int64_t now_wall = wall_seconds(state);
  const auto wall = std::chrono::system_clock::time_point{std::chrono::seconds{now_wall}};
  const double jitter = state.env.jitter ? state.env.jitter() : 1.0;
  const std::int64_t wait = service_wait(refusal, pause.refusals, wall, jitter).count();
  std::int64_t until = now_wall + wait;
  const std::int64_t to_minute = (60 - until % 60) % 60;
  until += until - now_wall + to_minute > MAX_SERVICE_WAIT.count() ? to_minute - 60 : to_minute;
  pause.until = state.env.now() + MonoTime(static_cast<double>(until - now_wall));
  const std::string text =
      state.env.date_time ? state.env.date_time(until) : local_date_time(until);
  const std::size_t space = text.rfind(' ');
  pause.until_text = space == std::string::npos ? text : text.substr(space + 1);
}

void end_pause(ServicePause& pause) {
  pause.until.reset();
  pause.refusals = 0;
}

}  // namespace

std::string pause_status(const ServicePause& pause) {
  return "Platsbanken ber Kvarnlo vänta. Nytt försök kl. " + pause.until_text + ".";
}

bool is_paused(const ServicePause& pause, MonoTime now) {
  return pause.until && now < *pause.until;
}

AppState make_app_state(AppEnv env, Settings settings) {
  return make_app_state(std::move(env), std::move(settings), make_channel<WorkerMessage>(), false);
}

AppState make_app_state(AppEnv env, Settings settings,
                        std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> channel,
                        bool kept_read) {
  AppState state;
  state.sender = std::move(channel.first);
  state.receiver = std::move(channel.second);
  state.kept_read_pending = kept_read;
  state.settings = std::move(settings);
  state.status = STATUS_LOADING_MUNICIPALITIES;
  state.env = std::move(env);
  state.last_fetch = state.env.now();
  return state;
}

void start_municipality_fetch(AppState& state) {
  if (is_paused(state.taxonomy_pause, state.env.now())) {
    state.retry_catalogue = true;
    set_status(state, pause_status(state.taxonomy_pause));
    return;
  }
  state.retry_catalogue = false;
  auto work = [sender = state.sender, fetch = state.env.fetch_municipalities] {
    std::optional<ServiceRefusal> refused;
    auto result = fetch(refused);
    sender.send(Municipalities{std::move(result), std::move(refused)});
  };
  if (!state.env.spawn(work)) {
    // Reported like any failed fetch, in the next frame.
    state.sender.send(Municipalities{fail("kunde inte starta en bakgrundstråd")});
  }
}

void start_ad_fetch(AppState& state, bool background) {
  if (state.loading_ads) {
    state.refresh_queued = true;
    return;
  }
  if (state.settings.selected.empty()) return;
  const MonoTime now = state.env.now();
  if (is_paused(state.jobsearch_pause, now)) {
    // Not sent: the user is told when it will be, and it goes then by itself.
    if (!background) {
      state.retry_ad_fetch = true;
      set_status(state, pause_status(state.jobsearch_pause));
    }
    return;
  }
  if (!background) state.retry_ad_fetch = false;
  state.loading_ads = true;
  state.last_fetch = now;
  std::vector<std::string> ids(state.settings.selected.begin(), state.settings.selected.end());
  std::sort(ids.begin(), ids.end());
  // A check asks only for the ads published since the list's fetch, in one request, and merges
  // them in; the whole list is fetched again at start, on request, for another selection and
  // once it is six hours old.
  const bool check = background && state.env.search_new_ads && state.listed &&
                     state.listed_ids == ids && state.last_full_fetch &&
                     !full_fetch_due(*state.last_full_fetch, now);
  std::string published_after;
  if (check)
    published_after = published_after_text(
        std::chrono::system_clock::time_point{std::chrono::seconds{state.listed_since}});
  const std::int64_t started_wall = wall_seconds(state);
  // The user waits for this one: tell how far it got, unless a kept list already fills the
  // window and says that new ads are on their way.
  state.showing_progress = !background && ids.size() > 1 && !state.kept_ads_time;
  if (!background) {
    set_status(state, state.kept_ads_time ? kept_ads_status(state) : STATUS_FETCHING_ADS);
  }
  // Only a successful ad result changes the seen set, and only one ad worker runs at a time: the
  // set handed over here is still the state's own when the result is applied.
  // The marks are shared with the worker, not copied: they can be as many as the ads.
  MarksAtStart marks{state.new_ads.share(), state.settings.initialized, state.marks_version};
  auto work = [sender = state.sender, search = state.env.search_ads,
               search_new = state.env.search_new_ads, ids, background, check,
               published_after = std::move(published_after),
               listed = check ? state.listed : nullptr, keep_listed = state.settings.notify, now,
               started_wall, progress = state.showing_progress, seen = state.settings.seen.share(),
               marks = std::move(marks), hidden = state.hidden_keys, watched = state.watched.list,
               watch_version = state.watched.version]() mutable {
    SearchProgress report;
    if (progress)
      report = [&sender](std::size_t done, std::size_t total) {
        sender.send(AdProgress{done, total});
      };
    auto result = check ? search_new(ids, published_after) : search(ids, report);
    if (check && result && !result->refused) result->ads = merge_new_ads(*listed, result->ads);
    listed.reset();
    Ads message = make_ads_message(std::move(result), background, std::move(seen), marks,
                                   std::move(ids), std::move(hidden));
    message.full = !check;
    if (message.result) message.watch = match_watched(message.index, *watched);
    message.watch_version = watch_version;
    message.started = now;
    message.started_wall = started_wall;
    if (keep_listed && message.result)
      message.listed = std::make_shared<const AdList>(*message.result);
    sender.send(std::move(message));
  };
  if (!state.env.spawn(work)) {
    // Never stay "loading" for ever: the failure arrives as an ordinary failed result.
    state.sender.send(make_ads_message(fail("kunde inte starta en bakgrundstråd"), background, {}));
  }
}

void start_logon_request(AppState& state, LogonRequest request) {
  if (!state.env.logon_entry || state.logon_busy) return;
  state.logon_busy = true;
  const bool was_on = state.start_at_logon;
  if (request != LogonRequest::Check) state.start_at_logon = request == LogonRequest::On;
  auto work = [sender = state.sender, entry = state.env.logon_entry, request] {
    sender.send(LogonEntryState{entry(request)});
  };
  if (!state.env.spawn(work)) {
    // Nothing changed: the box goes back to what the entry was.
    state.sender.send(LogonEntryState{
        {was_on, "Kunde inte ändra start vid inloggning: kunde inte starta en bakgrundstråd"}});
  }
}

bool is_default_municipality_name(std::string_view name) {
  constexpr std::string_view WANTED = "enk\xC3\xB6ping";
  if (name.size() != WANTED.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if (c != WANTED[i]) return false;
  }
  return true;
}

Ads make_ads_message(Result<AdSearch> result, bool background, std::shared_ptr<const IdSet> seen,
                     const MarksAtStart& marks, std::vector<std::string> ids,
                     std::shared_ptr<const HiddenKeys> hidden_keys) {
  Ads message;
  message.background = background;
  message.ids = std::move(ids);
  message.hidden_keys = std::move(hidden_keys);
  if (result && result->refused) {
    message.refused = std::move(result->refused);
    message.result = fail("HTTP " + std::to_string(message.refused->status));
  } else if (result) {
    message.result = std::move(result->ads);
    const AdList& ads = *message.result;
    message.to_keep = ads;  // the texts are shared
    message.failures = std::move(result->failures);
    message.index = build_ad_index(ads);
    message.seen = merge_seen(std::move(seen), ads);
    message.marks_version = marks.version;
    message.marks = std::make_shared<IdSet>();
    message.marked.assign(ads.size(), 0);
    if (marks.ids && !marks.ids->empty()) {
      for (std::size_t i = 0; i < ads.size(); ++i) {
        const std::string_view id = ads[i].id();
        if (!marks.ids->contains(absl::string_view(id.data(), id.size()))) continue;
        message.marked[i] = 1;
        message.marks->emplace(id);
      }
    }
    if (marks.initialized) {
      for (const std::uint32_t i : message.seen.fresh_ads) {
        if (message.marked[i]) continue;
        message.marked[i] = 2;
        message.marks->emplace(ads[i].id());
      }
    }
    if (message.hidden_keys) {
      // A hidden ad is no news: it carries no mark.
      message.hidden = hidden_mask(ads, *message.hidden_keys);
      if (message.hidden.size() == ads.size())
        for (std::size_t i = 0; i < ads.size(); ++i)
          if (message.hidden[i] && message.marked[i]) {
            message.marked[i] = 0;
            message.marks->erase(absl::string_view(ads[i].id().data(), ads[i].id().size()));
          }
    }
  } else {
    message.result = fail(std::move(result.error()));
  }
  return message;
}

std::string_view hidden_file_notice(const AppState& state) {
  switch (state.hidden_file) {
    case HiddenFile::usable:
      return {};
    case HiddenFile::damaged:
      return state.hidden_file_set_aside ? NOTICE_HIDDEN_SET_ASIDE : NOTICE_HIDDEN_DAMAGED;
    case HiddenFile::unreadable:
      return NOTICE_HIDDEN_UNREADABLE;
  }
  return {};
}

namespace {

const HiddenKeys& keys_of(const AppState& state) {
  static const HiddenKeys none;
  return state.hidden_keys ? *state.hidden_keys : none;
}

/// Drops the new marks of hidden ads, so that "Visa bara nya" counts what it can show.
void drop_hidden_marks(AppState& state) {
  AdListView& view = state.ad_view;
  const AdList& ads = state.ads;
  if (state.new_ads.empty() || view.hidden.size() != ads.size()) return;
  refresh_marks(view, ads, state.new_ads.get(), state.marks_version);
  bool dropped = false;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    if (!view.hidden[i] || !view.marked[i]) continue;
    const std::string_view id = ads[i].id();
    state.new_ads.edit().erase(absl::string_view(id.data(), id.size()));
    view.marked[i] = 0;
    --view.marked_count;
    dropped = true;
  }
  if (dropped) view.marks_version = ++state.marks_version;
}

/// After a change of the list: new keys, a new version, the hidden ads anew, and a save.
void hidden_list_changed(AppState& state) {
  state.hidden_keys = std::make_shared<const HiddenKeys>(hidden_keys(state.hidden));
  ++state.hidden_version;
  refresh_hidden_ads(state);
  drop_hidden_marks(state);
  if (state.env.save_hidden) state.env.save_hidden(state.hidden);
  if (state.hidden_file == HiddenFile::damaged) state.hidden_file_set_aside = true;
}

/// Where the ads with the given ids are in the list.
std::vector<std::uint32_t> marked_places(const AdList& ads, const std::vector<std::string>& ids) {
  std::vector<std::uint32_t> places;
  if (ids.empty()) return places;
  const absl::flat_hash_set<std::string_view> wanted(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ads.size(); ++i)
    if (wanted.contains(ads[i].id())) places.push_back(static_cast<std::uint32_t>(i));
  return places;
}

}  // namespace

void start_kept_lists_read(AppState& state) {
  state.kept_read_pending = start_kept_lists_read(state.env, state.sender, state.watched.list);
}

bool start_kept_lists_read(const AppEnv& env, const Sender<WorkerMessage>& sender_,
                           std::shared_ptr<const SavedSearchList> watched) {
  if (!env.read_kept_catalogue || !env.read_kept_ads || !env.spawn) return false;
  auto work = [sender = sender_, read_catalogue = env.read_kept_catalogue,
               read_ads = env.read_kept_ads, watched = std::move(watched)] {
    // The catalogue first: it is small, and the picker and the ad fetch need it.
    std::optional<std::vector<Municipality>> catalogue = read_catalogue();
    sender.send(KeptCatalogue{catalogue ? std::move(*catalogue) : std::vector<Municipality>{}});
    KeptAdList ads{read_ads(), {}, {}};
    if (ads.kept) {
      ads.index = build_ad_index(ads.kept->ads);
      ads.marked = marked_places(ads.kept->ads, ads.kept->new_ads);
      if (watched) ads.watch = match_watched(ads.index, *watched);
      ads.watched = watched;
    }
    sender.send(std::move(ads));
  };
  return env.spawn(work);
}

std::string kept_ads_status(const AppState& state) {
  return "Visar annonser från " + kept_time_text(state) + ". Hämtar nya ...";
}

void set_hidden_list(AppState& state, HiddenList list, HiddenFile file) {
  state.hidden = std::move(list);
  sort_hidden_list(state.hidden);  // a file written by hand may hold any order
  state.hidden_file = file;
  state.hidden_keys = std::make_shared<const HiddenKeys>(hidden_keys(state.hidden));
  ++state.hidden_version;
}

bool hide_employer_ads(AppState& state, std::string_view employer) {
  if (!hide_employer(state.hidden, employer)) return false;
  hidden_list_changed(state);
  return true;
}

bool hide_headline_word(AppState& state, std::string_view word) {
  if (!hide_word(state.hidden, word)) return false;
  hidden_list_changed(state);
  return true;
}

void show_employer_again(AppState& state, std::string_view employer) {
  // A copy: the text may be one of the entries about to go.
  if (unhide_employer(state.hidden, std::string(employer))) hidden_list_changed(state);
}

void show_word_again(AppState& state, std::string_view word) {
  if (unhide_word(state.hidden, std::string(word))) hidden_list_changed(state);
}

void refresh_hidden_ads(AppState& state) {
  refresh_ad_view(state.ad_view, state.ads, state.ads_version);
  refresh_hidden(state.ad_view, state.ads, keys_of(state), state.hidden_version);
}

void clear_new_mark(AppState& state, std::size_t index) {
  if (index >= state.ads.size()) return;
  const std::string_view id = state.ads[index].id();
  if (!state.new_ads.contains(id)) return;
  state.new_ads.edit().erase(absl::string_view(id.data(), id.size()));
  ++state.marks_version;
  // The view follows at once, without a pass over every ad.
  AdListView& view = state.ad_view;
  if (view.marked.size() == state.ads.size() && view.marks_version + 1 == state.marks_version) {
    view.marks_version = state.marks_version;
    if (view.marked[index]) {
      view.marked[index] = 0;
      --view.marked_count;
    }
  }
}

void clear_new_marks(AppState& state) {
  if (state.new_ads.empty()) return;
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(state.new_ads.share());
  state.new_ads.clear();
  ++state.marks_version;
  if (state.env.dispose) state.env.dispose(std::move(old));
}

AdFilter current_filter(const AppState& state, std::string& query, std::string& since) {
  query = normalize_text(state.search_text);
  since = published_cutoff(state.published_filter, state.env.wall_clock
                                                       ? state.env.wall_clock()
                                                       : std::chrono::system_clock::now());
  AdFilter filter;
  filter.normalized_query = query;
  filter.city = state.city_filter;
  filter.favorites_only = state.favorites_only;
  filter.new_only = state.new_only;
  filter.occupation_field = state.occupation_field_filter;
  filter.working_hours_type = state.working_hours_filter;
  filter.employment_type = state.employment_filter;
  filter.published_since = since;
  return filter;
}

namespace {

/// What a new ad list replaces; freeing 87,000 ads takes longer than a frame.
struct ReplacedAds {
  AdList ads;
  AdIndex index;
  std::shared_ptr<const IdSet> seen;
  std::shared_ptr<const AdList> listed;
};

/// Installs a new list and hands the old one, and `old_seen`, to the environment to free.
void swap_in_ads(AppState& state, AdList ads, AdIndex* index,
                 std::shared_ptr<const IdSet> old_seen) {
  auto old = std::make_shared<ReplacedAds>();
  old->ads = std::exchange(state.ads, std::move(ads));
  old->index = std::move(state.ad_view.index);
  // The card heights' buffer stays: refilling it touches no fresh pages on the GUI thread.
  old->seen = std::move(old_seen);
  old->listed = std::move(state.listed);
  state.listed_ids.clear();
  state.kept_ads_time.reset();  // whatever comes in its place is no longer the kept list
  ++state.ads_version;
  reset_ad_view(state.ad_view, state.ads, state.ads_version, index);
  throw_away(state, std::move(old));
}

}  // namespace

void replace_ads(AppState& state, AdList ads, AdIndex* index) {
  swap_in_ads(state, std::move(ads), index, nullptr);
  dispose_garbage(state);
}

namespace {

/// The default municipality when nothing is selected, then the ad fetch, as for every catalogue.
void catalogue_arrived(AppState& state) {
  if (state.settings.selected.empty()) {
    for (const Municipality& m : state.municipalities) {
      if (!is_default_municipality_name(m.name)) continue;
      state.settings.selected.insert(m.id);
      state.env.save_settings(state.settings);
      break;
    }
  }
  start_ad_fetch(state, false);
}

/// The catalogue could not be fetched, but the kept one is on screen: the ads are fetched for it.
void fall_back_on_kept_catalogue(AppState& state, const std::string& error, bool fetch_ads) {
  if (fetch_ads) catalogue_arrived(state);
  set_status(state, "Kunde inte hämta kommuner: " + error + ". Visar sparad kommunlista.");
}

void handle(AppState& state, Municipalities& message) {
  if (message.refused) {
    pause_service(state, state.taxonomy_pause, *message.refused);
    state.retry_catalogue = true;
    set_status(state, pause_status(state.taxonomy_pause));
    return;
  }
  if (message.result) end_pause(state.taxonomy_pause);
  if (!message.result) {
    if (state.catalogue_is_kept) {
      // The ad fetch started when the kept catalogue came. When its answer is already in, that
      // answer stays the status: it says what the window shows, whichever came first.
      const bool ads_answered = !state.loading_ads && !state.settings.selected.empty();
      if (!ads_answered) fall_back_on_kept_catalogue(state, message.result.error(), false);
    } else {
      set_status(state, "Kunde inte hämta kommuner: " + message.result.error());
      if (state.kept_read_pending && state.municipalities.empty())
        state.catalogue_failure = message.result.error();
    }
    return;
  }
  const bool same_as_kept = state.catalogue_is_kept && state.municipalities == *message.result;
  state.catalogue_is_kept = false;
  state.catalogue_failure.reset();
  if (state.env.keep_catalogue) state.env.keep_catalogue(*message.result);
  // The kept catalogue already chose the default and started the ad fetch.
  if (same_as_kept) return;
  state.municipalities = std::move(*message.result);
  catalogue_arrived(state);
}

void handle(AppState& state, KeptCatalogue& message) {
  // A fetched catalogue that came first is newer.
  if (message.list.empty() || !state.municipalities.empty()) return;
  state.municipalities = std::move(message.list);
  state.catalogue_is_kept = true;
  if (const std::optional<std::string> failed = std::exchange(state.catalogue_failure, {}))
    fall_back_on_kept_catalogue(state, *failed, true);
  else
    catalogue_arrived(state);
}

void mark_ads_at(AppState& state, const std::vector<std::uint32_t>& places);

void handle(AppState& state, KeptAdList& message) {
  state.kept_read_pending = false;
  state.catalogue_failure.reset();
  if (!message.kept || message.kept->ads.empty() || state.fetched_ads_shown) return;
  // Only the list of the saved selection: any other would be taken for its ads.
  std::vector<std::string> selected(state.settings.selected.begin(), state.settings.selected.end());
  std::sort(selected.begin(), selected.end());
  if (selected != message.kept->selection) return;
  // Tracked as seen when it was fetched: shown as it was, marks and all.
  swap_in_ads(state, std::move(message.kept->ads), &message.index, nullptr);
  // The worker matched the searches the state still holds: no pass over the list here.
  WatchedSearches& watched = state.watched;
  if (message.watched && message.watched == watched.list &&
      message.watch.size() == state.ads.size()) {
    watched.matches = std::move(message.watch);
    watched.matches_version = watched.version;
    watched.matches_ads = state.ads_version;
  }
  state.kept_ads_time = message.kept->fetched_at;
  mark_ads_at(state, message.marked);
  state.marks_from_kept = state.loading_ads && !state.new_ads.empty();
  if (state.ad_fetch_failure && !state.loading_ads) {
    // The fetch failed before the kept list was read: the failure still stands, beside it.
    set_status(state, "Kunde inte hämta annonser: " + *state.ad_fetch_failure +
                          ". Visar annonser från " + kept_time_text(state) + ".");
  } else if (state.status == STATUS_LOADING_MUNICIPALITIES || state.status == STATUS_FETCHING_ADS ||
             state.status_is_progress) {
    set_status(state, kept_ads_status(state));
    state.showing_progress = false;
  }
}

void handle(AppState& state, AdProgress& message) {
  if (!state.loading_ads || !state.showing_progress) return;
  set_status(state, std::string(STATUS_FETCHING_ADS) + " " + std::to_string(message.done) + " av " +
                        std::to_string(message.total) + " kommuner");
  state.status_is_progress = true;
}

/// The failing municipalities by name, one a line: "{name}: {error}".
std::string failure_lines(const AppState& state, const std::vector<SearchFailure>& failures) {
  std::string lines;
  for (const SearchFailure& f : failures) {
    std::string_view name = f.municipality;
    for (const Municipality& m : state.municipalities)
      if (m.id == f.municipality && !m.name.empty()) {
        name = m.name;
        break;
      }
    if (!lines.empty()) lines += '\n';
    lines.append(name).append(": ").append(f.error);
  }
  return lines;
}

/// Marks the ads at `places` in the list as new, and only those.
void mark_ads_at(AppState& state, const std::vector<std::uint32_t>& places) {
  AdListView& view = state.ad_view;
  const std::size_t n = state.ads.size();
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(state.new_ads.share());
  auto marks = std::make_shared<IdSet>();
  view.marked.assign(n, 0);
  for (const std::uint32_t i : places) {
    if (i >= n || view.marked[i]) continue;
    view.marked[i] = 1;
    marks->emplace(state.ads[i].id());
  }
  state.new_ads = SharedIdSet(std::move(marks));
  view.marked_count = state.new_ads.size();
  view.marks_version = ++state.marks_version;
  throw_away(state, std::move(old));
}

/// Takes in the new list's marks as the worker worked them out; when marks were cleared while it
/// ran, or the result is the first, only those still standing.
void adopt_marks(AppState& state, Ads& message, bool first) {
  AdListView& view = state.ad_view;
  const std::size_t n = state.ads.size();
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(state.new_ads.share());
  if (message.marked.size() == n && message.marks && !first &&
      message.marks_version == state.marks_version) {
    state.new_ads = SharedIdSet(std::move(message.marks));
    view.marked = std::move(message.marked);
  } else {
    auto marks = std::make_shared<IdSet>();
    view.marked.assign(n, 0);
    if (message.marked.size() == n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (message.marked[i] == 0) continue;
        const std::string_view id = state.ads[i].id();
        const bool keep = message.marked[i] == 2
                              ? !first
                              : old && old->contains(absl::string_view(id.data(), id.size()));
        if (!keep) continue;
        view.marked[i] = 1;
        marks->emplace(id);
      }
    }
    state.new_ads = SharedIdSet(std::move(marks));
  }
  view.marked_count = state.new_ads.size();
  view.marks_version = ++state.marks_version;
  // Tens of thousands of ids can go with the old marks.
  throw_away(state, std::move(old));
}

void handle(AppState& state, Ads& message) {
  state.loading_ads = false;
  state.showing_progress = false;
  if (message.refused) {
    pause_service(state, state.jobsearch_pause, *message.refused);
    // A fetch the user started goes again when the pause is over; a check waits for it anyway.
    if (!message.background) state.retry_ad_fetch = true;
    set_status(state, pause_status(state.jobsearch_pause));
  } else if (message.result) {
    end_pause(state.jobsearch_pause);
    const bool first = !state.settings.initialized;
    // The worker's hidden ads hold unless the list changed while it ran.
    HiddenMask hidden = message.hidden_keys == state.hidden_keys
                            ? std::move(message.hidden)
                            : hidden_mask(*message.result, keys_of(state));
    // A click on the notice it may show leads to the list, not to the report.
    bool notified = false;
    const ShowNotification show = [&state, &notified](std::string title, std::string body) {
      state.reminder_was_last_notice = false;
      notified = true;
      if (state.env.show_notification)
        state.env.show_notification(std::move(title), std::move(body));
    };
    // The worker's matches hold unless the searches changed while it ran: then they are worked
    // out here, once.
    WatchedSearches& watched = state.watched;
    WatchMatches watch = message.watch_version == watched.version
                             ? std::move(message.watch)
                             : match_watched(message.index, *watched.list);
    if (!watched.list->empty() && watch.size() != message.result->size())
      watch = match_watched(build_ad_index(*message.result), *watched.list);
    std::vector<std::uint32_t> announced;
    NoticeRules rules;
    rules.hidden = &hidden;
    rules.watched = watched.list->empty() ? nullptr : &watch;
    rules.body_limit = state.env.notice_body_limit;
    rules.announced = &announced;
    track_seen_ads(state.settings, *message.result, message.background, show, &message.seen,
                   nullptr, rules);
    if (notified) {
      // A click shows the search the newest ad named matched (the first of them in the list).
      watched.notice_search.reset();
      if (rules.watched && !announced.empty() && watch[announced.front()] != 0)
        watched.notice_search =
            (*watched.list)[static_cast<std::size_t>(std::countr_zero(watch[announced.front()]))];
    }
    state.env.save_settings(state.settings);
    std::string status = std::to_string(message.result->size()) +
                         " annonser hämtade. Senast uppdaterad " + state.env.time_of_day();
    if (!message.failures.empty()) {
      status += ". " + std::to_string(message.failures.size()) + " av " +
                std::to_string(std::max(message.ids.size(), message.failures.size())) +
                " kommuner kunde inte hämtas.";
    }
    set_status(state, std::move(status));
    if (!message.failures.empty()) {
      state.status_detail = failure_lines(state, message.failures);
      state.status_detail_for = state.status;
    }
    if (state.marks_from_kept) {
      // Marks came back with a kept list after this fetch started: they count as well (the
      // changed marks version takes them through the careful path).
      state.marks_from_kept = false;
      const AdList& ads = *message.result;
      if (message.marked.size() == ads.size())
        for (std::size_t i = 0; i < ads.size() && !state.new_ads.empty(); ++i)
          if (message.marked[i] == 0 && state.new_ads.contains(ads[i].id())) message.marked[i] = 1;
    }
    // The seen set it replaced goes with the old list, away from the GUI thread.
    swap_in_ads(state, std::move(*message.result), &message.index, std::move(message.seen.before));
    state.ad_view.hidden = std::move(hidden);
    state.ad_view.hidden_version = state.hidden_version;
    state.listed = std::move(message.listed);
    state.listed_ids = message.ids;
    state.listed_since = message.started_wall;
    if (message.full) state.last_full_fetch = message.started;
    adopt_marks(state, message, first);
    watched.matches = std::move(watch);
    watched.matches_version = watched.version;
    watched.matches_ads = state.ads_version;
    drop_hidden_marks(state);
    state.fetched_ads_shown = true;
    if (state.env.keep_ads) {
      KeptAds kept;
      kept.ads = std::move(message.to_keep);
      kept.fetched_at = wall_seconds(state);
      kept.selection = message.ids;
      kept.marked = state.ad_view.marked;  // one byte an ad: turned into ids on the writer
      state.env.keep_ads(std::move(kept));
    }
    state.ad_fetch_failure.reset();
    // What the message still holds (marks not taken in, a list not kept) can be tens of
    // thousands of ids: freed away from the GUI thread as well.
    throw_away(state, std::make_shared<Ads>(std::move(message)));
  } else if (state.kept_ads_time) {
    set_status(state, "Kunde inte hämta annonser: " + message.result.error() +
                          ". Visar annonser från " + kept_time_text(state) + ".");
  } else {
    set_status(state, "Kunde inte hämta annonser: " + message.result.error());
    if (!state.fetched_ads_shown) state.ad_fetch_failure = message.result.error();
  }
  if (state.refresh_queued) {
    state.refresh_queued = false;
    start_ad_fetch(state, false);
  }
}

void handle(AppState& state, ApplicationsRead& message) {
  set_applications(state, std::move(message.loaded));
}

void handle(AppState& state, LogonEntryState& message) {
  state.logon_busy = false;
  state.start_at_logon = message.outcome.on;
  if (!message.outcome.error.empty()) state.status = std::move(message.outcome.error);
}

}  // namespace

void handle_message(AppState& state, WorkerMessage message) {
  std::visit([&](auto& m) { handle(state, m); }, message);
}

bool run_background_steps(AppState& state) {
  const bool applied = apply_worker_results(state) > 0;
  const bool was_loading = state.loading_ads;
  const bool was_queued = state.refresh_queued;
  const MonoTime now = state.env.now();
  // What waited for a service's pause goes at the first step after it; the periodic check is
  // held back until then as well.
  bool retried = false;
  if (state.retry_catalogue && !is_paused(state.taxonomy_pause, now)) {
    start_municipality_fetch(state);
    retried = true;
  }
  if (state.retry_ad_fetch && !is_paused(state.jobsearch_pause, now)) {
    start_ad_fetch(state, false);
    retried = true;
  }
  if (!is_paused(state.jobsearch_pause, now) &&
      periodic_check(state.settings.notify, state.last_fetch, now))
    start_ad_fetch(state, true);
  check_reminder(state);
  return applied || retried || was_loading != state.loading_ads ||
         was_queued != state.refresh_queued;
}

std::size_t apply_worker_results(AppState& state) {
  std::size_t count = 0;
  while (auto message = state.receiver.try_receive()) {
    handle_message(state, std::move(*message));
    ++count;
  }
  dispose_garbage(state);
  return count;
}

}  // namespace kvarnlo
