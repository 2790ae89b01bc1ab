// Worker start operations and the handling of their messages on the GUI thread.
#include "app/app_state.hpp"

#include <thread>
#include <utility>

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
  env.fetch_municipalities = [taxonomy = urls.taxonomy] { return fetch_municipalities(taxonomy); };
  env.search_ads = [config = SearchConfig{urls.jobsearch, urls.platsbanken}](
                       const std::vector<std::string>& ids) { return search_ads(config, ids); };
  // One writer thread for the settings file, shared by every copy of the environment.
  std::shared_ptr<SettingsWriter> writer = make_settings_writer();
  env.save_settings = [writer](const Settings& settings) {
    queue_settings_save(*writer, settings);
  };
  env.save_hidden = [writer](const HiddenList& list) { queue_hidden_save(*writer, list); };
  env.wait_for_saves = [writer](std::chrono::milliseconds limit) {
    return wait_for_settings_saves(*writer, limit);
  };
  env.show_notification = [](std::string title, std::string body) {
    show_desktop_notification(std::move(title), std::move(body));
  };
  env.open_url = [](const std::string& url) {
    // Only web addresses reach the system's opener, whatever an ad's record holds.
    if (url.starts_with("https://") || url.starts_with("http://")) open_url(url);
  };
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
        // Tens of thousands of small texts were freed in pools of several threads.
        release_free_memory();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: freed here, as it would have been anyway.
    }
  };
  return env;
}

AppState make_app_state(AppEnv env, Settings settings) {
  AppState state;
  auto [sender, receiver] = make_channel<WorkerMessage>();
  state.sender = std::move(sender);
  state.receiver = std::move(receiver);
  state.settings = std::move(settings);
  state.status = STATUS_LOADING_MUNICIPALITIES;
  state.env = std::move(env);
  state.last_fetch = state.env.now();
  return state;
}

void start_municipality_fetch(AppState& state) {
  auto work = [sender = state.sender, fetch = state.env.fetch_municipalities] {
    sender.send(Municipalities{fetch()});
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
  state.loading_ads = true;
  state.last_fetch = state.env.now();
  if (!background) state.status = STATUS_FETCHING_ADS;
  std::vector<std::string> ids(state.settings.selected.begin(), state.settings.selected.end());
  // Only a successful ad result changes the seen set, and only one ad worker runs at a time: the
  // set handed over here is still the state's own when the result is applied.
  std::shared_ptr<const IdSet> marked;
  if (!state.new_ads.empty()) marked = std::make_shared<const IdSet>(state.new_ads);
  auto work = [sender = state.sender, search = state.env.search_ads, ids = std::move(ids),
               background, seen = state.settings.seen.share(), marked = std::move(marked),
               hidden = state.hidden_keys] {
    sender.send(make_ads_message(search(ids), background, seen, marked, hidden));
  };
  if (!state.env.spawn(work)) {
    // Never stay "loading" for ever: the failure arrives as an ordinary failed result.
    state.sender.send(make_ads_message(fail("kunde inte starta en bakgrundstråd"), background, {}));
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

Ads make_ads_message(Result<AdList> result, bool background, std::shared_ptr<const IdSet> seen,
                     std::shared_ptr<const IdSet> marked,
                     std::shared_ptr<const HiddenKeys> hidden_keys) {
  Ads message{std::move(result), background, {}, {}, {}, std::move(hidden_keys), {}};
  if (message.result) {
    const AdList& ads = *message.result;
    message.index = build_ad_index(ads);
    message.seen = merge_seen(std::move(seen), ads);
    if (marked && !marked->empty()) {
      for (std::size_t i = 0; i < ads.size(); ++i) {
        const std::string_view id = ads[i].id();
        if (marked->contains(absl::string_view(id.data(), id.size())))
          message.still_marked.push_back(static_cast<std::uint32_t>(i));
      }
    }
    if (message.hidden_keys) message.hidden = hidden_mask(ads, *message.hidden_keys);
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
  refresh_marks(view, ads, state.new_ads, state.marks_version);
  bool dropped = false;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    if (!view.hidden[i] || !view.marked[i]) continue;
    const std::string_view id = ads[i].id();
    state.new_ads.erase(absl::string_view(id.data(), id.size()));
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

}  // namespace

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
  if (state.new_ads.erase(absl::string_view(id.data(), id.size())) == 0) return;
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
  state.new_ads.clear();
  ++state.marks_version;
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
};

/// Installs a new list and hands the old one, and `old_seen`, to the environment to free.
void swap_in_ads(AppState& state, AdList ads, AdIndex* index,
                 std::shared_ptr<const IdSet> old_seen) {
  auto old = std::make_shared<ReplacedAds>();
  old->ads = std::exchange(state.ads, std::move(ads));
  old->index = std::move(state.ad_view.index);
  // The card heights' buffer stays: refilling it touches no fresh pages on the GUI thread.
  old->seen = std::move(old_seen);
  ++state.ads_version;
  reset_ad_view(state.ad_view, state.ads, state.ads_version, index);
  if (state.env.dispose) state.env.dispose(std::move(old));
}

}  // namespace

void replace_ads(AppState& state, AdList ads, AdIndex* index) {
  swap_in_ads(state, std::move(ads), index, nullptr);
}

namespace {

void handle(AppState& state, Municipalities& message) {
  if (!message.result) {
    state.status = "Kunde inte hämta kommuner: " + message.result.error();
    return;
  }
  state.municipalities = std::move(*message.result);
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

/// The marks of a new list: those of its ads still marked since the fetch started, and its fresh
/// ads. Set in the view from their places, without a pass over the list.
void mark_new_ads(AppState& state, const std::vector<std::uint32_t>& still_marked,
                  const std::vector<std::uint32_t>& fresh) {
  const AdList& ads = state.ads;
  IdSet marks;
  AdListView& view = state.ad_view;
  view.marked.assign(ads.size(), 0);
  view.marked_count = 0;
  // A hidden ad is no news: it is neither marked nor counted (nor marked when shown again).
  const bool hiding = view.hidden.size() == ads.size();
  const auto mark = [&](std::uint32_t i) {
    if (i >= ads.size() || view.marked[i] || (hiding && view.hidden[i])) return;
    view.marked[i] = 1;
    ++view.marked_count;
    marks.emplace(ads[i].id());
  };
  for (const std::uint32_t i : still_marked) {
    const std::string_view id = ads[i].id();
    if (state.new_ads.contains(absl::string_view(id.data(), id.size()))) mark(i);
  }
  for (const std::uint32_t i : fresh) mark(i);
  state.new_ads = std::move(marks);
  view.marks_version = ++state.marks_version;
}

void handle(AppState& state, Ads& message) {
  state.loading_ads = false;
  if (message.result) {
    // The worker's hidden ads hold unless the list changed while it ran.
    HiddenMask hidden = message.hidden_keys == state.hidden_keys
                            ? std::move(message.hidden)
                            : hidden_mask(*message.result, keys_of(state));
    std::vector<std::uint32_t> fresh;
    track_seen_ads(state.settings, *message.result, message.background, state.env.show_notification,
                   &message.seen, &fresh, &hidden);
    state.env.save_settings(state.settings);
    state.status = std::to_string(message.result->size()) +
                   " annonser hämtade. Senast uppdaterad " + state.env.time_of_day();
    // The seen set it replaced goes with the old list, away from the GUI thread.
    swap_in_ads(state, std::move(*message.result), &message.index, std::move(message.seen.before));
    state.ad_view.hidden = std::move(hidden);
    state.ad_view.hidden_version = state.hidden_version;
    mark_new_ads(state, message.still_marked, fresh);
  } else {
    state.status = "Kunde inte hämta annonser: " + message.result.error();
  }
  if (state.refresh_queued) {
    state.refresh_queued = false;
    start_ad_fetch(state, false);
  }
}

}  // namespace

void handle_message(AppState& state, WorkerMessage message) {
  std::visit([&](auto& m) { handle(state, m); }, message);
}

bool run_background_steps(AppState& state) {
  const bool applied = apply_worker_results(state) > 0;
  const bool was_loading = state.loading_ads;
  const bool was_queued = state.refresh_queued;
  if (periodic_check(state.settings.notify, state.last_fetch, state.env.now()))
    start_ad_fetch(state, true);
  return applied || was_loading != state.loading_ads || was_queued != state.refresh_queued;
}

std::size_t apply_worker_results(AppState& state) {
  std::size_t count = 0;
  while (auto message = state.receiver.try_receive()) {
    handle_message(state, std::move(*message));
    ++count;
  }
  return count;
}

}  // namespace kvarnlo
