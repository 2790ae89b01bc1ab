// Entry point and app creator: opens the Kvarnlo window and builds the one AppState.
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "app/logon_start.hpp"
#include "platform/accessibility.hpp"
#include "platform/memory.hpp"
#include "platform/notify.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_runner.hpp"
#include "settings/store.hpp"
#include "ui/panels.hpp"
#include "ui/theme.hpp"
#include "ui/ui_memory.hpp"

namespace {
constexpr std::chrono::seconds SAVE_WAIT_AT_EXIT{3};
}

int main(int argc, char** argv) {
  using namespace kvarnlo;
  // The log-on entry's argument; any other is ignored.
  bool minimized = false;
  for (int i = 1; i < argc; ++i)
    minimized = minimized || std::string_view(argv[i]) == MINIMIZED_ARGUMENT;
  return_large_blocks_to_system();
  // A second start brings the running window forward instead of opening one of its own.
  if (claim_single_instance(raise_window, close_window) == InstanceClaim::HandedOver) return 0;
  // A click on a notice leads here, on the notification service's thread: the frame takes it up.
  static std::atomic<bool> notice_click{false};
  set_notification_click_handler([] {
    notice_click = true;
    raise_window();
  });
  const ServiceUrls urls{KVARNLO_JOBSEARCH_URL, KVARNLO_TAXONOMY_URL, KVARNLO_PLATSBANKEN_URL};
  std::optional<AppState> state;
  UiMemory memory;  // what the panels keep between frames beside ImGui's own state
  // The kept lists are read while the window opens, so a start shows them with its first frames.
  AppEnv env = default_env(urls);
  auto channel = make_channel<WorkerMessage>();
  // The watched searches first (a small file): the kept ads are matched against them there.
  LoadedSearches searches = load_searches_for_run();
  // The preferences as well (a small file): the first frame needs the language and the order.
  LoadedPreferences preferences = env.read_preferences();
  // Chosen now, so that a window that cannot open says so in the user's language.
  set_language(preferences.record.language);
  auto watched = std::make_shared<const SavedSearchList>(std::move(searches.list));
  const bool kept_read = start_kept_lists_read(env, channel.first, watched);

  WindowHooks hooks;
  hooks.rescale = [](float scale) {
    install_theme(scale);
    load_fonts(scale);
  };
  hooks.create = [&] {
    ImGui::GetIO().UserData = &memory;
    LoadedSettings loaded = load_settings_for_run();
    state.emplace(
        make_app_state(std::move(env), std::move(loaded.settings), std::move(channel), kept_read));
    state->settings_unreadable = loaded.saves_off;
    // A worker's message draws a frame at once instead of waiting for the next input.
    state->receiver.set_wake(wake_window);
    LoadedHidden hidden = load_hidden_for_run();
    set_hidden_list(state->hidden, std::move(hidden.list), hidden.file);
    set_watched_searches(state->watched, std::move(watched), searches.file);
    set_preferences(state->preferences, std::move(preferences.record), preferences.file);
    start_applications_read(*state);  // on a worker: the first frame does not wait for it
    start_kept_ads_list(*state);
    start_municipality_fetch(*state);
    start_logon_request(*state, LogonRequest::Check);  // the box shows the system's entry
    start_accessibility("Kvarnlo", native_window_handle(), wake_window);
  };
  hooks.frame = [&] {
    if (notice_click.exchange(false)) notice_clicked(*state);
    return run_frame(*state);
  };
  hooks.idle = [&] { return run_background_steps(*state); };
  hooks.session_ending = [&](std::chrono::milliseconds limit) {
    return !state || !state->env.wait_for_saves || state->env.wait_for_saves(limit);
  };
  hooks.closing = [] {
    // A new start opens its own window from here on, while this copy still flushes and joins.
    release_single_instance();
    stop_accessibility();  // a screen reader's bridge ends before the window
  };

  const int status = run_window(WindowOptions{"Kvarnlo", 1150, 760, minimized}, hooks);
  // A save point just before closing may still be on its way to the disk: give it a few seconds.
  if (state && state->env.wait_for_saves) state->env.wait_for_saves(SAVE_WAIT_AT_EXIT);
  end_desktop_notifications();
  // Workers are never joined and may still be inside the HTTP library: end without running
  // global destructors under their feet. Nothing is saved at exit.
  std::_Exit(status);
}
