// The status line under the header: its text, the detail behind it, and whether it is a step of a
// fetch's progress.
#pragma once

#include <string>

namespace kvarnlo {

struct StatusPart {
  std::string text;
  /// More about the status, for its hover text and screen readers; belongs to the status only
  /// while `text` is still `detail_for`.
  std::string detail;
  std::string detail_for;
  /// The status is a step of a fetch's progress: shown, but not read out.
  bool is_progress = false;
};

constexpr const char* STATUS_LOADING_MUNICIPALITIES = "Laddar kommuner ...";
constexpr const char* STATUS_FETCHING_ADS = "Hämtar annonser ...";
constexpr const char* STATUS_CHOOSE_MUNICIPALITY = "Välj minst en kommun";

/// A new status text; whatever detail and quiet the last one had goes with it.
void set_status(StatusPart& status, std::string text);

/// Makes the status and its detail again in the language just chosen.
void retranslate_status(StatusPart& status);

}  // namespace kvarnlo
