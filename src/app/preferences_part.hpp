// The preferences kept in their own file (the list's order and the favourites' deadline reminder),
// how that file was at start, and the reminder's look on the idle tick.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "search/job_ad.hpp"
#include "settings/preferences.hpp"
#include "settings/store.hpp"

namespace kvarnlo {

struct AppState;
struct AppEnv;

struct PreferencesPart {
  Preferences record;
  /// How the file was at start; the header tells the user when it was not usable.
  PreferencesFile file = PreferencesFile::usable;
  /// A damaged file has been handed to a save, which moves it aside first.
  bool file_set_aside = false;
  MonoTime last_deadline_check{};
  bool deadline_checked = false;
  /// The favourites whose coming last day the kept list read at start knew: the reminder counts
  /// them while the list on screen does not hold them (a fetch may leave them out).
  AdList kept_favorites;
  /// Per kept favourite: the list on screen holds it, worked out for the list of `kept_version`.
  std::vector<std::uint8_t> kept_listed;
  std::uint64_t kept_version = UINT64_MAX;
};

/// Shown under the status line for the whole run while the preferences' file is unreadable.
constexpr const char* NOTICE_PREFERENCES_UNREADABLE =
    N_("Inställningarna för ordning och påminnelser (preferences.json) kunde inte läsas och "
       "lämnas orörda. Det du ändrar nu gäller bara tills Kvarnlo stängs. Starta om Kvarnlo för "
       "att försöka igen.");
/// Shown while a damaged preferences file waits to be moved aside by the first save.
constexpr const char* NOTICE_PREFERENCES_DAMAGED =
    N_("Inställningarna för ordning och påminnelser (preferences.json) är skadade och har ersatts "
       "med standardvalen. Filen sparas undan som preferences.json.damaged när du ändrar något.");
/// Shown once that save has been handed over.
constexpr const char* NOTICE_PREFERENCES_SET_ASIDE =
    N_("Inställningarna för ordning och påminnelser var skadade och har sparats undan som "
       "preferences.json.damaged.");

/// The notice about the preferences' file in the current language, or an empty text when there
/// is none.
std::string_view preferences_file_notice(const PreferencesPart& preferences);

/// Installs the preferences read at start and how their file was.
void set_preferences(PreferencesPart& preferences, Preferences record,
                     PreferencesFile file = PreferencesFile::usable);

/// Keeps the favourites of the kept list read at start whose last day is `today` or later.
void note_kept_favorites(PreferencesPart& preferences, const AdList& kept, const IdSet& favorites,
                         std::uint32_t today);

/// Chooses the list's order and saves it; the list goes back to its top, so that its first card
/// shows first.
void choose_sort_order(AppState& state, SortOrder order);

/// Ticks the newcomer's boxes as `chosen` says and saves them when they changed.
void choose_newcomer_filters(PreferencesPart& preferences, const AppEnv& env,
                             const NewcomerFilters& chosen);

/// Shows every text in `language` from the next frame on and keeps the choice.
void choose_language(AppState& state, Language language);

/// Ticks or unticks "Påminn om favoriternas sista ansökningsdag" and saves it.
void set_deadline_reminder(PreferencesPart& preferences, const AppEnv& env, bool remind);

/// Shows the favourites' deadline reminder when one is due (at most every few seconds a look):
/// it is noted in the file before it shows. True when it showed one.
bool check_deadline_reminder(AppState& state);

}  // namespace kvarnlo
