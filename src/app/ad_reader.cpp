// Opening an ad in the reading view, the workers that read its kept copy and fetch it, and
// keeping, refreshing and deleting the copies that prove what was applied for.
#include "app/ad_reader.hpp"

#include <algorithm>
#include <utility>

#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"

namespace kvarnlo {
namespace {

/// The id as the sets' key (this abseil's sets take its own string_view, not the standard one).
absl::string_view key(std::string_view id) { return {id.data(), id.size()}; }

ReaderEntry* find_entry(ReaderPart& reader, std::string_view id) {
  const auto at = std::find_if(reader.entries.begin(), reader.entries.end(),
                               [&](const ReaderEntry& e) { return e.id == id; });
  return at == reader.entries.end() ? nullptr : &*at;
}

/// The ad's entry, made if need be, as the most recently used one; the least recently used one
/// other than the open ad goes when there are too many.
ReaderEntry& use_entry(ReaderPart& reader, std::string_view id) {
  auto& entries = reader.entries;
  auto at = std::find_if(entries.begin(), entries.end(),
                         [&](const ReaderEntry& e) { return e.id == id; });
  if (at != entries.end()) {
    std::rotate(at, at + 1, entries.end());
    return entries.back();
  }
  if (entries.size() >= READER_MEMORY) {
    const auto old = std::find_if(entries.begin(), entries.end(),
                                  [&](const ReaderEntry& e) { return e.id != reader.id; });
    if (old != entries.end()) entries.erase(old);
  }
  ReaderEntry entry;
  entry.id = std::string(id);
  entries.push_back(std::move(entry));
  return entries.back();
}

bool service_paused(const AppState& state) {
  return is_paused(state.service.jobsearch, state.env.now());
}

/// Starts the worker for the ad: its kept copy first when it may have one and none is in memory,
/// then the service unless it answered in this run or asked for a pause. False when no worker
/// was needed or none could start.
bool ask(AppState& state, const std::string& id) {
  ReaderPart& reader = state.reader;
  if (reader.asking.contains(key(id)) || !state.env.spawn) return false;
  ReaderEntry* entry = find_entry(reader, id);
  const bool read_copy = (!entry || !entry->ad) && state.env.read_kept_ad &&
                         (!reader.listed || reader.kept.contains(key(id)));
  const bool wanted = state.env.fetch_ad && !(entry && entry->fetched);
  const bool paused = wanted && service_paused(state);
  if (paused && entry) {
    entry->last = AdFetchStatus::refused;
    entry->error = pause_status(state.service.jobsearch);
  }
  const bool fetch = wanted && !paused;
  if (!read_copy && !fetch) return false;
  auto work = [sender = state.sender, read = state.env.read_kept_ad, get = state.env.fetch_ad, id,
               read_copy, fetch] {
    if (read_copy) {
      KeptAdLoad load = read(id);
      AdAnswer answer;
      answer.id = id;
      answer.from_disk = true;
      answer.file = load.file;
      answer.last = !fetch;
      if (load.kept) {
        answer.kept = std::move(load.kept->kept);
        answer.gone = load.kept->gone;
        answer.ad = make_reader_ad(std::move(load.kept->ad));
      }
      sender.send(std::move(answer));
    }
    if (fetch) {
      AdAnswer answer;
      answer.id = id;
      answer.fetch = get(id);
      if (answer.fetch.status == AdFetchStatus::fetched)
        answer.ad = make_reader_ad(std::exchange(answer.fetch.ad, {}));
      sender.send(std::move(answer));
    }
  };
  if (!state.env.spawn(std::move(work))) return false;
  reader.asking.insert(id);
  return true;
}

/// Writes the entry's ad as the ad's copy, of day `day`; refused past the limits.
bool keep_copy(AppState& state, ReaderEntry& entry, std::string day) {
  ReaderPart& reader = state.reader;
  if (!state.env.keep_ad || !entry.ad) return false;
  if (!reader.kept.contains(entry.id) && reader.kept.size() >= KEPT_AD_LIMIT) {
    reader.problem =
        tr("Kvarnlo sparar högst 25 000 annonser, och den här sparas inte. Ta bort "
           "sökta jobb eller favoriter du inte behöver för att spara fler.");
    reader.not_kept.insert(entry.id);
    return false;
  }
  if (entry.ad->ad.answer.size() > AD_ANSWER_LIMIT) {
    reader.problem = tr("Annonsen är större än 2 MB och kan inte sparas.");
    reader.not_kept.insert(entry.id);
    return false;
  }
  entry.kept = std::move(day);
  state.env.keep_ad(KeptAd{entry.ad->ad, entry.kept, entry.gone});
  reader.kept.insert(entry.id);
  reader.not_kept.erase(entry.id);
  ++reader.version;
  return true;
}

}  // namespace

std::shared_ptr<const ReaderAd> make_reader_ad(FetchedAd ad) {
  auto shown = std::make_shared<ReaderAd>();
  shown->blocks = ad_blocks(ad.record);
  shown->ad = std::move(ad);
  return shown;
}

void start_kept_ads_list(AppState& state) {
  if (!state.env.list_kept_ads || !state.env.spawn) return;
  state.env.spawn([sender = state.sender, list = state.env.list_kept_ads,
                   released = state.env.list_released_kept_ads] {
    sender.send(KeptAdsListed{list(), released ? released() : std::vector<std::string>{}});
  });
}

void take_kept_ads_list(ReaderPart& reader, KeptAdsListed& message) {
  for (std::string& id : message.ids) reader.kept.insert(std::move(id));
  for (std::string& id : message.released) {
    reader.release_waiting.insert(id);
    reader.released_noted.insert(std::move(id));
  }
  reader.listed = true;
  ++reader.version;
}

void settle_released_copies(AppState& state) {
  ReaderPart& reader = state.reader;
  if (!state.applied.read || reader.release_waiting.empty()) return;
  for (const std::string& id : std::exchange(reader.release_waiting, {})) {
    if (!must_keep(state, id)) {
      release_ad_copy(state, id);
    } else if (reader.released_noted.erase(id) && state.env.note_kept_ad_released) {
      // Needed again: the copy stays under the usual rules.
      state.env.note_kept_ad_released(id, false);
    }
  }
}

const ReaderEntry* reader_entry(const ReaderPart& reader, std::string_view id) {
  return find_entry(const_cast<ReaderPart&>(reader), id);
}

void open_ad(AppState& state, std::string_view id, JobAdTexts known, std::string known_terms,
             ReaderReturn back) {
  ReaderPart& reader = state.reader;
  reader.shown = true;
  reader.id = std::string(id);
  reader.known = std::move(known);
  reader.known_terms = std::move(known_terms);
  reader.back = std::move(back);
  reader.refocus.clear();
  reader.problem.clear();
  use_entry(reader, id);
  ++reader.version;
  ask(state, reader.id);
}

void retry_open_ad(AppState& state) {
  if (!state.reader.shown) return;
  ++state.reader.version;
  ask(state, state.reader.id);
}

std::string_view open_ad_headline(const ReaderPart& reader) {
  const ReaderEntry* entry = reader_entry(reader, reader.id);
  if (entry && entry->ad && !entry->ad->ad.record.headline.empty())
    return entry->ad->ad.record.headline;
  return reader.known.headline;
}

void close_ad(ReaderPart& reader) {
  reader.shown = false;
  if (!reader.back.to_log) reader.refocus = reader.back.card;
}

bool must_keep(const AppState& state, std::string_view id) {
  return application_for(state.applied, id) != nullptr ||
         state.settings.favorites.contains(std::string(id));
}

void take_ad_answer(AppState& state, AdAnswer& answer) {
  ReaderPart& reader = state.reader;
  if (answer.last) reader.asking.erase(answer.id);
  ++reader.version;
  ReaderEntry* found = find_entry(reader, answer.id);
  // An answer for an ad no longer in memory (or one fetched only to be kept) takes a place.
  ReaderEntry& entry = found ? *found : use_entry(reader, answer.id);
  const std::string& id = entry.id;
  if (answer.from_disk) {
    if (answer.ad) {
      reader.kept.insert(id);
      // The service's answer of this run is newer than any copy.
      if (!entry.fetched) {
        entry.ad = std::move(answer.ad);
        entry.gone = answer.gone;
      }
      entry.kept = std::move(answer.kept);
    } else if (answer.file == FileState::damaged) {
      reader.kept.erase(id);  // moved aside: there is none now
    }
    return;
  }
  const bool keep = must_keep(state, id) || reader.kept.contains(key(id));
  entry.last = answer.fetch.status;
  entry.error = std::move(answer.fetch.error);
  switch (answer.fetch.status) {
    case AdFetchStatus::fetched:
      end_pause(state.service.jobsearch);
      entry.ad = std::move(answer.ad);
      entry.fetched = true;
      entry.gone = false;
      // A copy is refreshed by every answer; an ad to be kept gets its first.
      if (keep) keep_copy(state, entry, swedish_today(state.env));
      return;
    case AdFetchStatus::gone:
      end_pause(state.service.jobsearch);
      entry.fetched = true;  // an answer too: not asked again in this run
      entry.gone = true;
      // The copy stays, and says from now on that the ad is gone.
      if (entry.ad && reader.kept.contains(key(id)) && !entry.kept.empty())
        keep_copy(state, entry, entry.kept);
      else if (keep && !reader.kept.contains(key(id)))
        reader.not_kept.insert(id);
      return;
    case AdFetchStatus::refused:
      pause_service(state.service.jobsearch, answer.fetch.refusal, state.env);
      entry.error = pause_status(state.service.jobsearch);
      break;
    case AdFetchStatus::not_an_ad:
      end_pause(state.service.jobsearch);
      break;
    case AdFetchStatus::failed:
      break;
  }
  if (keep && !reader.kept.contains(key(id))) reader.not_kept.insert(id);
}

void reader_background_step(AppState& state) {
  ReaderPart& reader = state.reader;
  if (!reader.shown || reader.asking.contains(reader.id)) return;
  const ReaderEntry* entry = find_entry(reader, reader.id);
  if (entry && entry->last == AdFetchStatus::refused && !entry->fetched && !service_paused(state))
    ask(state, reader.id);
}

void keep_ad_copy(AppState& state, std::string_view id) {
  ReaderPart& reader = state.reader;
  if (!state.env.keep_ad || !must_keep(state, id) || reader.kept.contains(key(id))) return;
  if (ReaderEntry* entry = find_entry(reader, id); entry && entry->ad) {
    keep_copy(state, *entry, entry->kept.empty() ? swedish_today(state.env) : entry->kept);
    return;
  }
  const std::string ad(id);
  if (reader.asking.contains(ad)) return;  // its answer is kept when it comes
  if (service_paused(state) || !ask(state, ad)) {
    reader.not_kept.insert(ad);
  } else {
    reader.not_kept.erase(ad);
  }
  ++reader.version;
}

bool ad_copy_missing(const ReaderPart& reader, std::string_view id) {
  if (reader.kept.contains(key(id)) || reader.asking.contains(key(id))) return false;
  // Before the copies are listed, only a fetch that failed is known to have kept nothing.
  return reader.listed || reader.not_kept.contains(key(id));
}

void release_ad_copy(AppState& state, std::string_view id) {
  ReaderPart& reader = state.reader;
  if (id.empty() || must_keep(state, id)) return;
  const std::string ad(id);
  // Until the log has been read, an application for the ad may be there unknown.
  if (!state.applied.read) {
    reader.release_waiting.insert(ad);
    return;
  }
  reader.not_kept.erase(ad);
  const bool noted = reader.released_noted.contains(ad);
  // Before the list has come, a copy may be there unknown.
  if (!reader.kept.contains(ad) && reader.listed && !noted) return;
  if (state.applied.file != ApplicationsFile::usable || state.applied.set_aside_beside ||
      state.settings_unreadable) {
    // An application or a favourite this run cannot see may need the copy: it stays, noted, so
    // that a run that sees them all decides.
    if (!noted && state.env.note_kept_ad_released) {
      state.env.note_kept_ad_released(ad, true);
      reader.released_noted.insert(ad);
    }
    return;
  }
  if (state.env.delete_kept_ad) state.env.delete_kept_ad(ad);
  reader.released_noted.erase(ad);
  reader.kept.erase(ad);
  if (ReaderEntry* entry = find_entry(reader, id)) entry->kept.clear();
  ++reader.version;
}

void applied_pressed(AppState& state, const JobAd& ad) {
  const std::string_view id = ad.id();
  if (const auto at = state.applied.index.find(absl::string_view(id.data(), id.size()));
      at != state.applied.index.end()) {
    // Already recorded: show that entry in the log.
    state.applied.focus = static_cast<std::int64_t>(at->second);
    state.applied.shown = true;
    state.reader.shown = false;
    return;
  }
  if (!mark_applied(state.applied, state.env, ad)) {
    if (!state.applied.problem.empty()) state.status.text = state.applied.problem;
    return;
  }
  keep_ad_copy(state, id);
}

void favorite_toggled(AppState& state, std::string_view id) {
  state.env.save_settings(state.settings);
  if (state.settings.favorites.contains(std::string(id)))
    keep_ad_copy(state, id);
  else
    release_ad_copy(state, id);
}

}  // namespace kvarnlo
