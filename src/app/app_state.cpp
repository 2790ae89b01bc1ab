// Making the state, the kept lists' reading at start, the dispatch of the workers' messages to
// the parts they change, and the frame's background steps.
#include "app/app_state.hpp"

#include <algorithm>
#include <utility>

#include "search/swedish_time.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {

void dispose_garbage(AppState& state) {
  if (state.garbage.empty()) return;
  auto all = std::make_shared<std::vector<std::shared_ptr<void>>>(std::move(state.garbage));
  state.garbage.clear();
  if (state.env.dispose) state.env.dispose(std::move(all));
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
  make_status_text(state.status, STATUS_LOADING_MUNICIPALITIES);
  state.env = std::move(env);
  state.fetch.last = state.env.now();
  return state;
}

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

namespace {

void handle(AppState& state, Municipalities& message) {
  if (message.refused) {
    pause_service(state.service.taxonomy, *message.refused, state.env);
    state.service.retry_catalogue = true;
    make_status(state.status,
                beside_kept_list(state.ads, state.env, pause_status_maker(state.service.taxonomy)));
    return;
  }
  if (!message.result) {
    catalogue_failed(state, message.result.error());
    return;
  }
  end_pause(state.service.taxonomy);
  if (take_fetched_catalogue(state.catalogue, std::move(*message.result), state.env))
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

void handle(AppState& state, KeptAdList& message) {
  state.catalogue.kept_read_pending = false;
  state.catalogue.failure.reset();
  // Whatever list it is, it knows the last days of favourites a fetch may leave out.
  if (message.kept)
    note_kept_favorites(state.preferences, message.kept->ads, state.settings.favorites,
                        swedish_date_of(swedish_now(state.env)));
  if (!message.kept || message.kept->ads.empty() || state.ads.fetched_shown) return;
  // Only the list of the saved selection: any other would be taken for its ads.
  std::vector<std::string> selected(state.settings.selected.begin(), state.settings.selected.end());
  std::sort(selected.begin(), selected.end());
  if (selected != message.kept->selection) return;
  take_kept_list(state.ads, message, state.garbage);
  take_kept_matches(state.watched, message, state.ads);
  state.ads.marks_from_kept = state.fetch.loading && !state.ads.marks.empty();
  kept_ads_shown(state);
}

void handle(AppState& state, AdProgress& message) {
  if (!state.fetch.loading || !state.fetch.showing_progress) return;
  make_status(
      state.status, [done = std::to_string(message.done), total = std::to_string(message.total)] {
        return fill(TR("Hämtar annonser ... {n} av {m} kommuner"), {{"n", done}, {"m", total}});
      });
  state.status.is_progress = true;
}

void handle(AppState& state, Ads& message) {
  state.fetch.loading = false;
  state.fetch.showing_progress = false;
  if (message.refused) {
    pause_service(state.service.jobsearch, *message.refused, state.env);
    // A fetch the user started, or one of every ad, goes on when the pause is over, asking only
    // what it did not get; a check waits for it anyway.
    if (message.resume) state.fetch.resume = std::move(message.resume);
    if (!message.background || message.full) state.service.retry_ad_fetch = true;
  }
  if (message.result) {
    if (!message.refused) end_pause(state.service.jobsearch);
    take_fetched_ads(state, message);
  } else if (message.refused) {
    // Nothing on screen changes.
    make_status(state.status, beside_kept_list(state.ads, state.env,
                                               pause_status_maker(state.service.jobsearch)));
  } else {
    ad_fetch_failed(state, message.result.error());
  }
  if (state.fetch.queued) {
    state.fetch.queued = false;
    // Asked for while this one ran: during the pause it waits for its end, and the status
    // keeps saying what came.
    if (is_paused(state.service.jobsearch, state.env.now()))
      state.service.retry_ad_fetch = true;
    else
      start_ad_fetch(state, false);
  }
}

void handle(AppState& state, ApplicationsRead& message) {
  set_applications(state.applied, std::move(message.loaded));
  settle_released_copies(state);
}

void handle(AppState& state, AdAnswer& message) { take_ad_answer(state, message); }

void handle(AppState& state, KeptAdsListed& message) {
  take_kept_ads_list(state.reader, message);
  settle_released_copies(state);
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
    // A background fetch that was paused goes on as one: what it finds is announced.
    state.service.retry_ad_fetch = false;
    start_ad_fetch(state, state.fetch.resume && state.fetch.resume->background);
    retried = true;
  }
  if (!is_paused(state.service.jobsearch, now) &&
      periodic_check(state.settings.notify, state.fetch.last, now))
    start_ad_fetch(state, true);
  check_reminder(state.applied, state.env);
  check_deadline_reminder(state);
  reader_background_step(state);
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
