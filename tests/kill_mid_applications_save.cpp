// Kills a process again and again while it records applications, each saved as it is added, and
// checks after each kill that the file reads whole and holds every entry whose save had returned.
// Usage: kill_mid_applications_save [kills]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "applications/application_store.hpp"

namespace fs = std::filesystem;
using namespace kvarnlo;

namespace {

ApplicationRef numbered_entry(std::size_t n) {
  Application e;
  e.ad_id = std::to_string(29000000 + n);
  e.headline = "Undersköterska till hemtjänsten nr " + std::to_string(n);
  e.employer = "Enköpings kommun";
  e.place = "Enköping";
  e.url = "https://arbetsformedlingen.se/platsbanken/annonser/" + e.ad_id;
  e.applied = "2026-11-02";
  e.note = std::string(200, 'n');
  return std::make_shared<const Application>(std::move(e));
}

/// True when the log is entries 0 … n-1 in order.
bool is_numbered_run(const ApplicationLog& log) {
  for (std::size_t i = 0; i < log.entries.size(); ++i)
    if (log.entries[i]->ad_id != std::to_string(29000000 + i)) return false;
  return true;
}

int damaged_files(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".damaged") != std::string::npos) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 300;
  // A killed process leaves the page cache intact: what counts is the order of the writes and
  // the rename, so a memory file system keeps the test quick.
  std::string name = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  name += "/kvarnlo-kill-applications-XXXXXX";
  const fs::path dir = ::mkdtemp(name.data());
  const fs::path file = dir / "applications.json";
  std::size_t entries = 1500;
  {
    // Start with a log of a realistic size, so that each save takes a while.
    ApplicationLog log;
    for (std::size_t i = 0; i < entries; ++i) log.entries.push_back(numbered_entry(i));
    if (!save_applications(file, log)) return 2;
  }

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 60000);  // microseconds
  int lost = 0, unreadable = 0, kills_mid_save = 0;
  for (int k = 0; k < kills; ++k) {
    int acks[2];
    if (::pipe(acks) != 0) return 2;
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
      // Records one application after another, as a user marking ads would, and tells the
      // parent how many entries the file holds after each save has returned.
      ::close(acks[0]);
      ApplicationLog log = load_applications(file).log;
      for (;;) {
        log.entries.push_back(numbered_entry(log.entries.size()));
        if (!save_applications(file, log)) ::_exit(3);
        const std::size_t saved = log.entries.size();
        (void)!::write(acks[1], &saved, sizeof saved);
      }
    }
    ::close(acks[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // What the file held before this child began counts as saved too.
    std::size_t acknowledged = entries, saved = 0;
    while (::read(acks[0], &saved, sizeof saved) == static_cast<ssize_t>(sizeof saved))
      acknowledged = saved;
    ::close(acks[0]);

    const LoadedApplications loaded = load_applications(file);
    entries = loaded.log.entries.size();
    if (loaded.file != ApplicationsFile::usable || !is_numbered_run(loaded.log)) {
      ++unreadable;
      break;  // a damaged file was moved aside: nothing later would mean anything
    }
    if (entries < acknowledged) ++lost;
    if (entries > acknowledged) ++kills_mid_save;  // after the rename, before the return
  }
  const int damaged = damaged_files(dir);
  std::printf(
      "kills: %d; entries at the end: %zu; kills after a save, before it returned: %d\n"
      "kills that lost an acknowledged entry: %d; unreadable files: %d; damaged files: %d\n",
      kills, entries, kills_mid_save, lost, unreadable, damaged);
  const bool ok = lost == 0 && unreadable == 0 && damaged == 0;
  if (ok) fs::remove_all(dir);
  return ok ? 0 : 1;
}
