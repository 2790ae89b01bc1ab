// The real window with a settings save that is still on its way to the disk when the desktop
// session ends: the save goes through the real settings writer, but only after a pause, as on a
// slow roaming share. The end of the session must wait for it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app_state.hpp"
#include "platform/window_runner.hpp"
#include "ui/panels.hpp"
#include "ui/theme.hpp"

using namespace kvarnlo;

namespace {

constexpr std::chrono::milliseconds SLOW_DISK{3000};

struct SlowSaves {
  std::mutex mutex;
  std::condition_variable changed;
  int pending = 0;
};

}  // namespace

int main() {
  SlowSaves slow;
  AppEnv env = default_env({"http://127.0.0.1:9", "http://127.0.0.1:9", "https://pb.example"});
  env.keep_catalogue = nullptr;  // the user's own cache stays out of it
  env.keep_ads = nullptr;
  env.save_settings = [&slow, save = env.save_settings](const Settings& settings) {
    std::lock_guard lock(slow.mutex);
    ++slow.pending;
    std::thread([&slow, save, settings] {
      std::this_thread::sleep_for(SLOW_DISK);
      save(settings);
      std::lock_guard done(slow.mutex);
      --slow.pending;
      slow.changed.notify_all();
    }).detach();
  };
  env.wait_for_saves = [&slow, wait = env.wait_for_saves](std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(slow.mutex);
    if (!slow.changed.wait_until(lock, until, [&] { return slow.pending == 0; })) return false;
    lock.unlock();
    return wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
  };

  std::optional<AppState> state;
  WindowHooks hooks;
  hooks.rescale = [](float scale) {
    install_theme(scale);
    load_fonts(scale);
  };
  hooks.create = [&] {
    state.emplace(make_app_state(env, Settings{}));
    state->settings.favorites.insert("sparad-vid-utloggning");
    state->env.save_settings(state->settings);
  };
  hooks.frame = [&] { return run_frame(*state); };
  hooks.idle = [&] { return run_background_steps(*state); };
  hooks.session_ending = [&](std::chrono::milliseconds limit) {
    return !state || state->env.wait_for_saves(limit);
  };
  return run_window(WindowOptions{"Kvarnlo", 1150, 760}, hooks);
}
