// The ad fetch: starting a worker, what the worker makes of its answer, and taking the result in.
#include "app/fetch_part.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <utility>

#include "app/app_state.hpp"

namespace kvarnlo {

namespace {

constexpr const char* COULD_NOT_FETCH_ADS = N_("Kunde inte hämta annonser: {error}");

/// The part of a paused fetch just asked for, joined to what the fetch had: the ads merged (a
/// copy read now replacing an earlier one), its earlier failures first.
Result<AdSearch> joined_to(const FetchResume& resume, Result<AdSearch> part,
                           const std::vector<std::string>& asked) {
  if (!part) {
    if (resume.answered.empty() && resume.failures.empty()) return part;
    // None of these answered, but the fetch has ads: they are its result, these its failures.
    AdSearch failed;
    failed.failures = failures_from_text(part.error(), asked);
    part = std::move(failed);
  }
  part->ads = merge_new_ads(resume.answered, part->ads);
  std::vector<SearchFailure> failures = resume.failures;
  failures.insert(failures.end(), part->failures.begin(), part->failures.end());
  part->failures = std::move(failures);
  if (part->ads.empty() && !part->failures.empty() && !part->refused)
    return fail(failures_text(part->failures));
  return part;
}

/// Where a fetch of every ad that the service refused goes on: the municipalities it did not
/// get, in the order to ask them. The refused one comes first, where the fetch stopped; refused
/// a second time it goes last, so that one the service keeps refusing holds up no other.
std::shared_ptr<FetchResume> paused_at(const FetchResume* before, const AdSearch& search,
                                       std::vector<std::string> ids,
                                       const std::vector<std::string>& asked, bool background,
                                       std::int64_t started_wall) {
  auto resume = std::make_shared<FetchResume>();
  resume->ids = std::move(ids);
  // A refusal that does not say which were answered: none of those asked counts as answered.
  resume->line = search.unanswered.empty() ? asked : search.unanswered;
  if (before) resume->refused = before->refused;
  if (!resume->line.empty()) {
    const std::string refused = resume->line.front();
    if (std::find(resume->refused.begin(), resume->refused.end(), refused) != resume->refused.end())
      std::rotate(resume->line.begin(), resume->line.begin() + 1, resume->line.end());
    else
      resume->refused.push_back(refused);
  }
  resume->answered = search.ads;
  for (const SearchFailure& failure : search.failures)
    if (std::find(resume->line.begin(), resume->line.end(), failure.municipality) ==
        resume->line.end())
      resume->failures.push_back(failure);
  resume->background = background;
  resume->started_wall = started_wall;
  return resume;
}

/// The list while a fetch is paused: its fresh ads, and of the ads `shown` before, those of the
/// municipalities in `line` (not answered yet), newest first; none of a municipality that answered
/// or failed for good. An ad is told to its municipality by the name the catalogue gives it; one
/// of a name it does not know stays until the fetch is whole. `shown_before` says how many stayed.
AdList paused_list(const AdList& fresh, const AdList& shown, const std::vector<Municipality>& names,
                   const std::vector<std::string>& line, std::size_t& shown_before) {
  absl::flat_hash_set<std::string_view> done;
  for (const Municipality& m : names)
    if (std::find(line.begin(), line.end(), m.id) == line.end()) done.insert(m.name);
  std::vector<JobAd> waiting;
  for (const JobAd& ad : shown)
    if (!done.contains(ad.municipality())) waiting.push_back(ad);
  AdList list = merge_new_ads(AdList(std::move(waiting), shown.store()), fresh);
  shown_before = list.size() - fresh.size();
  return list;
}

}  // namespace

StatusMaker beside_kept_list(const AdsPart& ads, const AppEnv& env, StatusMaker status) {
  if (!ads.kept_time) return status;
  return [status = std::move(status), date = date_time_text(env, *ads.kept_time)] {
    return status_with(status(), fill(TR("Visar annonser från {date}."), {{"date", date}}));
  };
}

StatusMaker kept_list_status(const AdsPart& ads, const AppEnv& env) {
  return [date = date_time_text(env, ads.kept_time.value_or(0))] {
    return fill(TR("Visar annonser från {date}. Hämtar nya ..."), {{"date", date}});
  };
}

StatusMaker pause_status_maker(const ServicePause& pause) {
  return [until = pause.until_text] { return pause_status(until); };
}

void start_ad_fetch(AppState& state, bool background) {
  if (state.fetch.loading) {
    state.fetch.queued = true;
    return;
  }
  if (state.settings.selected.empty()) return;
  const MonoTime now = state.env.now();
  std::vector<std::string> ids(state.settings.selected.begin(), state.settings.selected.end());
  std::sort(ids.begin(), ids.end());
  // A paused fetch of this selection goes on where it stopped; one of another selection is over.
  if (state.fetch.resume && state.fetch.resume->ids != ids) state.fetch.resume.reset();
  if (is_paused(state.service.jobsearch, now)) {
    // Not sent: the user is told when it will be, and it goes then by itself.
    if (!background) {
      state.service.retry_ad_fetch = true;
      // A paused fetch's status already says what is missing and when it goes on.
      if (state.fetch.resume)
        state.fetch.resume->background = false;
      else
        make_status(state.status, beside_kept_list(state.ads, state.env,
                                                   pause_status_maker(state.service.jobsearch)));
    }
    return;
  }
  if (!background) state.service.retry_ad_fetch = false;
  state.fetch.loading = true;
  state.fetch.last = now;
  std::shared_ptr<const FetchResume> resume = std::move(state.fetch.resume);
  state.fetch.resume.reset();
  // A check asks only for the ads published since the list's fetch, in one request, and merges
  // them in; the whole list is fetched again at start, on request, for another selection and
  // once it is six hours old.
  const bool check = !resume && background && state.env.search_new_ads && state.ads.listed &&
                     state.ads.listed_ids == ids && state.ads.last_full_fetch &&
                     !full_fetch_due(*state.ads.last_full_fetch, now);
  std::string published_after;
  if (check)
    published_after = published_after_text(
        std::chrono::system_clock::time_point{std::chrono::seconds{state.ads.listed_since}});
  const std::int64_t started_wall = wall_seconds(state.env);
  // What a refusal leaves on screen: the ads shown now of the municipalities it did not get to,
  // told by their names. Shared when the list for the next check is this very list.
  std::shared_ptr<const AdList> shown;
  std::vector<Municipality> names;
  if (!check && !state.ads.list.empty()) {
    const std::shared_ptr<const AdList>& listed = state.ads.listed;
    shown = listed && listed->store() == state.ads.list.store() &&
                    listed->size() == state.ads.list.size()
                ? listed
                : std::make_shared<const AdList>(state.ads.list);
    for (const Municipality& m : state.catalogue.list)
      if (std::binary_search(ids.begin(), ids.end(), m.id)) names.push_back(m);
  }
  // The user waits for this one: tell how far it got, unless a kept list already fills the
  // window and says that new ads are on their way. A paused fetch going on keeps the status that
  // says what is missing until everything has answered.
  state.fetch.showing_progress = !background && !resume && ids.size() > 1 && !state.ads.kept_time;
  if (!background && !resume) {
    if (state.ads.kept_time)
      make_status(state.status, kept_list_status(state.ads, state.env));
    else
      make_status_text(state.status, STATUS_FETCHING_ADS);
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
       watch_version = state.watched.version, resume = std::move(resume), shown = std::move(shown),
       names = std::move(names)]() mutable {
        SearchProgress report;
        if (progress)
          report = [&sender](std::size_t done, std::size_t total) {
            sender.send(AdProgress{done, total});
          };
        const std::vector<std::string>& asked = resume ? resume->line : ids;
        auto result = check ? search_new(ids, published_after) : search(asked, report);
        if (resume) result = joined_to(*resume, std::move(result), asked);
        // The pages a check read are merged in even when a later one failed or was refused.
        if (check && result && !(result->refused && result->ads.empty()))
          result->ads = merge_new_ads(*listed, result->ads);
        listed.reset();
        std::shared_ptr<FetchResume> paused;
        std::size_t shown_before = 0;
        if (!check && result && result->refused) {
          paused = paused_at(resume.get(), *result, ids, asked, background,
                             resume ? resume->started_wall : started_wall);
          if (shown && !result->ads.empty())
            result->ads = paused_list(result->ads, *shown, names, paused->line, shown_before);
        }
        shown.reset();
        const bool cut_short = result && !result->cut_short.empty();
        Ads message = make_ads_message(std::move(result), background, std::move(seen), marks,
                                       std::move(ids), std::move(hidden));
        message.full = !check;
        message.cut_short = cut_short;
        message.resume = std::move(paused);
        message.shown_before = shown_before;
        if (message.result) message.watch = match_watched(message.index, *watched);
        message.watch_version = watch_version;
        message.started = now;
        // The list of a fetch that went on after a pause is as old as its first part.
        message.started_wall = resume ? resume->started_wall : started_wall;
        // A refused fetch of every ad brought part of them: no check merges into that.
        if (keep_listed && message.result && !(message.refused && message.full))
          message.listed = std::make_shared<const AdList>(*message.result);
        sender.send(std::move(message));
      };
  if (!state.env.spawn(work)) {
    // Never stay "loading" for ever: the failure arrives as an ordinary failed result.
    state.sender.send(make_ads_message(fail(NO_THREAD_ERROR), background, {}));
  }
}

Ads make_ads_message(Result<AdSearch> result, bool background, std::shared_ptr<const IdSet> seen,
                     const MarksAtStart& marks, std::vector<std::string> ids,
                     std::shared_ptr<const HiddenKeys> hidden_keys) {
  Ads message;
  message.background = background;
  message.ids = std::move(ids);
  message.hidden_keys = std::move(hidden_keys);
  if (result && result->refused && result->ads.empty()) {
    message.refused = std::move(result->refused);
    message.result = fail("HTTP " + std::to_string(message.refused->status));
  } else if (result) {
    // Refused after some answers: those are a list like any other, and the pause still holds.
    message.refused = std::move(result->refused);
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

void take_fetched_ads(AppState& state, Ads& message) {
  const bool first = !state.settings.initialized;
  HiddenMask hidden = fetched_hidden_ads(state.hidden, message);
  WatchMatches watch = fetched_matches(state.watched, message);
  // A click on the notice it may show leads to the list, not to the report.
  bool notified = false;
  const ShowNotification show = [&state, &notified](std::string title, std::string body) {
    state.applied.last_notice = NoticeKind::new_ads;
    notified = true;
    if (state.env.show_notification) state.env.show_notification(std::move(title), std::move(body));
  };
  std::vector<std::uint32_t> announced;
  NoticeRules rules;
  rules.hidden = &hidden;
  rules.watched = state.watched.list->empty() ? nullptr : &watch;
  rules.body_limit = state.env.notice_body_limit;
  rules.announced = &announced;
  track_seen_ads(state.settings, *message.result, message.background, show, &message.seen, nullptr,
                 rules);
  if (notified) note_notice_search(state.watched, watch, announced);
  state.env.save_settings(state.settings);
  const std::size_t fetched = message.result->size() - message.shown_before;
  const std::size_t failed = message.failures.size();
  const std::size_t asked = std::max(message.ids.size(), failed);
  std::optional<std::string> until;
  if (message.refused) until = state.service.jobsearch.until_text;
  make_status(state.status, [fetched, failed, asked, until, time = state.env.time_of_day()] {
    const std::string n = std::to_string(fetched);
    // Swedish says "annonser" for one as well.
    std::string status =
        fill(trn("{n} annonser hämtade. Senast uppdaterad {time}",
                 "{n} annonser hämtade. Senast uppdaterad {time}", static_cast<long long>(fetched)),
             {{"n", n}, {"time", time}});
    if (failed > 0)
      status = status_with(
          std::move(status),
          fill(trn("{n} av {m} kommuner kunde inte hämtas.",
                   "{n} av {m} kommuner kunde inte hämtas.", static_cast<long long>(asked)),
               {{"n", std::to_string(failed)}, {"m", std::to_string(asked)}}));
    if (until) status = status_with(std::move(status), pause_status(*until));
    return status;
  });
  if (!message.failures.empty()) {
    make_status_detail(state.status, [named = named_failures(state.catalogue, message.failures)] {
      return failure_lines(named);
    });
  }
  take_fetched_list(state.ads, message, std::move(hidden), state.hidden.version, first,
                    state.garbage);
  take_matches(state.watched, std::move(watch), state.ads.version);
  drop_hidden_marks(state.ads);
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
  state.garbage.push_back(std::make_shared<Ads>(std::move(message)));
}

void ad_fetch_failed(AppState& state, const std::string& error) {
  make_status(state.status, beside_kept_list(state.ads, state.env, [error] {
                return fill(tr(COULD_NOT_FETCH_ADS), {{"error", shown_error(error)}});
              }));
  if (!state.ads.kept_time && !state.ads.fetched_shown) state.fetch.failure = error;
}

void kept_ads_shown(AppState& state) {
  if (state.fetch.failure && !state.fetch.loading) {
    // The fetch failed before the kept list was read: the failure still stands, beside it.
    make_status(state.status,
                beside_kept_list(state.ads, state.env, [error = *state.fetch.failure] {
                  return fill(tr(COULD_NOT_FETCH_ADS), {{"error", shown_error(error)}});
                }));
  } else if (const ServicePause* pause = state.status.text == pause_status(state.service.jobsearch)
                                             ? &state.service.jobsearch
                                         : state.status.text == pause_status(state.service.taxonomy)
                                             ? &state.service.taxonomy
                                             : nullptr) {
    // A pause told before the kept list came: the list's time goes beside it.
    make_status(state.status, beside_kept_list(state.ads, state.env, pause_status_maker(*pause)));
  } else if (state.status.text == tr(STATUS_LOADING_MUNICIPALITIES) ||
             state.status.text == tr(STATUS_FETCHING_ADS) || state.status.is_progress) {
    make_status(state.status, kept_list_status(state.ads, state.env));
    state.fetch.showing_progress = false;
  }
}

}  // namespace kvarnlo
