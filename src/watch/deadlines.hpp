// Last days to apply: the days left to one, the card's badge for it, and when and how the
// favourites' deadline reminder comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "texts/translate.hpp"
#include "watch/notice_text.hpp"

namespace kvarnlo {

/// The badge shows from this many days before the last day.
constexpr int DEADLINE_NEAR_DAYS = 3;

/// Whole days from `today` to `deadline` (Swedish dates, YYYYMMDD): 0 on the last day itself,
/// 1 the day before, negative once it has passed; nullopt when either is not a calendar date.
std::optional<int> days_left(std::uint32_t deadline, std::uint32_t today);

/// The day after `date` (YYYYMMDD), or 0 when `date` is not a calendar date.
std::uint32_t next_day(std::uint32_t date);

/// How a card shows its last day: amber when near, grey once passed.
enum class DeadlineTone : std::uint8_t { none, near, passed };

struct DeadlineBadge {
  DeadlineTone tone = DeadlineTone::none;
  std::string_view text;  // a fixed text in the user's language; empty with DeadlineTone::none
};

/// The badge of an ad whose last day is `deadline` (JobAd::deadline) on `today`
/// (swedish_date): "Sista dag i dag", "Sista dag i morgon", "{n} dagar kvar" up to
/// DEADLINE_NEAR_DAYS, "Sista ansökningsdagen har passerat" once passed; none further away or
/// without a last day.
DeadlineBadge deadline_badge(std::uint32_t deadline, std::uint32_t today);

/// A favourite as the deadline reminder sees it; the texts are the ad's own, valid for the call.
struct FavoriteDeadline {
  std::string_view headline;
  std::string_view employer;
  std::uint32_t deadline = 0;  // its last day, a Swedish date as YYYYMMDD; 0: not known
  bool applied = false;        // in the applications log ("Sökt")
  bool hidden = false;         // hidden by the hidden list
};

/// What the reminder's schedule depends on besides the favourites.
struct DeadlineReminderState {
  bool ticked = true;           // "Påminn om favoriternas sista ansökningsdag"
  std::string_view last_shown;  // the Swedish date of the last notice ("YYYY-MM-DD"), or empty
};

/// The notice's title (translated when the notice is made).
constexpr const char* DEADLINE_NOTICE_TITLE = N_("Sista ansökningsdag snart");

/// Whether the reminder may come at `now` (Swedish local time, "YYYY-MM-DDTHH:MM:SS"): ticked,
/// from 09:00, and not yet shown on that date. Cheap, so it can be asked before the favourites
/// are gathered.
bool deadline_reminder_may_come(std::string_view now, const DeadlineReminderState& reminder);

/// The notice due at `now`, when it may come and at least one favourite that is neither applied
/// for nor hidden has its last day today or tomorrow: title DEADLINE_NOTICE_TITLE, up to three
/// lines "{headline} – {employer}: i dag" (then ": i morgon"; in the user's language), today's
/// first, each group in the order given, then "… och {m} till"; the body within `body_limit`
/// UTF-16 code units as notice_body cuts it. nullopt when none is due.
std::optional<NoticeText> due_deadline_reminder(std::string_view now,
                                                const DeadlineReminderState& reminder,
                                                std::span<const FavoriteDeadline> favorites,
                                                std::size_t body_limit = 255);

}  // namespace kvarnlo
