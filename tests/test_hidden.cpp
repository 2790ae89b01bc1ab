// Hiding ads: the hidden list's text form and file, which ads it hides, and the notice count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app_state.hpp"
#include "settings/hidden.hpp"
#include "settings/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "watch/hidden_ads.hpp"
#include "watch/watch.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::write_file;

// Checks hidden ads from their text form up to the notice a user sees. The sample list and the
// word file feed the text and store tests, which compare whole files byte for byte and load them
// back. The filter tests drive an AppState through its own operations: hiding changes the list and
// its version, a refresh turns the list into a mask with one entry per ad, and the filter then
// reads that mask. The last tests cover the size limits, the notice about a bad file and the news
// count of a finished fetch.
HiddenList sample_hidden() {
  HiddenList list;
  list.employers = {"Bemanning AB", "Åre \"Skid\"\\skola"};
  list.words = {"säljare", "Telefon"};
  return list;
}

/// n words "w0", "w1", … as a file's text.
std::string words_file(std::size_t n) {
  // The list is filled directly and not through hide_word, which refuses entries at the limit, so
  // a file one entry too long can be made as well.
  HiddenList list;
  for (std::size_t i = 0; i < n; ++i) list.words.push_back("w" + std::to_string(i));
  return hidden_to_json(list);
}

// The expected text is compared byte by byte, so indentation, key order and the absent final
// newline are all part of the form. Quotes and backslashes are escaped, Swedish letters stay as
// plain UTF-8, and the entries keep their order and case.
TEST(HiddenText, WritesTheFormAndReadsItBack) {
  EXPECT_EQ(hidden_to_json(sample_hidden()),
            "{\n"
            "  \"employers\": [\n"
            "    \"Bemanning AB\",\n"
            "    \"Åre \\\"Skid\\\"\\\\skola\"\n"
            "  ],\n"
            "  \"words\": [\n"
            "    \"säljare\",\n"
            "    \"Telefon\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(hidden_to_json(HiddenList{}), "{\n  \"employers\": [],\n  \"words\": []\n}");
  EXPECT_EQ(*hidden_from_json(hidden_to_json(sample_hidden())), sample_hidden());
}

// Absent keys and unknown keys are accepted, even an unknown one holding a number too large for a
// double. Wrong types, a repeated key, text after the object, a byte order mark and invalid UTF-8
// are refused. The two long words sit on the size limit: the text around the word takes 12 + 3 =
// 15 bytes, so HIDDEN_FILE_LIMIT - 15 letters fill the limit exactly and one letter more passes
// it.
TEST(HiddenText, ReaderAcceptsAndRejects) {
  struct Case {
    // A std::string, as the last case ends in a NUL byte that counts as trailing text; through a
    // const char* the string would end before it and read as valid.
    std::string text;
    bool accepted;
  } cases[] = {
      {"{}", true},
      {"{\"words\": [\"a\"], \"version\": {\"x\": [1e400]}}", true},
      {words_file(HIDDEN_ENTRY_LIMIT), true},
      {words_file(HIDDEN_ENTRY_LIMIT + 1), false},
      {"{\"words\": [\"" + std::string(HIDDEN_FILE_LIMIT - 15, 'a') + "\"]}", true},
      {"{\"words\": [\"" + std::string(HIDDEN_FILE_LIMIT - 14, 'a') + "\"]}", false},
      {"{\"words\": null}", false},
      {"{\"words\": [1]}", false},
      {"{\"employers\": \"a\"}", false},
      {"{\"words\": [], \"words\": []}", false},
      {"{} x", false},
      {"[]", false},
      {"", false},
      {"\xEF\xBB\xBF{}", false},
      {"{\"words\": [\"a\xFF\"]}", false},
      {"{\"words\": [\"a\"]}\0"s, false},
  };
  // Only the first 60 bytes are printed on failure, since some texts are as long as the file
  // limit.
  for (const auto& c : cases)
    EXPECT_EQ(hidden_from_json(c.text).has_value(), c.accepted) << c.text.substr(0, 60);
}

using HiddenStore = testing::StoreTest;

// The hidden list lies in the same folder as the settings file, whose path the fixture gives.
fs::path hidden_file_of(const fs::path& settings_file) {
  return settings_file.parent_path() / "hidden.json";
}

TEST_F(HiddenStore, MissingFileHidesNothingAndTheWriterSavesBothFiles) {
  // A missing file counts as usable with an empty list, not as damaged.
  const LoadedHidden first = load_hidden_for_run();
  EXPECT_EQ(first.list, HiddenList{});
  EXPECT_EQ(first.file, HiddenFile::usable);
  // One writer thread carries both files; the settings file is as it always was.
  auto writer = make_settings_writer();
  queue_settings_save(*writer, testing::sample_settings());
  queue_hidden_save(*writer, sample_hidden());
  // The saves are only queued, so the files may be read once the wait has succeeded; after a
  // timeout the reads below would race with the writer, hence ASSERT.
  ASSERT_TRUE(wait_for_settings_saves(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(file()), settings_to_json(testing::sample_settings()));
  EXPECT_EQ(read_file(hidden_file_of(file())), hidden_to_json(sample_hidden()));
  const LoadedHidden again = load_hidden_for_run();
  EXPECT_EQ(again.list, sample_hidden());
  EXPECT_EQ(again.file, HiddenFile::usable);
}

// The last two texts are well-formed JSON and fail on a limit alone: one entry too many, and 3
// bytes too many (one blank past the limit, then the two braces).
TEST_F(HiddenStore, DamagedFileIsSetAsideByTheFirstSave) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"employers\": [\"Bemanning AB\"],,"},
      {"too many entries", words_file(HIDDEN_ENTRY_LIMIT + 1)},
      {"too large", std::string(HIDDEN_FILE_LIMIT + 1, ' ') + "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path hidden = hidden_file_of(file());
    const fs::path kept = fs::path(hidden) += ".damaged";
    fs::create_directories(hidden.parent_path());
    // The cases share one folder, so the copy set aside by the case before must go, or the check
    // that no copy exists yet would fail.
    fs::remove(kept);
    write_file(hidden, c.text);
    const LoadedHidden loaded = load_hidden_for_run();
    EXPECT_EQ(loaded.list, HiddenList{});
    EXPECT_EQ(loaded.file, HiddenFile::damaged);
    EXPECT_EQ(read_file(hidden), c.text);  // nothing moves before a save
    EXPECT_FALSE(fs::exists(kept));
    save_hidden(sample_hidden());
    EXPECT_EQ(read_file(kept), c.text);
    EXPECT_EQ(load_hidden_for_run().list, sample_hidden());
    // Only the first save moves a file aside: the next leaves the copy alone.
    HiddenList more = sample_hidden();
    // The list differs from the first save, so the final load proves that this save reached the
    // file while the copy kept the damaged bytes.
    more.words.push_back("lager");
    save_hidden(more);
    EXPECT_EQ(read_file(kept), c.text);
    EXPECT_EQ(load_hidden_for_run().list, more);
  }
}

// The filter, through the state's own operations, with the ads of three employers.
AdList three_employers() {
  // Ads 1 and 2 spell one employer differently in case, blanks and a final period, and must still
  // match as the same. Ads 1 and 4 both have "säljare" in the headline, in 4 only as the end of a
  // longer word.
  return AdList(std::vector<JobAdTexts>{
      {"1", "Säljare till butik", "BEMANNING AB", "Uppsala", "Uppsala", "2026-12-01", "u"},
      {"2", "Lärare i svenska", "Bemanning  AB.", "Uppsala", "Uppsala", "2026-12-01", "u"},
      {"3", "Kock", "Café Linné", "Uppsala", "Uppsala", "2026-12-01", "u"},
      {"4", "Innesäljare, telefon", "Café Linné", "Uppsala", "Uppsala", "2026-12-01", "u"},
      {"5", "Snickare", "Bygg & Co", "Uppsala", "Uppsala", "2026-12-01", "u"},
  });
}

// The mask is refreshed first because the filter works on the same view and would otherwise use
// the mask from before the last change. The view holds positions in the list, turned into ids here
// so that the expected values read easily.
std::vector<std::string> shown_ids(AppState& state, bool favorites_only = false) {
  refresh_hidden_ads(state.ads, state.hidden);
  filter_ads(state.ads.view, state.ads.list, "", "", favorites_only, state.settings.favorites);
  std::vector<std::string> ids;
  for (const std::uint32_t i : state.ads.view.shown) ids.emplace_back(state.ads.list[i].id());
  return ids;
}

// The steps run in order on one state, each starting from what the one before left. Once the
// employer is shown again, for example, the word still hides ads 1 and 4, which leaves 2, 3 and 5.
TEST(HidingAds, FilterTable) {
  using Ids = std::vector<std::string>;
  AppState state;
  std::vector<HiddenList> saved;
  state.env.save_hidden = [&](const HiddenList& list) { saved.push_back(list); };
  replace_ads(state, three_employers());
  state.settings.favorites = {"2"};
  struct Step {
    const char* name;
    std::function<void()> action;
    Ids shown;
    Ids favorites_only_shown;
  } steps[] = {
      {"nothing hidden", [] {}, {"1", "2", "3", "4", "5"}, {"2"}},
      {"an employer, spelled in another case",
       [&] { EXPECT_TRUE(hide_employer_ads(state, "bemanning ab")); },
       {"3", "4", "5"},
       {"2"}},  // a hidden favourite still shows under the favourites switch
      {"the same employer again adds nothing",
       [&] { EXPECT_FALSE(hide_employer_ads(state, "Bemanning AB")); },
       {"3", "4", "5"},
       {"2"}},
      {"a word inside a longer headline",
       [&] { EXPECT_TRUE(hide_headline_word(state, " SÄLJARE ")); },
       {"3", "5"},
       {"2"}},
      {"a blank word adds nothing",
       [&] { EXPECT_FALSE(hide_headline_word(state, " .. ")); },
       {"3", "5"},
       {"2"}},
      {"the employer shown again",
       [&] { show_employer_again(state, "bemanning ab"); },
       {"2", "3", "5"},
       {"2"}},
      {"the word shown again",
       [&] { show_word_again(state, "SÄLJARE"); },
       {"1", "2", "3", "4", "5"},
       {"2"}},
  };
  // Counts the steps that raised the version. A step that adds nothing must neither raise it nor
  // save, so the number of saves has to equal this count after each step.
  std::size_t changes = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint64_t version = state.hidden.version;
    step.action();
    EXPECT_EQ(shown_ids(state), step.shown);
    EXPECT_EQ(shown_ids(state, true), step.favorites_only_shown);
    if (state.hidden.version != version) ++changes;
    EXPECT_EQ(saved.size(), changes);  // each change saved once, no other save
  }
  EXPECT_EQ(saved.back(), HiddenList{});
  // The second save is the one made by hiding the word: the first came from hiding the employer,
  // and the refused repeat between them saved nothing.
  EXPECT_EQ(saved[1].words, std::vector<std::string>{"SÄLJARE"});  // as typed, trimmed
}

TEST(HidingAds, MaskIsWorkedOutOncePerListAndChange) {
  AppState state;
  replace_ads(state, three_employers());
  hide_employer_ads(state, "Café Linné");
  // One entry per ad in list order, 1 for hidden: the two Café Linné ads are at positions 2 and 3.
  EXPECT_EQ(state.ads.view.hidden, (HiddenMask{0, 0, 1, 1, 0}));
  // A frame that changes nothing keeps the mask it has (a wrong one would survive the frame).
  state.ads.view.hidden = {1, 1, 1, 1, 1};
  // The mask planted above is wrong on purpose. If the refresh worked it out again it would turn
  // back into 0, 0, 1, 1, 0.
  refresh_hidden_ads(state.ads, state.hidden);
  EXPECT_EQ(state.ads.view.hidden, (HiddenMask{1, 1, 1, 1, 1}));
  // A new list brings its own.
  replace_ads(state, three_employers());
  // The new list holds the same ads as the old one, so it is the replacement itself that must make
  // the mask be worked out again, not a difference in content.
  refresh_hidden_ads(state.ads, state.hidden);
  EXPECT_EQ(state.ads.view.hidden, (HiddenMask{0, 0, 1, 1, 0}));
}

TEST(HidingAds, HidingDropsNewMarksSoTheyCountOnlyWhatCanBeShown) {
  AppState state;
  replace_ads(state, three_employers());
  state.ads.marks = {"1", "3"};
  // The marks were set by hand, so their version is raised by hand too; refresh_marks takes it
  // along with the set.
  ++state.ads.marks_version;
  hide_employer_ads(state, "Bemanning AB");
  EXPECT_EQ(state.ads.marks.get(), IdSet{"3"});
  refresh_marks(state.ads.view, state.ads.list, state.ads.marks.get(), state.ads.marks_version);
  EXPECT_EQ(state.ads.view.marked_count, 1u);
  // Shown again, the ad is not new again.
  show_employer_again(state, "Bemanning AB");
  EXPECT_EQ(state.ads.marks.get(), IdSet{"3"});
}

TEST(HidingAds, ListNeverGrowsPastWhatItsFileHolds) {
  HiddenList list;
  // Fills all places but one: i + 1 < limit stops after limit - 1 words. Employers and words share
  // the limit, so the employer below takes the last place and both kinds are refused after it.
  for (std::size_t i = 0; i + 1 < HIDDEN_ENTRY_LIMIT; ++i)
    list.words.push_back("w" + std::to_string(i));
  EXPECT_TRUE(hide_employer(list, "Bemanning AB"));
  EXPECT_FALSE(hide_employer(list, "Café Linné"));
  EXPECT_FALSE(hide_word(list, "lager"));
  EXPECT_EQ(list.size(), HIDDEN_ENTRY_LIMIT);
  EXPECT_TRUE(hidden_from_json(hidden_to_json(list)).has_value());
  HiddenList large;
  const std::string long_word(HIDDEN_FILE_LIMIT / 2, 'x');
  EXPECT_TRUE(hide_word(large, long_word));
  // The added letter makes this a different word, so it is refused for size and not as a
  // duplicate: two words of half the limit leave no room for the quotes and keys around them.
  EXPECT_FALSE(hide_word(large, long_word + "y"));
  EXPECT_TRUE(hidden_from_json(hidden_to_json(large)).has_value());
}

TEST(HidingAds, NoticeAboutTheFileFollowsItsState) {
  struct Case {
    HiddenFile file;
    std::string before_a_change;
    std::string after_a_change;
  } cases[] = {
      {HiddenFile::usable, "", ""},
      {HiddenFile::damaged, NOTICE_HIDDEN_DAMAGED, NOTICE_HIDDEN_SET_ASIDE},
      {HiddenFile::unreadable, NOTICE_HIDDEN_UNREADABLE, NOTICE_HIDDEN_UNREADABLE},
  };
  for (const Case& c : cases) {
    AppState state;
    // Starts from an empty list with the file state given, as if a load had just reported it.
    set_hidden_list(state.hidden, {}, c.file);
    EXPECT_EQ(hidden_file_notice(state.hidden), c.before_a_change);
    // A change to the list moves the damaged notice on to the text about the file set aside, while
    // the unreadable one stays as it was.
    hide_headline_word(state, "lager");
    EXPECT_EQ(hidden_file_notice(state.hidden), c.after_a_change);
  }
}

// The notice count of a periodic check, as the state handles the worker's message.
TEST(HidingAds, NoticeCountTable) {
  const auto ads_of = [](std::vector<std::pair<std::string, std::string>> id_employer) {
    std::vector<JobAdTexts> ads;
    for (auto& [id, employer] : id_employer)
      ads.push_back({id, "Jobb", employer, "Uppsala", "Uppsala", "2026-12-01", "u"});
    return AdList(ads);
  };
  struct Case {
    const char* name;
    AdList result;
    // True hides the employer between making the message and handling it, so the message carries
    // the keys from before the change.
    bool hidden_while_fetching;  // the list changed after the worker started
    std::vector<std::string> notices;
    IdSet marked_new;  // hidden ads are no news in the list either
  } cases[] = {
      {"hidden new ads are not counted",
       ads_of({{"1", "A"}, {"2", "Bemanning"}, {"3", "BEMANNING"}, {"4", "C"}, {"5", "D"}}),
       false,
       {"2 nya jobbannonser i dina valda kommuner\nJobb – C, Uppsala\nJobb – D, Uppsala"},
       {"4", "5"}},
      {"all new ads hidden: no notice", ads_of({{"1", "A"}, {"2", "Bemanning"}}), false, {}, {}},
      {"hidden after the fetch started", ads_of({{"1", "A"}, {"2", "Bemanning"}}), true, {}, {}},
      {"nothing hidden among the new",
       ads_of({{"1", "Bemanning"}, {"2", "B"}}),
       false,
       {"1 nya jobbannonser i dina valda kommuner\nJobb – B, Uppsala"},
       {"2"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    std::vector<std::string> notices;
    state.env.show_notification = [&](std::string, std::string body) { notices.push_back(body); };
    state.env.save_settings = [](const Settings&) {};
    state.env.time_of_day = [] { return std::string("12:00"); };
    state.settings.initialized = true;
    state.settings.notify = true;
    // Ad 1 is known from before. In the first case 2 to 5 are new, 2 and 3 belong to the hidden
    // employer, and so the notice counts two.
    state.settings.seen = {"1"};
    if (!c.hidden_while_fetching) hide_employer_ads(state, "bemanning");
    // Built from what the state holds at this moment, like a worker's snapshot. The result is
    // copied because the checks below still need it.
    Ads message = make_ads_message(
        AdList(c.result), true, state.settings.seen.share(),
        MarksAtStart{state.ads.marks.share(), state.settings.initialized, state.ads.marks_version},
        {}, state.hidden.keys);
    if (c.hidden_while_fetching) hide_employer_ads(state, "bemanning");
    // Must go by the list as it is now, not only by the keys in the message; otherwise an ad
    // hidden during the fetch would still give a notice.
    handle_message(state, std::move(message));
    EXPECT_EQ(notices, c.notices);
    // Hidden or not, every id is seen now: showing it again later makes nothing new.
    for (const JobAd& ad : c.result) EXPECT_TRUE(state.settings.seen.contains(ad.id()));
    // No refresh is called here: handling the message must itself leave a mask that fits the new
    // list.
    EXPECT_EQ(state.ads.view.hidden, hidden_mask(c.result, *state.hidden.keys));
    EXPECT_EQ(state.ads.marks.get(), c.marked_new);
  }
}

}  // namespace
}  // namespace kvarnlo
