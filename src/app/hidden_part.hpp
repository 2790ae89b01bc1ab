// What the user hid: the list kept in a file of its own, its normal forms, and how its file was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/hidden.hpp"
#include "settings/store.hpp"
#include "texts/translate.hpp"
#include "watch/hidden_ads.hpp"

namespace kvarnlo {

struct AppState;
struct AdsPart;
struct Ads;

struct HiddenPart {
  /// The list and its normal forms (replaced whole on each change, so a worker can hold the ones
  /// it started with). Null keys: nothing hidden.
  HiddenList list;
  std::shared_ptr<const HiddenKeys> keys;
  /// Bumped at each change of `list`, so the hidden ads are worked out again.
  std::uint64_t version = 0;
  /// How the file was at start; the header tells the user when it was not usable.
  HiddenFile file = HiddenFile::usable;
  /// A damaged file has been handed to a save, which moves it aside first.
  bool file_set_aside = false;
  std::string word_field;  // the side panel's field for hiding headline words
};

/// Shown under the status line for the whole run while the hidden list's file is unreadable.
constexpr const char* NOTICE_HIDDEN_UNREADABLE =
    N_("Listan över dolda annonser kunde inte läsas och lämnas orörd. Det du döljer nu gäller bara "
       "tills Kvarnlo stängs. Starta om Kvarnlo för att försöka igen.");
/// Shown while a damaged hidden list's file waits to be moved aside by the first save.
constexpr const char* NOTICE_HIDDEN_DAMAGED =
    N_("Listan över dolda annonser (hidden.json) är skadad, så inget döljs. Filen sparas undan som "
       "hidden.json.damaged när du döljer något.");
/// Shown once that save has been handed over.
constexpr const char* NOTICE_HIDDEN_SET_ASIDE =
    N_("Listan över dolda annonser var skadad och har sparats undan som hidden.json.damaged.");

/// The notice about the hidden list's file in the current language, or an empty text when there
/// is none.
std::string_view hidden_file_notice(const HiddenPart& hidden);

/// The list's normal forms; empty ones when nothing is hidden.
const HiddenKeys& keys_of(const HiddenPart& hidden);

/// Installs the hidden list read at start and how its file was.
void set_hidden_list(HiddenPart& hidden, HiddenList list, HiddenFile file = HiddenFile::usable);

/// Hides every ad of the employer (by normal form); saves the list. False when nothing changed
/// (an empty employer, one already hidden, a full list).
bool hide_employer_ads(AppState& state, std::string_view employer);

/// Hides every ad whose normalised headline holds the word; saves the list. False when nothing
/// changed (a blank word, one already hidden, a full list).
bool hide_headline_word(AppState& state, std::string_view word);

/// Shows the employer's ads again; saves the list.
void show_employer_again(AppState& state, std::string_view employer);

/// Shows the ads hidden by the word again; saves the list.
void show_word_again(AppState& state, std::string_view word);

/// Makes sure the ad view knows which ads are hidden (worked out only after a change).
void refresh_hidden_ads(AdsPart& ads, const HiddenPart& hidden);

/// Which ads of a fetched list are hidden: the worker's answer, unless the list changed while it
/// ran.
HiddenMask fetched_hidden_ads(const HiddenPart& hidden, Ads& message);

}  // namespace kvarnlo
