// The municipalities to choose from: the catalogue on screen, whether it is the kept one, and a
// failure that waits for the kept lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/municipalities.hpp"
#include "search/search_ads.hpp"

namespace kvarnlo {

struct AppState;
struct AppEnv;

struct CataloguePart {
  std::vector<Municipality> list;
  /// The catalogue on screen is the kept one and no fetched one has come yet.
  bool is_kept = false;
  /// The kept lists are being read; a catalogue failure meanwhile waits for them.
  bool kept_read_pending = false;
  std::optional<std::string> failure;  // such a failure, while it waits
};

/// True when `name` is "enköping" with only A–Z folded.
bool is_default_municipality_name(std::string_view name);

/// Starts a catalogue worker; while the service's pause lasts, says so instead and leaves the
/// fetch for when it is over.
void start_municipality_fetch(AppState& state);

/// Takes in a fetched catalogue and hands it on to be kept. False when it is the kept one on
/// screen already, which chose the default and started the ad fetch.
bool take_fetched_catalogue(CataloguePart& catalogue, std::vector<Municipality> list,
                            const AppEnv& env);

/// The default municipality when nothing is selected, then the ad fetch, as for every catalogue.
void catalogue_arrived(AppState& state);

/// The catalogue could not be fetched: says so, beside the kept one when that is on screen, or
/// leaves the failure to wait for the kept lists.
void catalogue_failed(AppState& state, const std::string& error);

/// The catalogue could not be fetched, but the kept one is on screen: the ads are fetched for it.
void fall_back_on_kept_catalogue(AppState& state, const std::string& error, bool fetch_ads);

/// The failures with each municipality's id replaced by its name in the catalogue (the id where
/// it has none).
std::vector<SearchFailure> named_failures(const CataloguePart& catalogue,
                                          std::vector<SearchFailure> failures);

/// The named failures one a line, "{name}: {error}", the program's own errors in the current
/// language.
std::string failure_lines(const std::vector<SearchFailure>& named);

/// The failing municipalities by name, one a line: "{name}: {error}".
std::string failure_lines(const CataloguePart& catalogue,
                          const std::vector<SearchFailure>& failures);

}  // namespace kvarnlo
