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
  // The marks are shared with the worker, not copied: they can be as many as the ads.
  MarksAtStart marks{state.new_ads.share(), state.settings.initialized, state.marks_version};
  auto work = [sender = state.sender, search = state.env.search_ads, ids = std::move(ids),
               background, seen = state.settings.seen.share(), marks = std::move(marks)] {
    sender.send(make_ads_message(search(ids), background, seen, marks));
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

Ads make_ads_message(Result<AdList> result, bool background, std::shared_ptr<const IdSet> seen,
                     const MarksAtStart& marks) {
  Ads message{std::move(result), background, {}, {}};
  if (message.result) {
    const AdList& ads = *message.result;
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
  }
  return message;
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
  if (old && state.env.dispose) state.env.dispose(std::move(old));
}

void handle(AppState& state, Ads& message) {
  state.loading_ads = false;
  if (message.result) {
    const bool first = !state.settings.initialized;
    track_seen_ads(state.settings, *message.result, message.background, state.env.show_notification,
                   &message.seen);
    state.env.save_settings(state.settings);
    state.status = std::to_string(message.result->size()) +
                   " annonser hämtade. Senast uppdaterad " + state.env.time_of_day();
    // The seen set it replaced goes with the old list, away from the GUI thread.
    swap_in_ads(state, std::move(*message.result), &message.index, std::move(message.seen.before));
    adopt_marks(state, message, first);
  } else {
    state.status = "Kunde inte hämta annonser: " + message.result.error();
  }
  if (state.refresh_queued) {
    state.refresh_queued = false;
    start_ad_fetch(state, false);
  }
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
