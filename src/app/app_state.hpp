// The one application object: a record of one part per feature beside what all of them share;
// making it, and applying the workers' messages to its parts.
//
// Each part is a plain struct in a header of its own in app/, its functions in the .cpp beside it,
// taking the part they change (and, read-only, what else they need):
//   catalogue  CataloguePart    catalogue_part  the municipalities, whether they are the kept ones,
//                                               a fetch failure that waits for the kept lists
//   ads        AdsPart          ads_part        the list on screen, its view (index, hidden ads,
//                                               card heights), its new marks, what the next check
//                                               and the kept list need of it
//   fetch      FetchPart        fetch_part      the ad fetch running or queued, when the last one
//                                               started, a failure to tell again; the fetched list
//                                               taken in
//   filters    FilterPart       filter_part     search text, city, label filters, "Publicerad",
//                                               favourites and new only, the picker's search field
//   hidden     HiddenPart       hidden_part     the hidden list, its keys, version and file, the
//                                               field for words
//   watched    WatchedSearches  watched         the watched searches, their matches and counts, the
//                                               search being renamed
//   applied    AppliedPart      applied_jobs    the applications log, its index and file, the
//                                               report's month, the reminder
//   service    ServicePart      service_part    the services' pauses and what waits for their end
//   status     StatusPart       status_part     the status line, its detail, whether it is progress
//   logon      LogonPart        logon_part      the log-on check box and its worker
//   preferences  PreferencesPart  preferences_part  the list's order, the deadline reminder's
//                                               box and the day it last came, their file
//   reader     ReaderPart       ad_reader       the ad open in the reading view, the ads fetched,
//                                               the kept copies
// Shared at the top: the settings (and whether their file could be read), the ends of the
// workers' channel, the environment (app_env.hpp; the real one in default_env.cpp) and the
// garbage of one frame. The workers' messages are in worker_messages.hpp; app_state.cpp makes the
// state, dispatches each message to the parts' functions and runs the frame's background steps.
//
// A new feature adds a part: a struct in app/<feature>_part.hpp, one member below, its functions
// in app/<feature>_part.cpp; its messages are dispatched in app_state.cpp. It adds no members to
// the top of AppState.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ad_reader.hpp"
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
#include "app/preferences_part.hpp"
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
  PreferencesPart preferences;
  ReaderPart reader;

  /// What the messages of one frame replaced, handed to `env.dispose` together once they are all
  /// applied: one freeing thread and one trim instead of one for each.
  std::vector<std::shared_ptr<void>> garbage;
};

/// Shown under the status line for the whole run while `settings_unreadable` is set.
constexpr const char* NOTICE_SETTINGS_UNREADABLE =
    N_("Inställningarna kunde inte läsas och lämnas orörda. Ändringar du gör nu sparas inte. "
       "Starta om Kvarnlo för att försöka igen.");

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

/// Applies one worker message to the state.
void handle_message(AppState& state, WorkerMessage message);

/// Applies every waiting message in arrival order; returns how many there were.
std::size_t apply_worker_results(AppState& state);

/// The frame's work before drawing: apply worker results, then the periodic check. Returns
/// true when it changed anything the window shows.
bool run_background_steps(AppState& state);

/// Hands what the frame's messages replaced to `env.dispose`, all at once.
void dispose_garbage(AppState& state);

}  // namespace kvarnlo
