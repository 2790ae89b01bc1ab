// Kills a process again and again while it keeps and refreshes copies of ads, and checks after
// each kill that every copy in the folder reads whole and none was moved aside as damaged.
// Usage: kill_mid_kept_ad_save [kills]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ad_generator.hpp"
#include "applications/kept_ad_store.hpp"

namespace fs = std::filesystem;
using namespace kvarnlo;

namespace {

const std::string MUNICIPALITY = "AvNB_uwa_6n6";  // Stockholm in the catalogue fixture
constexpr std::size_t ADS = 12;

/// The generated ad `index` with a long text, so that each save takes a while.
KeptAd long_copy(std::size_t index, int round) {
  nlohmann::json ad = nlohmann::json::parse(testing::generate_ad_answer(MUNICIPALITY, index));
  std::string text = ad["description"]["text"].get<std::string>();
  while (text.size() < 300000) text += "\n\nOmgång " + std::to_string(round) + ". " + text;
  ad["description"]["text"] = text;
  const std::string answer = ad.dump();
  const std::string id = testing::generated_ad(MUNICIPALITY, index).id;
  return KeptAd{FetchedAd{*read_ad(answer, id), answer}, "2026-11-02", round % 2 == 1};
}

}  // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 200;
  // A killed process leaves the page cache intact: what counts is the order of the writes and
  // the rename, so a memory file system keeps the test quick.
  std::string name = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
  name += "/kvarnlo-kill-kept-ads-XXXXXX";
  const fs::path dir = ::mkdtemp(name.data());
  const fs::path ads = dir / "ads";
  fs::create_directories(ads);  // a kill may come before the first save has made it
  std::vector<KeptAd> copies[2];
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < ADS; ++i) copies[round].push_back(long_copy(i, round));

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 40000);  // microseconds
  int unusable = 0, wrong = 0;
  for (int k = 0; k < kills; ++k) {
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
      // Keeps one copy after another, refreshing each with the other round's answer.
      for (std::size_t n = static_cast<std::size_t>(k);; ++n)
        if (!save_kept_ad(ads, copies[(n / ADS) % 2][n % ADS])) ::_exit(3);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) return 2;  // the child could not save at all

    for (const std::string& id : list_kept_ads(ads)) {
      const KeptAdLoad loaded = load_kept_ad(ads, id);
      if (!loaded.kept || loaded.file != FileState::usable) {
        ++unusable;
        continue;
      }
      // Whole: one of the two answers written for this ad, never a mix.
      bool known = false;
      for (const auto& round : copies)
        for (const KeptAd& copy : round) known = known || *loaded.kept == copy;
      wrong += !known;
    }
    if (unusable || wrong) break;
  }
  int damaged = 0, stray = 0;
  for (const auto& entry : fs::directory_iterator(ads)) {
    const std::string file = entry.path().filename().string();
    damaged += file.find(".damaged") != std::string::npos;
    stray += entry.path().extension() != ".json";  // a temporary file left by a kill is harmless
  }
  std::printf(
      "kills: %d; copies: %zu; unusable copies: %d; copies not as written: %d; damaged files: "
      "%d; temporary files left: %d\n",
      kills, list_kept_ads(ads).size(), unusable, wrong, damaged, stray - damaged);
  const bool ok = unusable == 0 && wrong == 0 && damaged == 0;
  if (ok) fs::remove_all(dir);
  return ok ? 0 : 1;
}
