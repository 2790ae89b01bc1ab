// The environment's clocks as the state reads them.
#include "app/app_env.hpp"

namespace kvarnlo {

std::int64_t wall_seconds(const AppEnv& env) {
  const auto now = env.wall_clock ? env.wall_clock() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string date_time_text(const AppEnv& env, std::int64_t seconds) {
  return env.date_time ? env.date_time(seconds) : local_date_time(seconds);
}

}  // namespace kvarnlo
