// The reading view's part of the state: which ad is open and where to go back to, the ads fetched
// in this run (the last READER_MEMORY), the requests running, the last outcome per ad, and the
// kept copies that prove what was applied for.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "applications/kept_ad.hpp"
#include "search/ad_text.hpp"
#include "search/fetch_ad.hpp"
#include "search/job_ad.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

struct AppState;
struct AdAnswer;
struct KeptAdsListed;

/// How many fetched ads stay in memory: going back and forth among them asks nothing again.
constexpr std::size_t READER_MEMORY = 50;

/// An ad ready to show: the fetched (or kept) answer and its text in blocks, made on a worker.
struct ReaderAd {
  FetchedAd ad;
  std::vector<AdTextBlock> blocks;
};

/// Reads the blocks of the ad's text (ad_blocks): what a worker does before it sends an ad.
std::shared_ptr<const ReaderAd> make_reader_ad(FetchedAd ad);

/// One ad the view has asked for in this run.
struct ReaderEntry {
  std::string id;
  std::shared_ptr<const ReaderAd> ad;  // null: none yet
  std::string kept;                    // the day of the copy on disk ("YYYY-MM-DD"); empty: none
  bool gone = false;                   // the service answered 404 (now, or when the copy was kept)
  bool fetched = false;                // `ad` is the service's answer of this run: not asked again
  AdFetchStatus last = AdFetchStatus::fetched;  // the last request's outcome
  std::string error;                            // its text when it was not the ad
};

/// Where the view goes back to.
struct ReaderReturn {
  bool to_log = false;  // the applications log, else the ad list
  std::string card;     // the list's card to focus again (its ad id)
};

struct ReaderPart {
  /// The view is shown in place of the list (or of the log).
  bool shown = false;
  /// The ad open, and what the list (or the log) knows of it, shown while it is fetched.
  std::string id;
  JobAdTexts known;
  std::string known_terms;
  ReaderReturn back;
  /// The card to focus once the list is drawn again; empty: none.
  std::string refocus;
  /// The ads asked for in this run, least recently opened first, at most READER_MEMORY.
  std::vector<ReaderEntry> entries;
  /// Ads with a worker running for them (a fetch, or a copy being read).
  absl::flat_hash_set<std::string> asking;
  /// The kept copies on disk, listed at start (`listed`) and followed since.
  absl::flat_hash_set<std::string> kept;
  bool listed = false;
  /// Copies let go of before the log was read (or noted so in an earlier run): decided once it
  /// has come.
  absl::flat_hash_set<std::string> release_waiting;
  /// Copies noted on disk as let go of in a run that could not tell whether they are needed.
  absl::flat_hash_set<std::string> released_noted;
  /// Ads to be kept whose fetch for it failed: the log says "Annonsen är inte sparad".
  absl::flat_hash_set<std::string> not_kept;
  /// Why the last copy was refused (a limit), shown in the view; empty: none.
  std::string problem;
  /// Bumped at each change the view shows, so that it lays the ad out again.
  std::uint64_t version = 0;
};

/// Said in the log when an ad applied for has no kept copy (shown through tr, as the two below).
constexpr const char* AD_NOT_KEPT_TEXT = N_("Annonsen är inte sparad");
/// Said over a kept copy once the service answered 404.
constexpr const char* AD_GONE_KEPT_TEXT =
    N_("Annonsen finns inte längre på Platsbanken. Det här är Kvarnlos sparade kopia.");
/// Said instead of the ad while it is fetched.
constexpr const char* AD_FETCHING_TEXT = N_("Hämtar annonsen …");

/// Starts the worker that lists the kept copies; they arrive as a message. Without a lister
/// (tests) there are none.
void start_kept_ads_list(AppState& state);

/// Takes the kept copies' list in, and the copies noted as let go of.
void take_kept_ads_list(ReaderPart& reader, KeptAdsListed& message);

/// Lets go of the copies whose release waited for the log, once it has been read: each is
/// deleted, or kept and noted while the log may not hold every application (release_ad_copy).
void settle_released_copies(AppState& state);

/// Opens the ad in the view: shows what is in memory, reads a kept copy and asks the service on a
/// worker (not while the service asked for a pause, nor again for an ad fetched in this run).
/// `known` is what the list or log knows of it, `back` where Escape returns.
void open_ad(AppState& state, std::string_view id, JobAdTexts known, std::string known_terms,
             ReaderReturn back);

/// Asks again for the open ad ("Försök igen").
void retry_open_ad(AppState& state);

/// The open ad's headline: the ad's own once it is here, else what the list knew.
std::string_view open_ad_headline(const ReaderPart& reader);

/// Goes back to where the ad was opened from; the list focuses its card again.
void close_ad(ReaderPart& reader);

/// The entry of an ad asked for in this run, or null.
const ReaderEntry* reader_entry(const ReaderPart& reader, std::string_view id);

/// Takes in what a worker found for an ad: a kept copy, or the service's answer (which pauses the
/// service when it refused, and refreshes, keeps or marks gone the ad's copy as the rules say).
void take_ad_answer(AppState& state, AdAnswer& answer);

/// Asks again, once the service's pause is over, for an open ad that the pause held back.
void reader_background_step(AppState& state);

/// The ad must be kept: it is applied for or a favourite.
bool must_keep(const AppState& state, std::string_view id);

/// Keeps the ad's copy if it must be and has none: from memory, else fetched once on a worker
/// (nothing waits for it). When it cannot be, the ad is noted in `not_kept`.
void keep_ad_copy(AppState& state, std::string_view id);

/// The ad must be kept and has no copy, and none is on its way: the log says so.
bool ad_copy_missing(const ReaderPart& reader, std::string_view id);

/// Deletes the ad's copy when it no longer must be kept. Before the log has been read the
/// decision waits for it; while this run cannot see every application and favourite (the log or
/// the settings unreadable, a log set aside) the copy stays, noted for a later run to decide.
void release_ad_copy(AppState& state, std::string_view id);

/// "Jag har sökt" (or "Sökt ✓") on the ad: records it and keeps its copy, or shows its entry in
/// the log.
void applied_pressed(AppState& state, const JobAd& ad);

/// The favourite star on the ad was pressed and changed the favourites: saves them, and keeps or
/// lets go of its copy.
void favorite_toggled(AppState& state, std::string_view id);

}  // namespace kvarnlo
