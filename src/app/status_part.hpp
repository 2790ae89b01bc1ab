// The status line under the header: its text, the detail behind it, and whether it is a step of a
// fetch's progress.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "texts/translate.hpp"

namespace kvarnlo {

/// Makes a status text (or its detail) in the current language, from values kept when the status
/// was made: called again when the language changes.
using StatusMaker = std::function<std::string()>;

struct StatusPart {
  std::string text;
  /// More about the status, for its hover text and screen readers; belongs to the status only
  /// while `text` is still `detail_for`.
  std::string detail;
  std::string detail_for;
  /// The status is a step of a fetch's progress: shown, but not read out.
  bool is_progress = false;
  /// How `text` and `detail` were made, while `text` is still `made`: a text set otherwise
  /// stays as it is when the language changes.
  StatusMaker make_text;
  StatusMaker make_detail;
  std::string made;
};

constexpr const char* STATUS_LOADING_MUNICIPALITIES = N_("Laddar kommuner ...");
constexpr const char* STATUS_FETCHING_ADS = N_("Hämtar annonser ...");
constexpr const char* STATUS_CHOOSE_MUNICIPALITY = N_("Välj minst en kommun");
/// A worker could not be started; kept in Swedish in the failed result, as the search's own
/// errors are, and shown through `shown_error`.
constexpr const char* NO_THREAD_ERROR = N_("kunde inte starta en bakgrundstråd");

/// A new status text; whatever detail and quiet the last one had goes with it.
void set_status(StatusPart& status, std::string text);

/// A new status made by `make` (now, and again at each change of language); whatever detail and
/// quiet the last one had goes with it.
void make_status(StatusPart& status, StatusMaker make);

/// A status that is the catalogue's text `msgid` in the current language (a constant's text).
void make_status_text(StatusPart& status, const char* msgid);

/// The status's detail, made by `make` (now, and again at each change of language).
void make_status_detail(StatusPart& status, StatusMaker make);

/// Makes the status and its detail again in the language just chosen.
void retranslate_status(StatusPart& status);

/// `error` in the current language when it is one of the program's own kept in Swedish
/// (NO_THREAD_ERROR, the search's NOT_ASKED_ERROR and INVALID_ANSWER_ERROR); any other as it came.
std::string_view shown_error(std::string_view error);

/// `status` followed by `more`, with ". " between them (only " " when `status` ends a sentence).
std::string status_with(std::string status, std::string_view more);

}  // namespace kvarnlo
