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

namespace {

/// A new status text; whatever detail and quiet the last one had goes with it.
void set_status(AppState& state, std::string text) {
  state.status.text = std::move(text);
  state.status.is_progress = false;
}

std::string kept_time_text(const AppState& state) {
  return date_time_text(state.env, state.ads.kept_time.value_or(0));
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

/// Starts the pause a refusal asks for, ending on a whole minute so that the status's "HH:MM" is
/// exact, and never more than an hour from now.
void pause_service(AppState& state, ServicePause& pause, const ServiceRefusal& refusal) {
  ++pause.refusals;
  const std::int64_t now_wall = wall_seconds(state.env);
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
  state.catalogue.kept_read_pending = kept_read;
  state.settings = std::move(settings);
  state.status.text = STATUS_LOADING_MUNICIPALITIES;
  state.env = std::move(env);
  state.fetch.last = state.env.now();
  return state;
}

void start_municipality_fetch(AppState& state) {
  if (is_paused(state.service.taxonomy, state.env.now())) {
    state.service.retry_catalogue = true;
    set_status(state, pause_status(state.service.taxonomy));
    return;
  }
  state.service.retry_catalogue = false;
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
  if (state.fetch.loading) {
    state.fetch.queued = true;
    return;
  }
  if (state.settings.selected.empty()) return;
  const MonoTime now = state.env.now();
  if (is_paused(state.service.jobsearch, now)) {
    // Not sent: the user is told when it will be, and it goes then by itself.
    if (!background) {
      state.service.retry_ad_fetch = true;
      set_status(state, pause_status(state.service.jobsearch));
    }
    return;
  }
  if (!background) state.service.retry_ad_fetch = false;
  state.fetch.loading = true;
  state.fetch.last = now;
  std::vector<std::string> ids(state.settings.selected.begin(), state.settings.selected.end());
  std::sort(ids.begin(), ids.end());
  // A check asks only for the ads published since the list's fetch, in one request, and merges
  // them in; the whole list is fetched again at start, on request, for another selection and
  // once it is six hours old.
  const bool check = background && state.env.search_new_ads && state.ads.listed &&
                     state.ads.listed_ids == ids && state.ads.last_full_fetch &&
                     !full_fetch_due(*state.ads.last_full_fetch, now);
  std::string published_after;
  if (check)
    published_after = published_after_text(
        std::chrono::system_clock::time_point{std::chrono::seconds{state.ads.listed_since}});
  const std::int64_t started_wall = wall_seconds(state.env);
  // The user waits for this one: tell how far it got, unless a kept list already fills the
  // window and says that new ads are on their way.
  state.fetch.showing_progress = !background && ids.size() > 1 && !state.ads.kept_time;
  if (!background) {
    set_status(state, state.ads.kept_time ? kept_ads_status(state) : STATUS_FETCHING_ADS);
  }
  // Only a successful ad result changes the seen set, and only one ad worker runs at a time: the
  // set handed over here is still the state's own when the result is applied.
  // The marks are shared with the worker, not copied: they can be as many as the ads.
  MarksAtStart marks{state.ads.marks.share(), state.settings.initialized, state.ads.marks_version};
  auto work =
      [sender = state.sender, search = state.env.search_ads, search_new = state.env.search_new_ads,
       ids, background, check, published_after = std::move(published_after),
       listed = check ? state.ads.listed : nullptr, keep_listed = state.settings.notify, now,
       started_wall, progress = state.fetch.showing_progress, seen = state.settings.seen.share(),
       marks = std::move(marks), hidden = state.hidden.keys, watched = state.watched.list,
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
  if (!state.env.logon_entry || state.logon.busy) return;
  state.logon.busy = true;
  const bool was_on = state.logon.start_at_logon;
  if (request != LogonRequest::Check) state.logon.start_at_logon = request == LogonRequest::On;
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
  switch (state.hidden.file) {
    case HiddenFile::usable:
      return {};
    case HiddenFile::damaged:
      return state.hidden.file_set_aside ? NOTICE_HIDDEN_SET_ASIDE : NOTICE_HIDDEN_DAMAGED;
    case HiddenFile::unreadable:
      return NOTICE_HIDDEN_UNREADABLE;
  }
  return {};
}

namespace {

const HiddenKeys& keys_of(const AppState& state) {
  static const HiddenKeys none;
  return state.hidden.keys ? *state.hidden.keys : none;
}

/// Drops the new marks of hidden ads, so that "Visa bara nya" counts what it can show.
void drop_hidden_marks(AppState& state) {
  AdListView& view = state.ads.view;
  const AdList& ads = state.ads.list;
  if (state.ads.marks.empty() || view.hidden.size() != ads.size()) return;
  refresh_marks(view, ads, state.ads.marks.get(), state.ads.marks_version);
  bool dropped = false;
  for (std::size_t i = 0; i < ads.size(); ++i) {
    if (!view.hidden[i] || !view.marked[i]) continue;
    const std::string_view id = ads[i].id();
    state.ads.marks.edit().erase(absl::string_view(id.data(), id.size()));
    view.marked[i] = 0;
    --view.marked_count;
    dropped = true;
  }
  if (dropped) view.marks_version = ++state.ads.marks_version;
}

/// After a change of the list: new keys, a new version, the hidden ads anew, and a save.
void hidden_list_changed(AppState& state) {
  state.hidden.keys = std::make_shared<const HiddenKeys>(hidden_keys(state.hidden.list));
  ++state.hidden.version;
  refresh_hidden_ads(state);
  drop_hidden_marks(state);
  if (state.env.save_hidden) state.env.save_hidden(state.hidden.list);
  if (state.hidden.file == HiddenFile::damaged) state.hidden.file_set_aside = true;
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
  state.catalogue.kept_read_pending =
      start_kept_lists_read(state.env, state.sender, state.watched.list);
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
  state.hidden.list = std::move(list);
  sort_hidden_list(state.hidden.list);  // a file written by hand may hold any order
  state.hidden.file = file;
  state.hidden.keys = std::make_shared<const HiddenKeys>(hidden_keys(state.hidden.list));
  ++state.hidden.version;
}

bool hide_employer_ads(AppState& state, std::string_view employer) {
  if (!hide_employer(state.hidden.list, employer)) return false;
  hidden_list_changed(state);
  return true;
}

bool hide_headline_word(AppState& state, std::string_view word) {
  if (!hide_word(state.hidden.list, word)) return false;
  hidden_list_changed(state);
  return true;
}

void show_employer_again(AppState& state, std::string_view employer) {
  // A copy: the text may be one of the entries about to go.
  if (unhide_employer(state.hidden.list, std::string(employer))) hidden_list_changed(state);
}

void show_word_again(AppState& state, std::string_view word) {
  if (unhide_word(state.hidden.list, std::string(word))) hidden_list_changed(state);
}

void refresh_hidden_ads(AppState& state) {
  refresh_ad_view(state.ads.view, state.ads.list, state.ads.version);
  refresh_hidden(state.ads.view, state.ads.list, keys_of(state), state.hidden.version);
}

void clear_new_mark(AppState& state, std::size_t index) {
  if (index >= state.ads.list.size()) return;
  const std::string_view id = state.ads.list[index].id();
  if (!state.ads.marks.contains(id)) return;
  state.ads.marks.edit().erase(absl::string_view(id.data(), id.size()));
  ++state.ads.marks_version;
  // The view follows at once, without a pass over every ad.
  AdListView& view = state.ads.view;
  if (view.marked.size() == state.ads.list.size() &&
      view.marks_version + 1 == state.ads.marks_version) {
    view.marks_version = state.ads.marks_version;
    if (view.marked[index]) {
      view.marked[index] = 0;
      --view.marked_count;
    }
  }
}

void clear_new_marks(AppState& state) {
  if (state.ads.marks.empty()) return;
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(state.ads.marks.share());
  state.ads.marks.clear();
  ++state.ads.marks_version;
  if (state.env.dispose) state.env.dispose(std::move(old));
}

AdFilter current_filter(const AppState& state, std::string& query, std::string& since) {
  query = normalize_text(state.filters.search_text);
  since = published_cutoff(state.filters.published, state.env.wall_clock
                                                        ? state.env.wall_clock()
                                                        : std::chrono::system_clock::now());
  AdFilter filter;
  filter.normalized_query = query;
  filter.city = state.filters.city;
  filter.favorites_only = state.filters.favorites_only;
  filter.new_only = state.filters.new_only;
  filter.occupation_field = state.filters.occupation_field;
  filter.working_hours_type = state.filters.working_hours;
  filter.employment_type = state.filters.employment;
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
  old->ads = std::exchange(state.ads.list, std::move(ads));
  old->index = std::move(state.ads.view.index);
  // The card heights' buffer stays: refilling it touches no fresh pages on the GUI thread.
  old->seen = std::move(old_seen);
  old->listed = std::move(state.ads.listed);
  state.ads.listed_ids.clear();
  state.ads.kept_time.reset();  // whatever comes in its place is no longer the kept list
  ++state.ads.version;
  reset_ad_view(state.ads.view, state.ads.list, state.ads.version, index);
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
    for (const Municipality& m : state.catalogue.list) {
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
    pause_service(state, state.service.taxonomy, *message.refused);
    state.service.retry_catalogue = true;
    set_status(state, pause_status(state.service.taxonomy));
    return;
  }
  if (message.result) end_pause(state.service.taxonomy);
  if (!message.result) {
    if (state.catalogue.is_kept) {
      // The ad fetch started when the kept catalogue came. When its answer is already in, that
      // answer stays the status: it says what the window shows, whichever came first.
      const bool ads_answered = !state.fetch.loading && !state.settings.selected.empty();
      if (!ads_answered) fall_back_on_kept_catalogue(state, message.result.error(), false);
    } else {
      set_status(state, "Kunde inte hämta kommuner: " + message.result.error());
      if (state.catalogue.kept_read_pending && state.catalogue.list.empty())
        state.catalogue.failure = message.result.error();
    }
    return;
  }
  const bool same_as_kept = state.catalogue.is_kept && state.catalogue.list == *message.result;
  state.catalogue.is_kept = false;
  state.catalogue.failure.reset();
  if (state.env.keep_catalogue) state.env.keep_catalogue(*message.result);
  // The kept catalogue already chose the default and started the ad fetch.
  if (same_as_kept) return;
  state.catalogue.list = std::move(*message.result);
  catalogue_arrived(state);
}

void handle(AppState& state, KeptCatalogue& message) {
  // A fetched catalogue that came first is newer.
  if (message.list.empty() || !state.catalogue.list.empty()) return;
  state.catalogue.list = std::move(message.list);
  state.catalogue.is_kept = true;
  if (const std::optional<std::string> failed = std::exchange(state.catalogue.failure, {}))
    fall_back_on_kept_catalogue(state, *failed, true);
  else
    catalogue_arrived(state);
}

void mark_ads_at(AppState& state, const std::vector<std::uint32_t>& places);

void handle(AppState& state, KeptAdList& message) {
  state.catalogue.kept_read_pending = false;
  state.catalogue.failure.reset();
  if (!message.kept || message.kept->ads.empty() || state.ads.fetched_shown) return;
  // Only the list of the saved selection: any other would be taken for its ads.
  std::vector<std::string> selected(state.settings.selected.begin(), state.settings.selected.end());
  std::sort(selected.begin(), selected.end());
  if (selected != message.kept->selection) return;
  // Tracked as seen when it was fetched: shown as it was, marks and all.
  swap_in_ads(state, std::move(message.kept->ads), &message.index, nullptr);
  // The worker matched the searches the state still holds: no pass over the list here.
  WatchedSearches& watched = state.watched;
  if (message.watched && message.watched == watched.list &&
      message.watch.size() == state.ads.list.size()) {
    watched.matches = std::move(message.watch);
    watched.matches_version = watched.version;
    watched.matches_ads = state.ads.version;
  }
  state.ads.kept_time = message.kept->fetched_at;
  mark_ads_at(state, message.marked);
  state.ads.marks_from_kept = state.fetch.loading && !state.ads.marks.empty();
  if (state.fetch.failure && !state.fetch.loading) {
    // The fetch failed before the kept list was read: the failure still stands, beside it.
    set_status(state, "Kunde inte hämta annonser: " + *state.fetch.failure +
                          ". Visar annonser från " + kept_time_text(state) + ".");
  } else if (state.status.text == STATUS_LOADING_MUNICIPALITIES ||
             state.status.text == STATUS_FETCHING_ADS || state.status.is_progress) {
    set_status(state, kept_ads_status(state));
    state.fetch.showing_progress = false;
  }
}

void handle(AppState& state, AdProgress& message) {
  if (!state.fetch.loading || !state.fetch.showing_progress) return;
  set_status(state, std::string(STATUS_FETCHING_ADS) + " " + std::to_string(message.done) + " av " +
                        std::to_string(message.total) + " kommuner");
  state.status.is_progress = true;
}

/// The failing municipalities by name, one a line: "{name}: {error}".
std::string failure_lines(const AppState& state, const std::vector<SearchFailure>& failures) {
  std::string lines;
  for (const SearchFailure& f : failures) {
    std::string_view name = f.municipality;
    for (const Municipality& m : state.catalogue.list)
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
  AdListView& view = state.ads.view;
  const std::size_t n = state.ads.list.size();
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(state.ads.marks.share());
  auto marks = std::make_shared<IdSet>();
  view.marked.assign(n, 0);
  for (const std::uint32_t i : places) {
    if (i >= n || view.marked[i]) continue;
    view.marked[i] = 1;
    marks->emplace(state.ads.list[i].id());
  }
  state.ads.marks = SharedIdSet(std::move(marks));
  view.marked_count = state.ads.marks.size();
  view.marks_version = ++state.ads.marks_version;
  throw_away(state, std::move(old));
}

/// Takes in the new list's marks as the worker worked them out; when marks were cleared while it
/// ran, or the result is the first, only those still standing.
void adopt_marks(AppState& state, Ads& message, bool first) {
  AdListView& view = state.ads.view;
  const std::size_t n = state.ads.list.size();
  std::shared_ptr<IdSet> old = std::const_pointer_cast<IdSet>(state.ads.marks.share());
  if (message.marked.size() == n && message.marks && !first &&
      message.marks_version == state.ads.marks_version) {
    state.ads.marks = SharedIdSet(std::move(message.marks));
    view.marked = std::move(message.marked);
  } else {
    auto marks = std::make_shared<IdSet>();
    view.marked.assign(n, 0);
    if (message.marked.size() == n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (message.marked[i] == 0) continue;
        const std::string_view id = state.ads.list[i].id();
        const bool keep = message.marked[i] == 2
                              ? !first
                              : old && old->contains(absl::string_view(id.data(), id.size()));
        if (!keep) continue;
        view.marked[i] = 1;
        marks->emplace(id);
      }
    }
    state.ads.marks = SharedIdSet(std::move(marks));
  }
  view.marked_count = state.ads.marks.size();
  view.marks_version = ++state.ads.marks_version;
  // Tens of thousands of ids can go with the old marks.
  throw_away(state, std::move(old));
}

void handle(AppState& state, Ads& message) {
  state.fetch.loading = false;
  state.fetch.showing_progress = false;
  if (message.refused) {
    pause_service(state, state.service.jobsearch, *message.refused);
    // A fetch the user started goes again when the pause is over; a check waits for it anyway.
    if (!message.background) state.service.retry_ad_fetch = true;
    set_status(state, pause_status(state.service.jobsearch));
  } else if (message.result) {
    end_pause(state.service.jobsearch);
    const bool first = !state.settings.initialized;
    // The worker's hidden ads hold unless the list changed while it ran.
    HiddenMask hidden = message.hidden_keys == state.hidden.keys
                            ? std::move(message.hidden)
                            : hidden_mask(*message.result, keys_of(state));
    // A click on the notice it may show leads to the list, not to the report.
    bool notified = false;
    const ShowNotification show = [&state, &notified](std::string title, std::string body) {
      state.applied.reminder_was_last_notice = false;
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
      state.status.detail = failure_lines(state, message.failures);
      state.status.detail_for = state.status.text;
    }
    if (state.ads.marks_from_kept) {
      // Marks came back with a kept list after this fetch started: they count as well (the
      // changed marks version takes them through the careful path).
      state.ads.marks_from_kept = false;
      const AdList& ads = *message.result;
      if (message.marked.size() == ads.size())
        for (std::size_t i = 0; i < ads.size() && !state.ads.marks.empty(); ++i)
          if (message.marked[i] == 0 && state.ads.marks.contains(ads[i].id()))
            message.marked[i] = 1;
    }
    // The seen set it replaced goes with the old list, away from the GUI thread.
    swap_in_ads(state, std::move(*message.result), &message.index, std::move(message.seen.before));
    state.ads.view.hidden = std::move(hidden);
    state.ads.view.hidden_version = state.hidden.version;
    state.ads.listed = std::move(message.listed);
    state.ads.listed_ids = message.ids;
    state.ads.listed_since = message.started_wall;
    if (message.full) state.ads.last_full_fetch = message.started;
    adopt_marks(state, message, first);
    watched.matches = std::move(watch);
    watched.matches_version = watched.version;
    watched.matches_ads = state.ads.version;
    drop_hidden_marks(state);
    state.ads.fetched_shown = true;
    if (state.env.keep_ads) {
      KeptAds kept;
      kept.ads = std::move(message.to_keep);
      kept.fetched_at = wall_seconds(state.env);
      kept.selection = message.ids;
      kept.marked = state.ads.view.marked;  // one byte an ad: turned into ids on the writer
      state.env.keep_ads(std::move(kept));
    }
    state.fetch.failure.reset();
    // What the message still holds (marks not taken in, a list not kept) can be tens of
    // thousands of ids: freed away from the GUI thread as well.
    throw_away(state, std::make_shared<Ads>(std::move(message)));
  } else if (state.ads.kept_time) {
    set_status(state, "Kunde inte hämta annonser: " + message.result.error() +
                          ". Visar annonser från " + kept_time_text(state) + ".");
  } else {
    set_status(state, "Kunde inte hämta annonser: " + message.result.error());
    if (!state.ads.fetched_shown) state.fetch.failure = message.result.error();
  }
  if (state.fetch.queued) {
    state.fetch.queued = false;
    start_ad_fetch(state, false);
  }
}

void handle(AppState& state, ApplicationsRead& message) {
  set_applications(state, std::move(message.loaded));
}

void handle(AppState& state, LogonEntryState& message) {
  state.logon.busy = false;
  state.logon.start_at_logon = message.outcome.on;
  if (!message.outcome.error.empty()) state.status.text = std::move(message.outcome.error);
}

}  // namespace

void handle_message(AppState& state, WorkerMessage message) {
  std::visit([&](auto& m) { handle(state, m); }, message);
}

bool run_background_steps(AppState& state) {
  const bool applied = apply_worker_results(state) > 0;
  const bool was_loading = state.fetch.loading;
  const bool was_queued = state.fetch.queued;
  const MonoTime now = state.env.now();
  // What waited for a service's pause goes at the first step after it; the periodic check is
  // held back until then as well.
  bool retried = false;
  if (state.service.retry_catalogue && !is_paused(state.service.taxonomy, now)) {
    start_municipality_fetch(state);
    retried = true;
  }
  if (state.service.retry_ad_fetch && !is_paused(state.service.jobsearch, now)) {
    start_ad_fetch(state, false);
    retried = true;
  }
  if (!is_paused(state.service.jobsearch, now) &&
      periodic_check(state.settings.notify, state.fetch.last, now))
    start_ad_fetch(state, true);
  check_reminder(state);
  return applied || retried || was_loading != state.fetch.loading ||
         was_queued != state.fetch.queued;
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
