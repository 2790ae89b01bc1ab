// The services' pauses: starting one on a refusal, ending it on an answer.
#include "app/service_part.hpp"

#include "app/app_env.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

std::string pause_status(const ServicePause& pause) { return pause_status(pause.until_text); }

std::string pause_status(std::string_view until_text) {
  return fill(TR("Platsbanken ber Kvarnlo vänta. Nytt försök kl. {time}."), {{"time", until_text}});
}

bool is_paused(const ServicePause& pause, MonoTime now) {
  return pause.until && now < *pause.until;
}

void pause_service(ServicePause& pause, const ServiceRefusal& refusal, const AppEnv& env) {
  // Counted before service_wait is asked, so the first refusal in a row passes 1; end_pause sets
  // the count back to 0.
  ++pause.refusals;
  const std::int64_t now_wall = wall_seconds(env);
  const auto wall = std::chrono::system_clock::time_point{std::chrono::seconds{now_wall}};
  const double jitter = env.jitter ? env.jitter() : 1.0;
  const std::int64_t wait = service_wait(refusal, pause.refusals, wall, jitter).count();
  std::int64_t until = now_wall + wait;
  // Rounds the end up to a whole minute, or down when rounding up would pass MAX_SERVICE_WAIT: an
  // end at second 50 moves 10 s later, or 50 s earlier at the cap.
  const std::int64_t to_minute = (60 - until % 60) % 60;
  until += until - now_wall + to_minute > MAX_SERVICE_WAIT.count() ? to_minute - 60 : to_minute;
  // The deadline runs on `env.now`'s clock and only the text on the wall clock, so both use the
  // rounded `until`.
  pause.until = env.now() + MonoTime(static_cast<double>(until - now_wall));
  const std::string text = date_time_text(env, until);
  const std::size_t space = text.rfind(' ');
  pause.until_text = space == std::string::npos ? text : text.substr(space + 1);
}

void end_pause(ServicePause& pause) {
  pause.until.reset();
  pause.refusals = 0;
}

}  // namespace kvarnlo
