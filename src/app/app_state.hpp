// The one application object, the worker messages and the operations that start network work.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ad_view.hpp"
#include "app/ads_part.hpp"
#include "app/app_env.hpp"
#include "app/applied_jobs.hpp"
#include "app/catalogue_part.hpp"
#include "app/channel.hpp"
#include "app/fetch_part.hpp"
#include "app/filter_part.hpp"
#include "app/hidden_part.hpp"
#include "app/logon_part.hpp"
#include "app/service_part.hpp"
#include "app/status_part.hpp"
#include "app/watched.hpp"
#include "app/worker_messages.hpp"
#include "settings/settings.hpp"

namespace kvarnlo {

struct AppState {
  Settings settings;
  /// The settings file is there but could not be read at start: no save of this run reaches it,
  /// and the header says so.
  bool settings_unreadable = false;
  Sender<WorkerMessage> sender;
  Receiver<WorkerMessage> receiver;
  AppEnv env;

  CataloguePart catalogue;
  AdsPart ads;
  FetchPart fetch;
  FilterPart filters;
  HiddenPart hidden;
  WatchedSearches watched;
  AppliedPart applied;
  ServicePart service;
  StatusPart status;
  LogonPart logon;

  /// What the messages of one frame replaced, handed to `env.dispose` together once they are all
  /// applied: one freeing thread and one trim instead of one for each.
  std::vector<std::shared_ptr<void>> garbage;
};

/// Shown under the status line for the whole run while `settings_unreadable` is set.
constexpr const char* NOTICE_SETTINGS_UNREADABLE =
    "Inställningarna kunde inte läsas och lämnas orörda. Ändringar du gör nu sparas inte. "
    "Starta om Kvarnlo för att försöka igen.";

/// Shown under the status line for the whole run while the hidden list's file is unreadable.
constexpr const char* NOTICE_HIDDEN_UNREADABLE =
    "Listan över dolda annonser kunde inte läsas och lämnas orörd. Det du döljer nu gäller bara "
    "tills Kvarnlo stängs. Starta om Kvarnlo för att försöka igen.";
/// Shown while a damaged hidden list's file waits to be moved aside by the first save.
constexpr const char* NOTICE_HIDDEN_DAMAGED =
    "Listan över dolda annonser (hidden.json) är skadad, så inget döljs. Filen sparas undan som "
    "hidden.json.damaged när du döljer något.";
/// Shown once that save has been handed over.
constexpr const char* NOTICE_HIDDEN_SET_ASIDE =
    "Listan över dolda annonser var skadad och har sparats undan som hidden.json.damaged.";

/// The notice about the hidden list's file, or an empty text when there is none.
std::string_view hidden_file_notice(const AppState& state);

/// Builds the state as at start: channel, loaded settings, status "Laddar kommuner ...".
AppState make_app_state(AppEnv env, Settings settings);

/// The same with a channel made earlier, on which workers may already have sent; `kept_read`
/// tells that the kept lists are being read onto it.
AppState make_app_state(AppEnv env, Settings settings,
                        std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> channel,
                        bool kept_read);

/// Starts the worker that reads the kept lists onto `sender`, before there is a state (so that
/// reading overlaps opening the window), matching the kept ads against `watched` there; false
/// when none was started.
bool start_kept_lists_read(const AppEnv& env, const Sender<WorkerMessage>& sender,
                           std::shared_ptr<const SavedSearchList> watched = {});

/// Starts the worker that reads the kept catalogue and ad list; each arrives as a message.
void start_kept_lists_read(AppState& state);

/// The status of a kept list on screen while a fresh one is fetched.
std::string kept_ads_status(const AppState& state);

/// Starts a catalogue worker; while the service's pause lasts, says so instead and leaves the
/// fetch for when it is over.
void start_municipality_fetch(AppState& state);

/// Starts an ad worker for the selection, or queues one while another runs. While the service's
/// pause lasts nothing is sent: a fetch the user asked for is told so and waits for the end of
/// it. A background fetch is a check for new ads when the list on screen was fetched for the
/// same selection less than six hours ago.
void start_ad_fetch(AppState& state, bool background);

/// Starts a worker that carries out the request on the log-on entry, unless one runs already.
/// Asking for on or off shows that state at once; the worker's answer has the last word.
void start_logon_request(AppState& state, LogonRequest request);

/// Applies one worker message to the state.
void handle_message(AppState& state, WorkerMessage message);

/// Applies every waiting message in arrival order; returns how many there were.
std::size_t apply_worker_results(AppState& state);

/// The frame's work before drawing: apply worker results, then the periodic check. Returns
/// true when it changed anything the window shows.
bool run_background_steps(AppState& state);

/// Replaces the ad list together with what is derived from it (built here unless `index` is given).
void replace_ads(AppState& state, AdList ads, AdIndex* index = nullptr);

/// Clears the new mark of the ad at `index` in `state.ads.list`.
void clear_new_mark(AppState& state, std::size_t index);

/// Clears every new mark.
void clear_new_marks(AppState& state);

/// The filters the state's choices make; `query` holds the normalised search text and `since`
/// the "Publicerad" limit, both kept by the caller.
AdFilter current_filter(const AppState& state, std::string& query, std::string& since);

/// Installs the hidden list read at start and how its file was.
void set_hidden_list(AppState& state, HiddenList list, HiddenFile file = HiddenFile::usable);

/// Hides every ad of the employer (by normal form); saves the list. False when nothing changed
/// (an empty employer, one already hidden, a full list).
bool hide_employer_ads(AppState& state, std::string_view employer);

/// Hides every ad whose normalised headline holds the word; saves the list. False when nothing
/// changed (a blank word, one already hidden, a full list).
bool hide_headline_word(AppState& state, std::string_view word);

/// Shows the employer's ads again; saves the list.
void show_employer_again(AppState& state, std::string_view employer);

/// Shows the ads hidden by the word again; saves the list.
void show_word_again(AppState& state, std::string_view word);

/// Makes sure the ad view knows which ads are hidden (worked out only after a change).
void refresh_hidden_ads(AppState& state);

}  // namespace kvarnlo
