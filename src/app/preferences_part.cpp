// The preferences: their file's notice, their changes and their save, and the favourites'
// deadline reminder.
#include "app/preferences_part.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "watch/deadlines.hpp"
#include "watch/hidden_ads.hpp"

namespace kvarnlo {
namespace {

// Looked at on the idle tick no more often than the report's reminder: the day and the hour
// are all its schedule depends on besides the favourites.
constexpr std::chrono::seconds DEADLINE_CHECK_INTERVAL{5};

/// Saves after a change, unless the file is one this run must leave alone.
void preferences_changed(PreferencesPart& preferences, const AppEnv& env) {
  if (preferences.file == PreferencesFile::unreadable) return;
  if (env.save_preferences) env.save_preferences(preferences.record);
  if (preferences.file == PreferencesFile::damaged) preferences.file_set_aside = true;
}

}  // namespace

std::string_view preferences_file_notice(const PreferencesPart& preferences) {
  switch (preferences.file) {
    case PreferencesFile::usable:
      return {};
    case PreferencesFile::damaged:
      return tr(preferences.file_set_aside ? NOTICE_PREFERENCES_SET_ASIDE
                                           : NOTICE_PREFERENCES_DAMAGED);
    case PreferencesFile::unreadable:
      return tr(NOTICE_PREFERENCES_UNREADABLE);
  }
  return {};
}

void set_preferences(PreferencesPart& preferences, Preferences record, PreferencesFile file) {
  preferences.record = std::move(record);
  preferences.file = file;
  set_language(preferences.record.language);
}

void note_kept_favorites(PreferencesPart& preferences, const AdList& kept, const IdSet& favorites,
                         std::uint32_t today) {
  if (favorites.empty()) return;
  std::vector<JobAdTexts> known;
  for (const JobAd& ad : kept)
    if (ad.deadline() >= today &&
        favorites.contains(absl::string_view(ad.id().data(), ad.id().size())))
      known.push_back(texts_of(ad));
  preferences.kept_favorites = AdList(known);
  preferences.kept_listed.clear();
  preferences.kept_version = UINT64_MAX;
}

void choose_sort_order(AppState& state, SortOrder order) {
  // Back to the top even when the order stays: a click on the reminder wants the soonest first.
  state.ads.view.anchor = UINT32_MAX;
  state.ads.view.to_top = true;
  if (state.preferences.record.sort_order == order) return;
  state.preferences.record.sort_order = order;
  preferences_changed(state.preferences, state.env);
}

void choose_newcomer_filters(PreferencesPart& preferences, const AppEnv& env,
                             const NewcomerFilters& chosen) {
  if (preferences.record.newcomer == chosen) return;
  preferences.record.newcomer = chosen;
  preferences_changed(preferences, env);
}

void choose_language(AppState& state, Language language) {
  set_language(language);
  // Texts already made from the catalogue are made again in the new language.
  retranslate_status(state.status);
  if (state.preferences.record.language == language) return;
  state.preferences.record.language = language;
  preferences_changed(state.preferences, state.env);
}

void set_deadline_reminder(PreferencesPart& preferences, const AppEnv& env, bool remind) {
  if (preferences.record.deadline_reminder == remind) return;
  preferences.record.deadline_reminder = remind;
  preferences_changed(preferences, env);
}

bool check_deadline_reminder(AppState& state) {
  PreferencesPart& p = state.preferences;
  // Only once the log is read: a favourite applied for is left out.
  if (!state.applied.read) return false;
  const MonoTime mono = state.env.now ? state.env.now() : MonoTime{};
  if (p.deadline_checked && mono - p.last_deadline_check < DEADLINE_CHECK_INTERVAL) return false;
  p.deadline_checked = true;
  p.last_deadline_check = mono;
  const std::string now = swedish_now(state.env);
  const DeadlineReminderState reminder{p.record.deadline_reminder,
                                       p.record.deadline_reminder_shown};
  if (!deadline_reminder_may_come(now, reminder)) return false;

  // The favourites due today or tomorrow, found by halving the index's deadline order. The list
  // on screen is the fetched one or, before it has come, the kept one.
  const AdList& ads = state.ads.list;
  refresh_hidden_ads(state.ads, state.hidden);
  const AdListView& view = state.ads.view;
  const std::uint32_t today = swedish_date_of(now);
  std::vector<FavoriteDeadline> due;
  for (const std::uint32_t i : ads_due_between(view.index, ads, today, next_day(today))) {
    const JobAd& ad = ads[i];
    const absl::string_view id(ad.id().data(), ad.id().size());
    if (!state.settings.favorites.contains(id)) continue;
    due.push_back({ad.headline(), ad.employer(), ad.deadline(), state.applied.index.contains(id),
                   view.hidden.size() == ads.size() && view.hidden[i] != 0});
  }
  // The kept list's favourites the list on screen lacks: looked for in it once a list.
  const AdList& kept = p.kept_favorites;
  const auto due_now = [&](const JobAd& ad) {
    return ad.deadline() >= today && ad.deadline() <= next_day(today);
  };
  if (p.kept_version != state.ads.version && std::any_of(kept.begin(), kept.end(), due_now)) {
    absl::flat_hash_map<std::string_view, std::size_t> place;
    for (std::size_t k = 0; k < kept.size(); ++k) place.emplace(kept[k].id(), k);
    p.kept_listed.assign(kept.size(), 0);
    for (const JobAd& ad : ads)
      if (const auto at = place.find(ad.id()); at != place.end()) p.kept_listed[at->second] = 1;
    p.kept_version = state.ads.version;
  }
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const JobAd& ad = kept[k];
    const absl::string_view id(ad.id().data(), ad.id().size());
    if (!due_now(ad) || p.kept_listed[k] || !state.settings.favorites.contains(id)) continue;
    due.push_back({ad.headline(), ad.employer(), ad.deadline(), state.applied.index.contains(id),
                   state.hidden.keys && ad_is_hidden(ad, *state.hidden.keys)});
  }
  const auto notice = due_deadline_reminder(now, reminder, due, state.env.notice_body_limit);
  if (!notice) return false;
  // Noted in the file before it shows, so that a restart today shows no second one.
  p.record.deadline_reminder_shown = std::string(date_of(now));
  preferences_changed(p, state.env);
  if (state.env.show_notification) state.env.show_notification(notice->title, notice->body);
  state.applied.last_notice = NoticeKind::deadline;
  return true;
}

}  // namespace kvarnlo
