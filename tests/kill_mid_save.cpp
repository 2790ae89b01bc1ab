// Kills a process again and again while it saves a large settings record, and checks after each
// kill that the file holds the old or the new record whole. Usage: kill_mid_save [kills]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "settings/settings.hpp"
#include "settings/store.hpp"

namespace fs = std::filesystem;
using namespace kvarnlo;

namespace {

/// 100,000 seen ids like the service's, a selection and some favourites; `shift` makes a second,
/// different record of the same size.
Settings big_record(int shift) {
  Settings s;
  s.selected = {"HGwg_unG_TsG", "AvNB_uwa_6n6"};
  for (int i = 0; i < 25 + shift; ++i) s.favorites.insert(std::to_string(29000000 + i * 7));
  for (int i = 0; i < 100000; ++i) s.seen.insert(std::to_string(20000000 + i * 3 + shift));
  s.notify = true;
  s.initialized = true;
  return s;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

int temp_files(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".settings.json.")) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  // A process that is killed leaves the page cache intact, so what counts is the order of the
  // writes and the rename, not fsync: a memory file system keeps the test quick.
  std::string name = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  name += "/kvarnlo-kill-XXXXXX";
  const fs::path dir = ::mkdtemp(name.data());
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const fs::path file = settings_path();
  const fs::path folder = file.parent_path();

  const Settings old_record = big_record(0);
  const Settings new_record = big_record(1);
  const std::string old_text = settings_to_json(old_record);
  const std::string new_text = settings_to_json(new_record);
  // A child alternates the two records until it is killed. Its first save is the slowest, as
  // the child's memory is copied when first written; time it, and a save after it, so the kills
  // can land anywhere in the first three saves of a child.
  const auto start_saver = [&](int ready_fd) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    for (;;) {
      save_settings(new_record);
      if (ready_fd >= 0) (void)!::write(ready_fd, "x", 1);
      save_settings(old_record);
      if (ready_fd >= 0) (void)!::write(ready_fd, "x", 1);
    }
  };
  using Clock = std::chrono::steady_clock;
  // The quickest of three, the one least disturbed by other work on the machine.
  Clock::duration first_save = Clock::duration::max(), save_time = Clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    int ready[2];
    if (::pipe(ready) != 0) return 2;
    const auto start = Clock::now();
    const pid_t child = start_saver(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1);
    const auto first = Clock::now();
    (void)!::read(ready[0], &byte, 1);
    first_save = std::min(first_save, first - start);
    save_time = std::min(save_time, Clock::now() - first);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  save_settings(old_record);
  const auto window =
      std::chrono::duration_cast<std::chrono::microseconds>(first_save + save_time * 2);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, window.count());
  int corrupt = 0;
  int old_seen = 0;
  int new_seen = 0;
  int most_temps = 0;
  int kills_with_temp = 0;
  for (int k = 0; k < kills; ++k) {
    const pid_t child = start_saver(-1);
    if (child < 0) {
      std::perror("fork");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The child writes the very objects the parent holds, so the texts match byte for byte.
    const std::string text = read_all(file);
    const auto read =
        text == old_text || text == new_text ? Result<Settings>{} : settings_from_json(text);
    if (text == old_text || (read && *read == old_record)) {
      ++old_seen;
    } else if (text == new_text || (read && *read == new_record)) {
      ++new_seen;
    } else {
      ++corrupt;
      fs::copy_file(file, dir / ("corrupt-" + std::to_string(k)));
    }
    const int temps = temp_files(folder);
    most_temps = std::max(most_temps, temps);
    if (temps > 0) ++kills_with_temp;
  }
  // The next save cleans up what the last kill left.
  save_settings(old_record);
  const int left_at_end = temp_files(folder);

  std::printf(
      "kills: %d (a child's first save takes %.1f ms, later ones %.1f ms; kills land within "
      "%.1f ms of the fork)\n"
      "file afterwards: old record %d, new record %d, corrupt %d\n"
      "temporary files: after %d kills, at most %d at a time; %d after the next save\n",
      kills, std::chrono::duration<double, std::milli>(first_save).count(),
      std::chrono::duration<double, std::milli>(save_time).count(), window.count() / 1e3, old_seen,
      new_seen, corrupt, kills_with_temp, most_temps, left_at_end);
  if (corrupt == 0) fs::remove_all(dir);
  return corrupt == 0 && most_temps <= 1 && left_at_end == 0 ? 0 : 1;
}
