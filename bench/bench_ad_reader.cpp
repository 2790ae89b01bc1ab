// One whole ad of 20,000 characters: reading its answer, splitting its text into blocks, its kept
// copy's file text both ways, and fetching it from the fake service beside curl alone.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ad_generator.hpp"
#include "applications/kept_ad.hpp"
#include "bench_common.hpp"
#include "fake_service.hpp"
#include "search/ad_text.hpp"
#include "search/fetch_ad.hpp"

namespace {

constexpr std::size_t TEXT_CHARACTERS = 20000;

// Counts UTF-8 characters, not bytes: continuation bytes have the form 10xxxxxx and are skipped,
// so "å", two bytes long, counts once.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

/// A generated ad whose text is TEXT_CHARACTERS characters of generated texts.
std::string long_answer(const std::string& municipality, std::size_t index) {
  using json = nlohmann::json;
  json ad = json::parse(kvarnlo::testing::generate_ad_answer(municipality, index));
  std::string text;
  // Starts with the ad's own text (i = 0) and appends those of the following indexes until the
  // count is reached, usually overshooting it; the cut below trims the excess.
  for (std::size_t i = 0; characters(text) < TEXT_CHARACTERS; ++i) {
    const json other = json::parse(kvarnlo::testing::generate_ad_answer(municipality, index + i));
    text += other["description"]["text"].get<std::string>();
    text += "\n\n";
  }
  // Cut before the first character past the count, never inside one.
  std::size_t count = 0, at = 0;
  // The count passes 20,000 at the lead byte of character 20,001, and the break leaves `at` on
  // that byte, so the resize keeps exactly 20,000 whole characters.
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++count > TEXT_CHARACTERS) break;
  text.resize(at);
  ad["description"]["text"] = text;
  // The long text goes into both members, so the answer carries it twice and its printed size
  // includes both.
  ad["description"]["text_formatted"] = text;
  return ad.dump();
}

}  // namespace

int main() {
  using namespace kvarnlo;
  const std::string municipality = "AvNB_uwa_6n6";  // Stockholm in the catalogue fixture
  const std::string id = testing::generated_ad(municipality, 0).id;
  const std::string answer = long_answer(municipality, 0);

  std::vector<double> reading, splitting, writing, rereading;
  std::size_t blocks = 0, text_chars = 0, block_bytes = 0, file_bytes = 0;
  for (int run = 0; run < 200; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    auto ad = read_ad(answer, id);
    reading.push_back(bench::ms_since(t0));
    if (!ad) {
      std::printf("the long ad was not read: %s\n", ad.error().c_str());
      return 1;
    }
    // Has to come before the ad is moved into the kept copy further down.
    text_chars = characters(ad->text);
    t0 = std::chrono::steady_clock::now();
    const std::vector<AdTextBlock> split = ad_blocks(*ad);
    splitting.push_back(bench::ms_since(t0));
    blocks = split.size();
    // Reset in every run, so the printed size is that of the last run and not a sum over 200.
    block_bytes = 0;
    for (const AdTextBlock& b : split) block_bytes += sizeof b + b.text.capacity();

    // Built between two timed parts, so copying the answer is not counted. It empties `ad`, which
    // is why each run reads the answer anew.
    const KeptAd kept{{std::move(*ad), answer}, "2026-12-16", false};
    t0 = std::chrono::steady_clock::now();
    auto file = kept_ad_to_json(kept);
    writing.push_back(bench::ms_since(t0));
    if (!file) return 1;
    file_bytes = file->size();
    t0 = std::chrono::steady_clock::now();
    const bool read_back = kept_ad_from_json(*file, id).has_value();
    rereading.push_back(bench::ms_since(t0));
    if (!read_back) return 1;
  }
  std::printf(
      "read_ad, %zu-character text (%.0f KB answer): median %.3f ms, worst %.3f ms (on a worker)\n",
      text_chars, answer.size() / 1e3, bench::median(reading), bench::worst(reading));
  std::printf(
      "ad_blocks: %zu blocks, %.0f KB: median %.3f ms, worst %.3f ms (once per ad, not per "
      "frame)\n",
      blocks, block_bytes / 1e3, bench::median(splitting), bench::worst(splitting));
  std::printf(
      "kept copy (%.0f KB): to text median %.3f ms, from text median %.3f ms (writer thread, "
      "worker)\n",
      file_bytes / 1e3, bench::median(writing), bench::median(rereading));

  // Fetching: one client, as a worker would keep it, against curl fetching the same address.
  testing::FakeService service([&](const testing::RecordedRequest& r) {
    // `id` and `answer` are captured by reference, so they must outlive the service; being
    // declared earlier, they do.
    return r.path == "/ad/" + id ? testing::FakeResponse{200, answer}
                                 : testing::FakeResponse{404, "{}"};
  });
  constexpr int FETCHES = 50;
  // Built before the clock starts and reused for all fetches, so its set-up is not part of the
  // average.
  auto client = build_ad_client();
  if (!client) return 1;
  auto t0 = std::chrono::steady_clock::now();
  int fetched = 0;
  // Adds 1 per ad read. A failed fetch still takes time in the average, so the figure means little
  // unless all 50 were read.
  for (int i = 0; i < FETCHES; ++i)
    fetched += fetch_ad(*client, service.url(), id).status == AdFetchStatus::fetched;
  const double fetch_ms = bench::ms_since(t0) / FETCHES;
  std::string command = "curl -s -H 'Accept: application/json'";
  // All 50 addresses go to one curl process, which spreads its start-up over them. Each address
  // needs its own -o, or its body would go to standard output.
  for (int i = 0; i < FETCHES; ++i)
    command += " -o /dev/null '" + service.url() + "/ad/" + id + "'";
  t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double curl_ms = bench::ms_since(t0) / FETCHES;
  // A ratio above 1 means fetch_ad was slower: 0.60 ms against 0.50 ms gives 1.2 and misses the
  // goal.
  std::printf(
      "fetch_ad on loopback: %.3f ms an ad (%d of %d read); curl alone: %.3f ms (rc %d); ratio "
      "%.3f (goal <= 1.1)\n",
      fetch_ms, fetched, FETCHES, curl_ms, rc, fetch_ms / curl_ms);
  return 0;
}
