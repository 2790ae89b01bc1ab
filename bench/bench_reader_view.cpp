// The reading view with an ad of 20,000 characters, headless: what opening it costs the GUI thread,
// taking its answer in, the first frame with its text, every frame while reading it; and from
// pressing the headline to the text on screen against the fake service, beside curl alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "ad_generator.hpp"
#include "app/ad_reader.hpp"
#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "applications/kept_ad_store.hpp"
#include "bench_common.hpp"
#include "fake_service.hpp"
#include "headless_ui.hpp"
#include "temp_folder.hpp"

using namespace kvarnlo;

namespace {

constexpr std::size_t TEXT_CHARACTERS = 20000;

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

/// A generated ad whose text is TEXT_CHARACTERS characters of generated texts.
std::string long_answer(const std::string& municipality, std::size_t index) {
  using json = nlohmann::json;
  json ad = json::parse(testing::generate_ad_answer(municipality, index));
  std::string text;
  for (std::size_t i = 0; characters(text) < TEXT_CHARACTERS; ++i) {
    const json other = json::parse(testing::generate_ad_answer(municipality, index + i));
    text += other["description"]["text"].get<std::string>();
    text += "\n\n";
  }
  std::size_t count = 0, at = 0;
  for (; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++count > TEXT_CHARACTERS) break;
  text.resize(at);
  ad["description"]["text"] = text;
  return ad.dump();
}

void report(const char* what, const std::vector<double>& times, double goal) {
  std::printf("%s: median %.3f ms, worst %.3f ms (goal <= %.1f ms)\n", what, bench::median(times),
              bench::worst(times), goal);
}

}  // namespace

int main() {
  const std::string municipality = "AvNB_uwa_6n6";  // Stockholm in the catalogue fixture
  const std::string id = testing::generated_ad(municipality, 0).id;
  const std::string answer = long_answer(municipality, 0);
  testing::FakeService service([&](const testing::RecordedRequest& r) {
    return r.path == "/ad/" + id ? testing::FakeResponse{200, answer}
                                 : testing::FakeResponse{404, "{}"};
  });

  AppEnv env;
  env.fetch_municipalities = [](std::optional<ServiceRefusal>&) {
    return Result<std::vector<Municipality>>(fail("x"));
  };
  env.search_ads = [](const std::vector<std::string>&, const SearchProgress&) {
    return Result<AdSearch>(AdSearch{});
  };
  env.save_settings = [](const Settings&) {};
  env.open_url = [](const std::string&) {};
  env.now = [] { return MonoTime(0); };
  env.time_of_day = [] { return std::string("09:00"); };
  // The real fetch, as the program wires it, and real threads.
  env.fetch_ad = [config = SearchConfig{service.url(), service.url()}](const std::string& ad) {
    return fetch_ad(config, ad);
  };
  env.spawn = [](std::function<void()> work) {
    std::thread(std::move(work)).detach();
    return true;
  };
  AppState state = make_app_state(env, Settings{});
  set_applications(state.applied, {});
  const auto g = testing::generated_ad(municipality, 0);
  const JobAdTexts card{g.id,   g.headline,         g.employer,   g.municipality,
                        g.city, g.publication_date, g.webpage_url};
  replace_ads(state, {card});
  testing::HeadlessUi ui;
  for (int i = 0; i < 3; ++i) ui.frame(state);

  constexpr int RUNS = 40;
  std::vector<double> opening, taking, first, reading, to_text;
  std::size_t lines = 0;
  for (int run = 0; run < RUNS; ++run) {
    state.reader.entries.clear();  // not in memory: asked for again
    auto t0 = std::chrono::steady_clock::now();
    open_ad(state, id, card, "", {});
    opening.push_back(bench::ms_since(t0));
    // Frames as the window would draw them, until the text is on screen.
    for (;;) {
      const auto t1 = std::chrono::steady_clock::now();
      if (apply_worker_results(state) > 0) {
        taking.push_back(bench::ms_since(t1));
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const auto t1 = std::chrono::steady_clock::now();
    ui.frame(state);
    first.push_back(bench::ms_since(t1));
    to_text.push_back(bench::ms_since(t0));
    lines = ui.memory().reader.lines.size();
    // Reading: the wheel a notch at a time down through the text, and frames without input.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(700, 400);
    for (int f = 0; f < 60; ++f) {
      io.MouseWheel = f % 3 == 0 ? -1.0f : 0.0f;
      const auto t2 = std::chrono::steady_clock::now();
      ui.frame(state);
      reading.push_back(bench::ms_since(t2));
    }
    io.MouseWheel = 0;
    close_ad(state.reader);
    ui.frame(state);
  }
  std::printf("one ad of %zu characters (%.0f KB answer), %zu lines at 1150 x 760\n",
              TEXT_CHARACTERS, answer.size() / 1e3, lines);
  report("opening (GUI thread: open_ad, starting the worker)", opening, 1.0);
  report("taking the answer in (GUI thread)", taking, 1.0);
  report("first frame with the text (laid out)", first, 2.0);
  report("frames while reading", reading, 1.0);

  // From pressing to the text on screen, beside one bare curl of the same address each: the
  // whole run of the command, and the transfer alone as curl itself times it.
  constexpr int CURLS = 20;
  testing::TempFolder times;
  std::string command;
  for (int i = 0; i < CURLS; ++i)
    command += "curl -s -H 'Accept: application/json' -o /dev/null -w '%{time_total}\\n' '" +
               service.url() + "/ad/" + id + "' >> '" + (times.path / "t").string() + "';";
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double curl_ms = bench::ms_since(t0) / CURLS;
  std::vector<double> transfers;
  if (std::FILE* f = std::fopen((times.path / "t").c_str(), "r")) {
    for (double t = 0; std::fscanf(f, "%lf", &t) == 1;) transfers.push_back(t * 1000);
    std::fclose(f);
  }
  const double transfer_ms = transfers.empty() ? 0 : bench::median(transfers);
  std::printf(
      "pressing to text on screen: median %.3f ms; one curl of the address: %.3f ms as a command "
      "(rc %d), %.3f ms of transfer by its own count; ratio %.3f and %.3f (goal <= 1.1)\n",
      bench::median(to_text), curl_ms, rc, transfer_ms, bench::median(to_text) / curl_ms,
      bench::median(to_text) / transfer_ms);

  // A kept copy, the service not asked: from pressing to its text, and the frames that takes at
  // 60 frames a second (the first frame after pressing is drawn at once).
  testing::TempFolder folder;
  const FetchedAd whole{*read_ad(answer, id), answer};
  if (!save_kept_ad(folder.path, KeptAd{whole, "2026-01-01", false})) return 1;
  state.env.fetch_ad = nullptr;
  state.env.read_kept_ad = [&folder](const std::string& ad) {
    return load_kept_ad(folder.path, ad);
  };
  std::vector<double> from_copy;
  std::vector<int> frames;
  for (int run = 0; run < RUNS; ++run) {
    state.reader.entries.clear();
    const auto t1 = std::chrono::steady_clock::now();
    open_ad(state, id, card, "", {});
    for (;;) {
      const bool came = apply_worker_results(state) > 0;
      ui.frame(state);
      if (came) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    from_copy.push_back(bench::ms_since(t1));
    frames.push_back(1 + static_cast<int>(from_copy.back() / 16.7));
    close_ad(state.reader);
    ui.frame(state);
  }
  std::sort(frames.begin(), frames.end());
  std::printf(
      "a kept copy, pressing to text on screen: median %.3f ms, worst %.3f ms; frames at 60 Hz: "
      "median %d, worst %d (goal: 1)\n",
      bench::median(from_copy), bench::worst(from_copy), frames[frames.size() / 2], frames.back());
  return 0;
}
