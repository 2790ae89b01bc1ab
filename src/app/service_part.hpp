// The services' requests for a pause, and what waits for the end of one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "search/service_wait.hpp"

namespace kvarnlo {

struct AppEnv;

/// A service's request for a pause, kept per service.
struct ServicePause {
  std::optional<MonoTime> until;  // no request to the service before this
  int refusals = 0;               // refusals in a row, for the growing pause
  std::string until_text;         // "HH:MM" of `until`
};

/// The pauses the services asked for, and what waits for them: a fetch the user started, the
/// catalogue.
struct ServicePart {
  ServicePause jobsearch;
  ServicePause taxonomy;
  bool retry_ad_fetch = false;
  bool retry_catalogue = false;
};

/// "Platsbanken ber Kvarnlo vänta. Nytt försök kl. {HH:MM}." for the pause, in the current
/// language.
std::string pause_status(const ServicePause& pause);
/// The same for a pause until `until_text` ("HH:MM").
std::string pause_status(std::string_view until_text);

/// True while the pause lasts.
bool is_paused(const ServicePause& pause, MonoTime now);

/// Starts the pause a refusal asks for, ending on a whole minute so that the status's "HH:MM" is
/// exact, and never more than an hour from now.
void pause_service(ServicePause& pause, const ServiceRefusal& refusal, const AppEnv& env);

/// Ends the pause when the service answered: the next refusal starts from the shortest pause.
void end_pause(ServicePause& pause);

}  // namespace kvarnlo
