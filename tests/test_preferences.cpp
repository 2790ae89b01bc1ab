// The preferences: their file's text form, and their file in the store (absent, written, damaged,
// unreadable).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/preferences_part.hpp"
#include "settings/preferences.hpp"
#include "settings/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

Preferences english_by_deadline() {
  return {Language::en, SortOrder::deadline, false, "2026-03-14", {true, false, true}};
}

TEST(PreferencesFile, WritesTheFormAndReadsItBack) {
  EXPECT_EQ(preferences_to_json({}),
            "{\n"
            "  \"language\": \"sv\",\n"
            "  \"sort_order\": \"newest\",\n"
            "  \"deadline_reminder\": true,\n"
            "  \"deadline_reminder_shown\": \"\",\n"
            "  \"no_experience\": false,\n"
            "  \"no_driving_licence\": false,\n"
            "  \"in_english\": false\n"
            "}");
  for (const Preferences& p : {Preferences{}, english_by_deadline()}) {
    const auto read = preferences_from_json(preferences_to_json(p));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, p);
  }
}

TEST(PreferencesFile, ReadsStrictly) {
  Preferences english;
  english.language = Language::en;
  struct Case {
    std::string text;
    std::optional<Preferences> read;  // nothing: rejected
  } cases[] = {
      // What is left out keeps its default, so a shorter file of an earlier version reads.
      {"{}", Preferences{}},
      {" {\"language\": \"en\"}\n", english},
      {"{\"deadline_reminder_shown\": \"2026-03-14\", \"deadline_reminder\": false, "
       "\"sort_order\": \"deadline\", \"language\": \"en\", \"in_english\": true, "
       "\"no_experience\": true}",
       english_by_deadline()},
      {"{\"no_driving_licence\": \"true\"}", std::nullopt},
      {"{\"in_english\": null}", std::nullopt},
      {"{\"language\": \"sv\", \"theme\": \"dark\"}", std::nullopt},  // unknown member
      {"{\"language\": \"de\"}", std::nullopt},
      {"{\"language\": \"SV\"}", std::nullopt},
      {"{\"sort_order\": \"oldest\"}", std::nullopt},
      {"{\"language\": 1}", std::nullopt},
      {"{\"deadline_reminder\": \"true\"}", std::nullopt},
      {"{\"deadline_reminder\": null}", std::nullopt},
      {"{\"deadline_reminder_shown\": \"idag\"}", std::nullopt},
      {"{\"deadline_reminder_shown\": \"2026-3-14\"}", std::nullopt},
      {"{\"deadline_reminder_shown\": 20260314}", std::nullopt},
      {"{\"language\": \"sv\", \"language\": \"en\"}", std::nullopt},
      {"{\"language\": \"sv\"} {}", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{}" + std::string(PREFERENCES_FILE_LIMIT, ' '), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const auto read = preferences_from_json(c.text);
    EXPECT_EQ(read.has_value(), c.read.has_value());
    if (read && c.read) {
      EXPECT_EQ(*read, *c.read);
    }
  }
}

using PreferencesStore = testing::StoreTest;

TEST_F(PreferencesStore, AbsentFileGivesTheDefaultsThenTheWriterSavesTheNewest) {
  EXPECT_EQ(preferences_path(), file().parent_path() / "preferences.json");
  const LoadedPreferences first = load_preferences_for_run();
  EXPECT_EQ(first.record, Preferences{});
  EXPECT_EQ(first.file, PreferencesFile::usable);
  EXPECT_FALSE(first.from_file);
  EXPECT_FALSE(fs::exists(preferences_path()));
  auto writer = make_file_writer();
  queue_preferences_save(*writer, Preferences{});
  queue_settings_save(*writer, testing::sample_settings());
  queue_preferences_save(*writer, english_by_deadline());
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(preferences_path()), preferences_to_json(english_by_deadline()));
  EXPECT_EQ(read_file(file()), settings_to_json(testing::sample_settings()));
  const LoadedPreferences again = load_preferences_for_run();
  EXPECT_EQ(again.record, english_by_deadline());
  EXPECT_EQ(again.file, PreferencesFile::usable);
  EXPECT_TRUE(again.from_file);
}

/// The hooks a state needs for a run that only chooses: a clock that stands still.
AppEnv quiet_env() {
  AppEnv env;
  env.now = [] { return MonoTime(0); };
  return env;
}

// Each choice made on its own in a run, through the writer as the program saves, is there after
// a restart: no other change has to carry it to the file.
TEST_F(PreferencesStore, EachChoiceAloneOutlivesARestart) {
  struct Case {
    const char* what;
    std::function<void(AppState&)> choose;
    Preferences after;
  } cases[] = {
      {"English",
       [](AppState& s) { choose_language(s, Language::en); },
       {Language::en, SortOrder::newest, true, "", {}}},
      {"the deadline order",
       [](AppState& s) { choose_sort_order(s, SortOrder::deadline); },
       {Language::sv, SortOrder::deadline, true, "", {}}},
      {"no reminder",
       [](AppState& s) { set_deadline_reminder(s.preferences, s.env, false); },
       {Language::sv, SortOrder::newest, false, "", {}}},
      {"a newcomer's box",
       [](AppState& s) {
         choose_newcomer_filters(s.preferences, s.env, NewcomerFilters{false, true, false});
       },
       {Language::sv, SortOrder::newest, true, "", {false, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(preferences_path());
    {
      auto writer = make_file_writer();
      AppEnv env = quiet_env();
      env.save_preferences = [writer](const Preferences& p) { queue_preferences_save(*writer, p); };
      AppState state = make_app_state(std::move(env), Settings{});
      LoadedPreferences loaded = load_preferences_for_run();
      set_preferences(state.preferences, std::move(loaded.record), loaded.file);
      c.choose(state);
      ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
    }
    set_language(Language::sv);
    // The next start reads the file and shows its language from the first frame.
    const LoadedPreferences again = load_preferences_for_run();
    EXPECT_EQ(again.record, c.after);
    AppState restarted = make_app_state(quiet_env(), Settings{});
    set_preferences(restarted.preferences, again.record, again.file);
    EXPECT_EQ(current_language(), c.after.language);
    set_language(Language::sv);
  }
}

TEST_F(PreferencesStore, DamagedFileGivesTheDefaultsAndIsSetAsideByTheFirstSave) {
  const fs::path preferences = preferences_path();
  const fs::path kept = fs::path(preferences) += ".damaged";
  const std::string damaged[] = {
      "{\"language\": \"sv\", \"font\": 12}", "{\"language\": \"sv\",",
      std::string(PREFERENCES_FILE_LIMIT + 1, ' ') + "{}",  // too large to be read at all
  };
  const fs::path copies[] = {kept, fs::path(kept) += ".2", fs::path(kept) += ".3"};
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(i);
    write_file(preferences, damaged[i]);
    const LoadedPreferences loaded = load_preferences_for_run();
    EXPECT_EQ(loaded.record, Preferences{});
    EXPECT_EQ(loaded.file, PreferencesFile::damaged);
    EXPECT_EQ(read_file(preferences), damaged[i]);  // nothing moves before a save
    EXPECT_FALSE(fs::exists(copies[i]));
    save_preferences(english_by_deadline());
    EXPECT_EQ(load_preferences_for_run().record, english_by_deadline());
    // Only the first save moves a file aside; an earlier copy is never replaced.
    save_preferences({});
    EXPECT_EQ(load_preferences_for_run().record, Preferences{});
    for (std::size_t j = 0; j <= i; ++j) EXPECT_EQ(read_file(copies[j]), damaged[j]) << j;
  }
}

TEST_F(PreferencesStore, UnreadableFileIsNeverWrittenThatRun) {
  // A folder in the file's place: there, and unreadable as a file, on every system.
  const fs::path preferences = preferences_path();
  fs::create_directory(preferences);
  const LoadedPreferences loaded = load_preferences_for_run();
  EXPECT_EQ(loaded.record, Preferences{});
  EXPECT_EQ(loaded.file, PreferencesFile::unreadable);
  auto writer = make_file_writer();
  queue_preferences_save(*writer, english_by_deadline());
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  save_preferences(english_by_deadline());
  EXPECT_TRUE(fs::is_directory(preferences));
  // Readable again, it still holds what this run never saw.
  fs::remove(preferences);
  const std::string original = preferences_to_json({});
  write_file(preferences, original);
  save_preferences(english_by_deadline());
  EXPECT_EQ(read_file(preferences), original);
  EXPECT_FALSE(fs::exists(fs::path(preferences) += ".damaged"));
  // Once it is gone there is nothing left to protect.
  fs::remove(preferences);
  save_preferences(english_by_deadline());
  EXPECT_EQ(load_preferences_for_run().record, english_by_deadline());
}

}  // namespace
}  // namespace kvarnlo
