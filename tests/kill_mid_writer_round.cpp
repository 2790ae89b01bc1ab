// Kills a process again and again while its writer thread writes two files that go together, and
// checks after each kill that the file queued first in a round is never older on disk than the
// one queued after it, though it was queued once more after that one: a file queued again keeps
// its place. Usage: kill_mid_writer_round [kills]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "settings/file_store.hpp"

namespace fs = std::filesystem;
using namespace kvarnlo;

namespace {

/// One round's record: its number, and a large shared body so that each write takes a while
/// while queueing one costs nothing.
struct Round {
  long number = 0;
  std::shared_ptr<const std::string> body;
};

std::string round_text(const Round& round) {
  return "round " + std::to_string(round.number) + "\n" + *round.body;
}

// Only ever written; the test reads the files itself.
constexpr StoredFile<Round> GATE{"gate.txt", {}, nullptr, round_text};
constexpr StoredFile<Round> FIRST{"first.txt", {}, nullptr, round_text};
constexpr StoredFile<Round> SECOND{"second.txt", {}, nullptr, round_text};

/// The round a file holds, 0 when there is none, -1 when it is not whole.
long round_of(const fs::path& file, std::size_t body_size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string contents = std::move(text).str();
  const std::size_t end = contents.find('\n');
  if (!contents.starts_with("round ") || end == std::string::npos ||
      contents.size() - end - 1 != body_size)
    return -1;
  return std::atol(contents.c_str() + 6);
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 300;
  // A killed process leaves the page cache intact: what counts is the order of the renames, so a
  // memory file system keeps the test quick.
  std::string name = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  name += "/kvarnlo-kill-writer-XXXXXX";
  const fs::path dir = ::mkdtemp(name.data());
  const fs::path first = dir / FIRST.name;
  const fs::path second = dir / SECOND.name;
  const auto body = std::make_shared<const std::string>(std::string(2 << 20, 'x'));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 100000);  // microseconds
  int out_of_order = 0, broken = 0, both_written = 0;
  long next = 1;
  for (int k = 0; k < kills; ++k) {
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
      // Each round: another file keeps the writer busy while the first file, the second and the
      // first again are queued behind it; then the round is written out before the next begins.
      auto writer = make_file_writer();
      for (long n = next;; ++n) {
        queue_file_save(*writer, GATE, dir / GATE.name, Round{n, body});
        queue_file_save(*writer, FIRST, first, Round{n, body});
        queue_file_save(*writer, SECOND, second, Round{n, body});
        queue_file_save(*writer, FIRST, first, Round{n, body});
        if (!wait_for_file_writes(*writer, std::chrono::seconds(10))) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) return 2;  // the child's writer stalled

    const long a = round_of(first, body->size());
    const long b = round_of(second, body->size());
    if (a < 0 || b < 0) {
      ++broken;
      break;
    }
    if (a < b) {
      ++out_of_order;
      std::fprintf(stderr, "after kill %d: the first file holds round %ld, the second round %ld\n",
                   k, a, b);
    }
    if (a >= next && b >= next) ++both_written;
    // The next child starts past every round on disk, so that its rounds are the newer ones.
    next = std::max(a, b) + 1;
  }
  std::printf(
      "kills: %d; kills after both files had a round of that child: %d; files not whole: %d; "
      "kills leaving the second file newer than the first: %d\n",
      kills, both_written, broken, out_of_order);
  const bool ok = out_of_order == 0 && broken == 0;
  if (ok) fs::remove_all(dir);
  return ok ? 0 : 1;
}
