// Days to the last day to apply, the card's badge, and the favourites' deadline reminder.
#include "watch/deadlines.hpp"

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "search/job_ad.hpp"

namespace kvarnlo {
namespace {

std::optional<std::chrono::sys_days> day_of(std::uint32_t date) {
  using namespace std::chrono;
  const year_month_day day{year{static_cast<int>(date / 10000)}, month{date / 100 % 100},
                           std::chrono::day{date % 100}};
  if (date == 0 || !day.ok()) return std::nullopt;
  return sys_days{day};
}

/// The badge's text for each near day, from the last day itself on.
constexpr const char* NEAR_DAY_TEXTS[] = {N_("Sista dag i dag"), N_("Sista dag i morgon"),
                                          N_("2 dagar kvar"), N_("3 dagar kvar")};
static_assert(std::size(NEAR_DAY_TEXTS) == DEADLINE_NEAR_DAYS + 1,
              "each near day needs a badge text of its own");

/// The hour of a Swedish local time text, or -1.
int hour_of(std::string_view now) {
  if (now.size() < 13 || (now[10] != 'T' && now[10] != ' ') || now[11] < '0' || now[11] > '9' ||
      now[12] < '0' || now[12] > '9')
    return -1;
  return (now[11] - '0') * 10 + (now[12] - '0');
}

}  // namespace

std::optional<int> days_left(std::uint32_t deadline, std::uint32_t today) {
  const auto last = day_of(deadline);
  const auto now = day_of(today);
  if (!last || !now) return std::nullopt;
  // Calendar days, not 24-hour spans: the days of the summer-time switches count as one each.
  return static_cast<int>((*last - *now).count());
}

std::uint32_t next_day(std::uint32_t date) {
  const auto day = day_of(date);
  if (!day) return 0;
  const std::chrono::year_month_day next{*day + std::chrono::days{1}};
  return static_cast<std::uint32_t>(static_cast<int>(next.year())) * 10000 +
         static_cast<unsigned>(next.month()) * 100 + static_cast<unsigned>(next.day());
}

DeadlineBadge deadline_badge(std::uint32_t deadline, std::uint32_t today) {
  const auto days = days_left(deadline, today);
  if (!days || *days > DEADLINE_NEAR_DAYS) return {};
  // The sign decides passed, whatever DEADLINE_NEAR_DAYS is.
  if (*days < 0) return {DeadlineTone::passed, TR("Sista ansökningsdagen har passerat")};
  // Whole texts, so that the badge stays a fixed text (no number to fill in on each frame), each
  // looked up once per language.
  static TextSlot slots[std::size(NEAR_DAY_TEXTS)];
  const auto day = static_cast<std::size_t>(*days);
  return {DeadlineTone::near, tr_kept(slots[day], NEAR_DAY_TEXTS[day])};
}

bool deadline_reminder_may_come(std::string_view now, const DeadlineReminderState& reminder) {
  if (!reminder.ticked || packed_date(now) == 0 || hour_of(now) < 9) return false;
  // Dates as text compare as dates; a later one (a clock set back) waits for its day.
  return reminder.last_shown.empty() || reminder.last_shown < now.substr(0, 10);
}

std::optional<NoticeText> due_deadline_reminder(std::string_view now,
                                                const DeadlineReminderState& reminder,
                                                std::span<const FavoriteDeadline> favorites,
                                                std::size_t body_limit) {
  if (!deadline_reminder_may_come(now, reminder)) return std::nullopt;
  const std::uint32_t today = packed_date(now);
  const std::uint32_t tomorrow = next_day(today);
  if (tomorrow == 0) return std::nullopt;
  std::vector<const FavoriteDeadline*> due_today, due_tomorrow;
  for (const FavoriteDeadline& favorite : favorites) {
    if (favorite.applied || favorite.hidden) continue;
    if (favorite.deadline == today) due_today.push_back(&favorite);
    if (favorite.deadline == tomorrow) due_tomorrow.push_back(&favorite);
  }
  const std::size_t total = due_today.size() + due_tomorrow.size();
  if (total == 0) return std::nullopt;
  std::vector<NoticeLine> lines;
  const auto name = [&](const std::vector<const FavoriteDeadline*>& due, const char* when) {
    for (const FavoriteDeadline* favorite : due) {
      if (lines.size() == NOTICE_AD_LINES) return;
      std::string text = clean_notice_text(favorite->headline);
      if (text.empty()) text = tr("Annons");
      if (const std::string employer = clean_notice_text(favorite->employer); !employer.empty())
        text += " \xE2\x80\x93 " + employer;  // en dash
      lines.push_back({std::move(text), when});
    }
  };
  name(due_today, tr(": i dag"));
  name(due_tomorrow, tr(": i morgon"));
  return NoticeText{std::string(tr(DEADLINE_NOTICE_TITLE)),
                    notice_body({}, std::move(lines), total, body_limit)};
}

}  // namespace kvarnlo
