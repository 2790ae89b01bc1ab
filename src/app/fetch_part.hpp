// The ad fetch: whether one runs, one waits behind it, when the last started, and a failure to
// tell again.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/status_part.hpp"
#include "platform/clock.hpp"

namespace kvarnlo {

struct AppState;
struct Ads;
struct AdsPart;
struct AppEnv;
struct ServicePause;
struct FetchResume;

struct FetchPart {
  bool loading = false;
  bool queued = false;  // another fetch was asked for while one ran
  MonoTime last{};      // when the last fetch started, for the periodic check
  /// The user waits for the running fetch, which reports its progress.
  bool showing_progress = false;
  /// The last ad fetch failed before any list was on screen: told again if a kept list comes.
  std::optional<std::string> failure;
  /// A fetch of every ad that the service paused: it goes on from here for the same selection.
  std::shared_ptr<FetchResume> resume;
};

/// Starts an ad worker for the selection, or queues one while another runs. While the service's
/// pause lasts nothing is sent: a fetch the user asked for is told so and waits for the end of
/// it. A background fetch is a check for new ads when the list on screen was fetched for the
/// same selection less than six hours ago. A paused fetch of the same selection goes on where it
/// stopped: only the municipalities not answered are asked, and the answers merged as one.
void start_ad_fetch(AppState& state, bool background);

/// Takes in a fetched list: what it announces, the status, the list with its hidden ads, marks
/// and matches, and the list to keep.
void take_fetched_ads(AppState& state, Ads& message);

/// A fetch failed: the status says so, beside the kept list when that is on screen.
void ad_fetch_failed(AppState& state, const std::string& error);

/// `status` followed by "Visar annonser från {date}." while a kept list is on screen; its date
/// is the kept list's as it is now.
StatusMaker beside_kept_list(const AdsPart& ads, const AppEnv& env, StatusMaker status);

/// "Visar annonser från {date}. Hämtar nya ..." for the kept list on screen.
StatusMaker kept_list_status(const AdsPart& ads, const AppEnv& env);

/// The pause's status, "Platsbanken ber Kvarnlo vänta. …", for the pause as it is now.
StatusMaker pause_status_maker(const ServicePause& pause);

/// The status once a kept list is on screen: a failure that came before it, or that fresh ads
/// are on their way.
void kept_ads_shown(AppState& state);

}  // namespace kvarnlo
