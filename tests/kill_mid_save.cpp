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
  // How long one save takes here, so the kills land anywhere in a save.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) save_settings(i % 2 ? new_record : old_record);
  const auto save_time = (std::chrono::steady_clock::now() - start) / 4;
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(save_time * 2);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, window.count());
  int corrupt = 0;
  int old_seen = 0;
  int new_seen = 0;
  int most_temps = 0;
  int kills_with_temp = 0;
  for (int k = 0; k < kills; ++k) {
    int ready[2];
    if (::pipe(ready) != 0) {
      std::perror("pipe");
      return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      std::perror("fork");
      return 2;
    }
    if (child == 0) {
      // Saves the new record, says so, then alternates until it is killed.
      ::close(ready[0]);
      save_settings(new_record);
      (void)!::write(ready[1], "x", 1);
      for (;;) {
        save_settings(old_record);
        save_settings(new_record);
      }
    }
    ::close(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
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
      "kills: %d (one save takes %.1f ms; each kill lands within %.1f ms of a finished save)\n"
      "file afterwards: old record %d, new record %d, corrupt %d\n"
      "temporary files: after %d kills, at most %d at a time; %d after the next save\n",
      kills, save_time.count() / 1e6, window.count() / 1e3, old_seen, new_seen, corrupt,
      kills_with_temp, most_temps, left_at_end);
  if (corrupt == 0) fs::remove_all(dir);
  return corrupt == 0 && most_temps <= 1 && left_at_end == 0 ? 0 : 1;
}
