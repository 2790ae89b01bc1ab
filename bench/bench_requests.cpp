// Requests Kvarnlo sends to the JobSearch service: per periodic check and per day for one user
// with five municipalities and the check on, counted against the fake service through the real
// state and workers, and what that makes for 10,000 such users; beside the same day when every
// check fetches the whole list.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ad_generator.hpp"
#include "app/app_state.hpp"
#include "fake_service.hpp"

using namespace kvarnlo;

namespace {

constexpr int CHECKS_PER_DAY = 24 * 3600 / CHECK_INTERVAL_SECS;
constexpr double USERS = 10000;
constexpr std::size_t NEW_PER_CHECK = 3;

/// The service's date-time form of a time; published_after_text gives it an hour earlier.
std::string utc_text(std::int64_t at) {
  return published_after_text(std::chrono::system_clock::time_point{std::chrono::seconds{at}} +
                              CHECK_OVERLAP);
}

struct Day {
  std::vector<std::size_t> per_check;  // JobSearch requests of each check
  std::size_t full_fetches = 0;
};

/// One simulated day after start-up; `checks_only_new` says whether the state may ask for new
/// ads only.
Day simulate_day(const std::vector<std::string>& municipalities, bool checks_only_new) {
  std::mutex mutex;
  std::vector<std::string> published;  // dates of the ads added since start
  std::atomic<std::size_t> searches{0};
  std::int64_t wall = 1797494400;  // 2026-12-17 08:00 UTC, after every generated ad
  double now = 1000;
  testing::FakeService service([&](const testing::RecordedRequest& r) {
    if (r.path != "/search") return testing::realistic_response(r);
    ++searches;
    std::lock_guard lock(mutex);
    return testing::search_response(r, [&](const std::string& m) {
      std::vector<testing::HitPick> held;
      const std::size_t count = testing::generated_ad_count(m);
      // The new ads all go to the first municipality, newest last.
      if (m == municipalities[0])
        for (std::size_t i = 0; i < published.size(); ++i)
          held.push_back({m, count + i, published[i]});
      for (std::size_t i = 0; i < count; ++i) held.push_back({m, i});
      return held;
    });
  });
  AppEnv env = default_env({service.url(), service.url(), "https://pb.example"});
  env.save_settings = [](const Settings&) {};
  env.save_hidden = [](const HiddenList&) {};
  env.read_kept_catalogue = {};
  env.read_kept_ads = {};
  env.keep_catalogue = {};
  env.keep_ads = {};
  env.show_notification = [](std::string, std::string) {};
  env.now = [&] { return MonoTime(now); };
  env.wall_clock = [&] {
    return std::chrono::system_clock::time_point{std::chrono::seconds{wall}};
  };
  if (!checks_only_new) env.search_new_ads = {};
  Settings settings;
  settings.selected.insert(municipalities.begin(), municipalities.end());
  settings.notify = true;
  settings.initialized = true;
  AppState state = make_app_state(std::move(env), std::move(settings));
  const auto settle = [&] {
    while (state.fetch.loading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      run_background_steps(state);
    }
  };
  start_ad_fetch(state, false);
  settle();
  Day day;
  for (int check = 0; check < CHECKS_PER_DAY; ++check) {
    now += CHECK_INTERVAL_SECS;
    wall += CHECK_INTERVAL_SECS;
    {
      std::lock_guard lock(mutex);
      for (std::size_t i = 0; i < NEW_PER_CHECK; ++i) published.push_back(utc_text(wall - 60));
    }
    const std::size_t before = searches;
    const auto full_before = state.ads.last_full_fetch;
    run_background_steps(state);
    settle();
    day.per_check.push_back(searches - before);
    if (state.ads.last_full_fetch != full_before) ++day.full_fetches;
  }
  return day;
}

}  // namespace

int main() {
  // Five municipalities with three pages of ads each, so that a whole fetch takes 15 requests.
  std::vector<std::string> municipalities;
  for (int i = 0; municipalities.size() < 5; ++i) {
    std::string id = "Kommun" + std::to_string(i);
    if (testing::generated_ad_count(id) > 2 * PAGE_SIZE) municipalities.push_back(id);
  }
  const Day before = simulate_day(municipalities, false);
  const Day after = simulate_day(municipalities, true);
  const auto total = [](const Day& d) {
    std::size_t n = 0;
    for (const std::size_t c : d.per_check) n += c;
    return n;
  };
  const auto per_second = [&](const Day& d) { return USERS * total(d) / 86400.0; };
  std::printf(
      "requests per periodic check (5 municipalities, %zu new ads): %zu (goal 1; "
      "every check fetching the whole list: %zu)\n",
      NEW_PER_CHECK, after.per_check.front(), before.per_check.front());
  std::printf(
      "requests per day, one user, 5 municipalities, %d checks of which %zu whole "
      "fetches: %zu (goal <= 110; every check fetching the whole list: %zu)\n",
      CHECKS_PER_DAY, after.full_fetches, total(after), total(before));
  std::printf(
      "on paper, %.0f such users: %.1f requests per second (every check fetching the "
      "whole list: %.1f)\n",
      USERS, per_second(after), per_second(before));
  return after.per_check.front() == 1 && total(after) <= 110 ? 0 : 1;
}
