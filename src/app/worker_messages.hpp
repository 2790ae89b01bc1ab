// What the workers send to the GUI thread: the result each ends with, or its progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ad_reader.hpp"
#include "app/ad_view.hpp"
#include "app/logon_start.hpp"
#include "applications/application_store.hpp"
#include "cache/kept_lists.hpp"
#include "catalogue/municipalities.hpp"
#include "platform/clock.hpp"
#include "result.hpp"
#include "search/job_ad.hpp"
#include "search/search_ads.hpp"
#include "settings/file_store.hpp"
#include "settings/saved_searches.hpp"
#include "settings/settings.hpp"
#include "watch/hidden_ads.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {

struct Municipalities {
  Result<std::vector<Municipality>> result;
  std::optional<ServiceRefusal> refused = {};  // the service asked for a pause
};

/// A fetch of every ad that the service paused: what it has so far, and what is still to ask
/// when the pause is over.
struct FetchResume {
  std::vector<std::string> ids;         // the selection fetched, sorted
  std::vector<std::string> line;        // the municipalities not answered yet, in the order to ask
  std::vector<std::string> refused;     // those refused before in this fetch: refused again, last
  AdList answered;                      // the ads fetched so far, newest first
  std::vector<SearchFailure> failures;  // municipalities that failed as any request can
  bool background = false;              // the fetch it goes on with is a background one
  std::int64_t started_wall = 0;        // when its first part started, on the wall clock
};

struct Ads {
  Result<AdList> result;
  bool background = false;
  AdIndex index;     // built by the worker from the list, for the filters and the city list
  SeenMerge seen{};  // the list merged into the seen set as it was when the fetch started
  // The list's new marks, worked out on the worker from those at the start of the fetch: the
  // ids, and per ad 1 (still marked) or 2 (not seen before), else 0.
  std::shared_ptr<IdSet> marks = {};
  std::vector<std::uint8_t> marked = {};
  std::uint64_t marks_version = 0;           // the state's marks_version at the start
  std::vector<SearchFailure> failures = {};  // municipalities missing from a successful list
  std::vector<std::string> ids = {};         // the municipalities asked for, sorted
  // The list's records once more, for the cache: copied here, not on the GUI thread.
  AdList to_keep = {};
  std::shared_ptr<const HiddenKeys> hidden_keys{};  // the hidden list as it was when it started
  HiddenMask hidden{};                              // the list's hidden ads under `hidden_keys`
  // The service asked for a pause: with a list, the ads answered before it; without, no list.
  std::optional<ServiceRefusal> refused = {};
  // A fetch of every ad refused part of the way: where to go on when the pause is over.
  std::shared_ptr<FetchResume> resume = {};
  // Of the list, the ads that were on screen before and stay until their municipality answers.
  std::size_t shown_before = 0;
  bool full = true;               // false: a check for new ads, merged in
  bool cut_short = false;         // a check that read only its first pages
  MonoTime started{};             // when the fetch started
  std::int64_t started_wall = 0;  // the same on the wall clock, in seconds
  // The list once more, for the next check to merge into (only while the check is on).
  std::shared_ptr<const AdList> listed = {};
  // Which ads each watched search matches, for the searches of `watch_version` at the start.
  WatchMatches watch = {};
  std::uint64_t watch_version = UINT64_MAX;
};

/// The new marks as a fetch starts.
struct MarksAtStart {
  std::shared_ptr<const IdSet> ids;  // null: none
  bool initialized = false;          // false: the result is the first, and marks nothing new
  std::uint64_t version = 0;
};

/// What the ad worker sends for its result: with a list, also its index, its merge into `seen`,
/// its new marks and which of its ads are hidden (by `hidden_keys`), so the GUI thread takes in
/// 87,000 ads without a pass over them; `ids` are the municipalities asked for.
Ads make_ads_message(Result<AdSearch> result, bool background, std::shared_ptr<const IdSet> seen,
                     const MarksAtStart& marks = {}, std::vector<std::string> ids = {},
                     std::shared_ptr<const HiddenKeys> hidden_keys = {});

/// Sent by the ad worker as each municipality is done, for a fetch the user waits for.
struct AdProgress {
  std::size_t done = 0;
  std::size_t total = 0;
};

/// The catalogue kept from an earlier run (empty: none), read at start.
struct KeptCatalogue {
  std::vector<Municipality> list;
};

/// The ad list kept from an earlier run, read at start after the catalogue.
struct KeptAdList {
  std::optional<KeptAds> kept;
  AdIndex index;                      // built by the reading worker
  std::vector<std::uint32_t> marked;  // places of the ads marked new, found by the worker
  // Which ads the watched searches match, worked out by the worker for the list `watched`.
  WatchMatches watch = {};
  std::shared_ptr<const SavedSearchList> watched = {};
};

/// The log-on entry as a request left it.
struct LogonEntryState {
  LogonOutcome outcome;
};

/// The applications log as read at start.
struct ApplicationsRead {
  LoadedApplications loaded;
};

/// What a reading worker found for one ad: its kept copy read from disk, or the service's answer.
struct AdAnswer {
  std::string id;
  bool from_disk = false;
  std::shared_ptr<const ReaderAd> ad;  // the copy, or the ad fetched; null: none
  AdFetch fetch;                       // the service's answer, its ad moved into `ad`
  std::string kept;                    // the copy's day
  bool gone = false;                   // the copy says the ad is gone
  FileState file = FileState::usable;  // how the copy's file was
  bool last = true;                    // the worker's last message for the ad
};

/// The kept copies on disk, listed at start.
struct KeptAdsListed {
  std::vector<std::string> ids;
  std::vector<std::string> released;  // copies let go of in an earlier run, still to be decided
};

/// What a worker sends: the result it ends with, or its progress.
using WorkerMessage = std::variant<Municipalities, Ads, AdProgress, KeptCatalogue, KeptAdList,
                                   LogonEntryState, ApplicationsRead, AdAnswer, KeptAdsListed>;

}  // namespace kvarnlo
