// The real window under a virtual display, with no input at all: a worker's result that arrives
// while the window sleeps is applied by the idle wake within about 5 seconds.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/app_state.hpp"
#include "platform/window_runner.hpp"
#include "ui/panels.hpp"
#include "ui/theme.hpp"

using namespace kvarnlo;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<Clock::rep> sent_at{0};

void finish(int code, const char* text) {
  std::puts(text);
  std::fflush(stdout);
  std::_Exit(code);
}

/// Ends the run when the result has been applied: by the idle wake, in time.
void check_applied(const AppState& state, bool by_idle) {
  if (state.status.text != "2 annonser hämtade. Senast uppdaterad 12:00") return;
  const double waited = std::chrono::duration<double>(Clock::now().time_since_epoch() -
                                                      Clock::duration(sent_at.load()))
                            .count();
  std::printf("result applied %.2f s after it was sent, by %s\n", waited,
              by_idle ? "the idle wake" : "a frame");
  if (!by_idle) finish(1, "a frame applied it, so the window was not idle");
  if (waited > 5.5) finish(1, "the idle wake came too late");
  finish(0, "ok");
}

}  // namespace

int main() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    finish(2, "no result applied within 30 s");
  }).detach();

  std::optional<AppState> state;
  WindowHooks hooks;
  hooks.rescale = [](float scale) {
    install_theme(scale);
    load_fonts(scale);
  };
  hooks.create = [&] {
    AppEnv env = default_env({"http://127.0.0.1:9", "http://127.0.0.1:9", "https://pb.example"});
    // The result comes well after the first frames, when the window has gone to sleep.
    env.search_ads = [](const std::vector<std::string>&,
                        const SearchProgress&) -> Result<AdSearch> {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      sent_at = Clock::now().time_since_epoch().count();
      return AdList{{"1", "a", "", "", "", "", "https://x"},
                    {"2", "b", "", "", "", "", "https://y"}};
    };
    env.save_settings = [](const Settings&) {};
    env.read_kept_catalogue = nullptr;  // the user's own cache stays out of it
    env.read_kept_ads = nullptr;
    env.keep_catalogue = nullptr;
    env.keep_ads = nullptr;
    env.show_notification = [](std::string, std::string) {};
    env.time_of_day = [] { return std::string("12:00"); };
    Settings settings;
    settings.selected = {"A"};
    state.emplace(make_app_state(std::move(env), std::move(settings)));
    start_ad_fetch(*state, false);
  };
  hooks.frame = [&] {
    const bool more = run_frame(*state);
    check_applied(*state, false);
    return more;
  };
  hooks.idle = [&] {
    const bool changed = run_background_steps(*state);
    check_applied(*state, true);
    return changed;
  };
  return run_window(WindowOptions{"Kvarnlo", 1150, 760}, hooks) == 0 ? 3 : 4;
}
