// Start-up: the program under Xvfb from its start to its first presented frame, against a bare
// GLFW + ImGui window built from the same libraries, in turns in the same run. A preloaded shim
// notes the first buffer swap and ends the process. Then the time until the first ad card is
// drawn, against a fake service that answers each request after 300 ms, for three municipalities
// of 300, 250 and 40 ads: cold (nothing kept) and warm (the lists kept by an earlier run).
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ad_generator.hpp"
#include "bench_common.hpp"
#include "fake_service.hpp"
#include "settings/settings.hpp"

extern char** environ;

namespace {

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

/// Starts Xvfb on the display named by KVARNLO_BENCH_DISPLAY (such as ":5"), or else on a free
/// one; returns its pid and the display name.
pid_t start_xvfb(std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  if (const char* chosen = std::getenv("KVARNLO_BENCH_DISPLAY"); chosen && *chosen) {
    const pid_t pid =
        spawn({"Xvfb", chosen, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, env);
    if (pid < 0) return -1;
    // Ready once its socket answers; a named display gives no other sign.
    const std::string socket = std::string("/tmp/.X11-unix/X") + (chosen + 1);
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) ::usleep(50000);
    if (!std::filesystem::exists(socket)) return -1;
    display = chosen;
    return pid;
  }
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                           "1280x1024x24", "-nolisten", "tcp"},
                          env);
  ::close(fds[1]);
  char buffer[32] = {};
  pollfd p{fds[0], POLLIN, 0};
  if (pid > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], buffer, sizeof buffer - 1) > 0)
    display = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
  ::close(fds[0]);
  return display.empty() ? -1 : pid;
}

struct Start {
  double wall_ms = -1;  // from the start of the program to the end of its first buffer swap
  double cpu_ms = -1;   // processor time of all its threads until then
};

Start first_frame(const std::string& program, const std::string& display, const std::string& shim,
                  const std::string& config, std::vector<std::string> extra = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::vector<std::string> env = {"DISPLAY=" + display,
                                  "LD_PRELOAD=" + shim,
                                  "KVARNLO_FIRST_FRAME_FD=" + std::to_string(fds[1]),
                                  "XDG_CONFIG_HOME=" + config,
                                  "XDG_CACHE_HOME=" + config + "/cache",
                                  "HOME=" + config,
                                  "LIBGL_ALWAYS_SOFTWARE=1"};
  for (std::string& e : extra) env.push_back(std::move(e));
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  const std::int64_t start = now_ns();
  const pid_t pid = spawn({program}, env);
  ::close(fds[1]);
  std::int64_t stamp = 0;
  pollfd p{fds[0], POLLIN, 0};
  const bool got = pid > 0 && ::poll(&p, 1, 60000) > 0 &&
                   ::read(fds[0], &stamp, sizeof stamp) == static_cast<ssize_t>(sizeof stamp);
  ::close(fds[0]);
  Start result;
  if (pid > 0) {
    if (!got) ::kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto ms = [](timeval t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    if (got) {
      result.wall_ms = static_cast<double>(stamp - start) / 1e6;
      result.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  const std::string program = argc > 1 ? argv[1] : (here / "startup_kvarnlo").string();
  const std::string bare = (here / "startup_bare_window").string();
  const std::string shim = (here / "libkvarnlo_first_frame.so").string();
  std::string display;
  const pid_t xvfb = start_xvfb(display);
  if (xvfb < 0) {
    std::printf("start-up: no Xvfb, skipped\n");
    return 0;
  }
  char folder[] = "/tmp/kvarnlo-bench-startup-XXXXXX";
  const std::string config = ::mkdtemp(folder);

  // One run of each first (shared libraries into the page cache), then turns.
  first_frame(program, display, shim, config);
  first_frame(bare, display, shim, config);
  std::vector<double> real, plain, real_cpu, plain_cpu;
  for (int i = 0; i < 15; ++i) {
    fs::remove_all(fs::path(config) / "Kvarnlo");  // every start is a first start
    const Start a = first_frame(program, display, shim, config);
    const Start b = first_frame(bare, display, shim, config);
    if (a.wall_ms < 0 || b.wall_ms < 0) continue;
    real.push_back(a.wall_ms);
    real_cpu.push_back(a.cpu_ms);
    plain.push_back(b.wall_ms);
    plain_cpu.push_back(b.cpu_ms);
  }
  if (real.empty()) {
    std::printf("start-up: no program reached its first frame\n");
    return 1;
  }

  // The first ad card, against the slow fake service on the port the program was built for.
  const std::string with_service = (here / "startup_kvarnlo_fake_service").string();
  const std::map<std::string, std::size_t> counts = {
      {"HGwg_unG_TsG", 300}, {"otaF_bQY_4ZD", 250}, {"KALq_sG6_VrW", 40}};
  kvarnlo::testing::FakeService service(
      [&counts](const kvarnlo::testing::RecordedRequest& request) {
        kvarnlo::testing::FakeResponse answer = kvarnlo::testing::realistic_response(request);
        if (request.path == "/search") {
          const auto found = counts.find(request.param("municipality"));
          const std::size_t all = found == counts.end() ? 0 : found->second;
          const std::size_t offset = std::stoul(request.param("offset"));
          answer.body = kvarnlo::testing::generate_hits_page(
              request.param("municipality"), offset,
              offset < all ? std::min<std::size_t>(100, all - offset) : 0);
        }
        answer.stall_ms = 300;
        return answer;
      },
      KVARNLO_BENCH_SERVICE_PORT);
  const auto fresh_settings = [&] {
    fs::remove_all(fs::path(config) / "Kvarnlo");
    fs::create_directories(fs::path(config) / "Kvarnlo");
    kvarnlo::Settings settings;
    for (const auto& [id, n] : counts) settings.selected.insert(id);
    std::string text;
    kvarnlo::settings_to_json(settings, text);
    std::FILE* file = std::fopen((fs::path(config) / "Kvarnlo" / "settings.json").c_str(), "wb");
    if (file) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  };
  const std::vector<std::string> card = {"KVARNLO_FIRST_FRAME_CARD=1"};
  std::vector<double> cold, warm;
  for (int i = 0; i < 5; ++i) {
    fresh_settings();
    fs::remove_all(fs::path(config) / "cache");
    const Start a = first_frame(with_service, display, shim, config, card);
    if (a.wall_ms >= 0) cold.push_back(a.wall_ms);
  }
  // One run that lives on for a moment after its first card, so that its lists are kept.
  fresh_settings();
  fs::remove_all(fs::path(config) / "cache");
  first_frame(with_service, display, shim, config,
              {"KVARNLO_FIRST_FRAME_CARD=1", "KVARNLO_FIRST_FRAME_LINGER_MS=2000"});
  const bool kept = fs::exists(fs::path(config) / "cache" / "Kvarnlo" / "annonser.bin");
  for (int i = 0; i < 15 && kept; ++i) {
    const Start a = first_frame(with_service, display, shim, config, card);
    if (a.wall_ms >= 0) warm.push_back(a.wall_ms);
  }
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  fs::remove_all(config);

  using kvarnlo::bench::median;
  using kvarnlo::bench::worst;
  std::printf("start-up to the first presented frame under Xvfb (%zu starts each):\n", real.size());
  const auto best = [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  };
  std::printf(
      "  Kvarnlo:     median %.1f ms, best %.1f, worst %.1f; processor time median %.1f ms\n",
      median(real), best(real), worst(real), median(real_cpu));
  std::printf(
      "  bare window: median %.1f ms, best %.1f, worst %.1f; processor time median %.1f ms\n",
      median(plain), best(plain), worst(plain), median(plain_cpu));
  std::printf(
      "  ratio of the medians: %.2f (goal <= 1.2); of the best: %.2f; of processor time: %.2f\n",
      median(real) / median(plain), best(real) / best(plain), median(real_cpu) / median(plain_cpu));
  std::printf(
      "first ad card, each request answered after 300 ms (3 municipalities: 300, 250, 40 "
      "ads):\n");
  if (!cold.empty())
    std::printf("  cold (nothing kept): median %.1f ms of %zu starts; %.2f x the bare window\n",
                median(cold), cold.size(), median(cold) / median(plain));
  if (!warm.empty())
    std::printf(
        "  warm (lists kept):   median %.1f ms of %zu starts; %.2f x the bare window (goal <= "
        "1.3)\n",
        median(warm), warm.size(), median(warm) / median(plain));
  else
    std::printf("  warm: no list was kept by the priming run\n");
  return 0;
}
