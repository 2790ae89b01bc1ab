// The watched searches: their names, how two are compared, their file's text form and its store.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "settings/saved_searches.hpp"
#include "settings/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::write_file;

// Six filled, distinct texts in the order name, text, city, occupation field, working hours,
// employment type, so a part written or read in another's place shows up. The boxes are left out
// and stay unticked.
SavedSearch teacher() {
  return {"Lärare i Umeå", "lärare", "Umeå", "Pedagogik", "Heltid", "Vanlig anställning"};
}

/// `n` searches, each with every text `text`.
SavedSearchList searches_of(std::size_t n, const std::string& text) {
  // The searches are equal on purpose: the reader takes duplicates as they are, so the length of
  // the list is the one thing that changes with `n`.
  return SavedSearchList(n, SavedSearch{text, text, text, text, text, text});
}

/// One search written out, with `members` as the record's inside.
std::string file_with_record(const std::string& members) {
  // `members` goes in as it stands, without escaping or checks, so a case can leave a member out,
  // repeat one or give it the wrong type.
  return "{\"searches\": [{" + members + "}]}";
}

// The cases cut this text at its commas: from the first one on it is everything but the name, and
// up to the last one it lacks `employment_type`. So `name` has to stay first, `employment_type`
// last, and no value may hold a comma.
const std::string ALL_MEMBERS =
    "\"name\": \"a\", \"text\": \"\", \"city\": \"\", \"occupation_field\": \"\", "
    "\"working_hours_type\": \"\", \"employment_type\": \"\"";

// The exact text is pinned as well as the round trip, since a writer and a reader that changed
// together would still agree with each other. Letters such as "ä" stand unescaped, unticked boxes
// are written out as false, and no line break ends the file.
TEST(SavedSearchFile, WritesTheFormAndReadsItBack) {
  EXPECT_EQ(saved_searches_to_json({teacher()}),
            "{\n"
            "  \"searches\": [\n"
            "    {\n"
            "      \"name\": \"Lärare i Umeå\",\n"
            "      \"text\": \"lärare\",\n"
            "      \"city\": \"Umeå\",\n"
            "      \"occupation_field\": \"Pedagogik\",\n"
            "      \"working_hours_type\": \"Heltid\",\n"
            "      \"employment_type\": \"Vanlig anställning\",\n"
            "      \"no_experience\": false,\n"
            "      \"no_driving_licence\": false,\n"
            "      \"in_english\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(saved_searches_to_json({}), "{\n  \"searches\": []\n}");
  // Texts that are hard to escape: quotes, a backslash, a line break, a tab, control characters
  // and a character of four bytes. The `{}` is a search with every text empty, its name too, which
  // the reader has to accept.
  const SavedSearchList tricky = {
      teacher(),
      {"\"Citat\" \\ snedstreck", "rad\nny\tflik\x01\x1F\x7F", "Örnsköldsvik", "", "", "😀"},
      {},
      {"Utan erfarenhet", "", "", "", "", "", {true, false, true}},
  };
  const auto read = saved_searches_from_json(saved_searches_to_json(tricky));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, tricky);
}

// The table checks acceptance alone. What was read from the two forms of the file, without and
// with the boxes, is compared after the loop.
TEST(SavedSearchFile, ReaderAcceptsAndRejects) {
  const std::string a500(SAVED_SEARCH_TEXT_LIMIT, 'a');
  // The largest file the limits allow: every text escaped to six bytes.
  const std::string escaped = saved_searches_to_json(
      searches_of(SAVED_SEARCH_LIMIT, std::string(SAVED_SEARCH_TEXT_LIMIT, '\x01')));
  // Cut at half its length further down, which leaves the JSON unfinished.
  const std::string written = saved_searches_to_json({teacher(), teacher()});
  // The brackets sit under an unknown top-level member, which is otherwise skipped, so the depth
  // of 200 is the one reason left to reject this text.
  std::string nested = "{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"empty object", "{}", true},
      {"empty list", "{\"searches\": []}", true},
      // A file written before the boxes: the searches read, none of the boxes ticked.
      {"all members", file_with_record(ALL_MEMBERS), true},
      {"with the boxes",
       file_with_record(ALL_MEMBERS + ", \"no_experience\": true, \"no_driving_licence\": false, "
                                      "\"in_english\": true"),
       true},
      {"a box as text", file_with_record(ALL_MEMBERS + ", \"in_english\": \"true\""), false},
      {"a box as null", file_with_record(ALL_MEMBERS + ", \"no_experience\": null"), false},
      {"a text as a box",
       file_with_record("\"name\": true" + ALL_MEMBERS.substr(ALL_MEMBERS.find(','))), false},
      {"unknown top-level member", "{\"searches\": [], \"version\": {\"x\": [1e400]}}", true},
      {"20 searches", saved_searches_to_json(searches_of(SAVED_SEARCH_LIMIT, "a")), true},
      {"21 searches", saved_searches_to_json(searches_of(SAVED_SEARCH_LIMIT + 1, "a")), false},
      {"500 characters", saved_searches_to_json(searches_of(1, a500)), true},
      {"500 characters of 4 bytes",
       saved_searches_to_json(searches_of(1,
                                          [] {
                                            // Built in a loop because the string constructor
                                            // repeats a single char and this character takes four.
                                            // The result is 500 characters in 2000 bytes, accepted
                                            // because the limit counts characters, not bytes.
                                            std::string s;
                                            for (std::size_t i = 0; i < SAVED_SEARCH_TEXT_LIMIT;
                                                 ++i)
                                              s += "😀";
                                            return s;
                                          }())),
       true},
      {"501 characters", saved_searches_to_json(searches_of(1, a500 + "ä")), false},
      {"largest written file", escaped, true},
      {"larger than any written file", std::string(SAVED_SEARCHES_FILE_LIMIT - 1, ' ') + "{}",
       false},
      {"missing member", file_with_record(ALL_MEMBERS.substr(0, ALL_MEMBERS.rfind(','))), false},
      {"extra member", file_with_record(ALL_MEMBERS + ", \"extra\": \"\""), false},
      {"duplicate member", file_with_record(ALL_MEMBERS + ", \"name\": \"b\""), false},
      {"number", file_with_record("\"name\": 1" + ALL_MEMBERS.substr(ALL_MEMBERS.find(','))),
       false},
      {"null", file_with_record("\"name\": null" + ALL_MEMBERS.substr(ALL_MEMBERS.find(','))),
       false},
      {"searches not a list", "{\"searches\": {}}", false},
      {"search not an object", "{\"searches\": [\"a\"]}", false},
      {"duplicate list", "{\"searches\": [], \"searches\": []}", false},
      {"nested too deep", nested, false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"truncated", written.substr(0, written.size() / 2), false},
      {"invalid UTF-8",
       file_with_record("\"name\": \"\xFF\"" + ALL_MEMBERS.substr(ALL_MEMBERS.find(','))), false},
      {"trailing NUL", "{}\0"s, false},
      {"array", "[]", false},
      {"empty text", "", false},
  };
  // The limit on the file has to leave room for the fullest list: 20 searches of 6 texts with 500
  // characters, each escaped to 6 bytes, make 360,000 bytes before names and punctuation. The case
  // that is too large has limit - 1 blanks and "{}", one byte over, and would be valid JSON but
  // for its size.
  ASSERT_LE(escaped.size(), SAVED_SEARCHES_FILE_LIMIT);
  for (const auto& c : cases) {
    const auto read = saved_searches_from_json(c.text);
    EXPECT_EQ(read.has_value(), c.accepted) << c.name << ": " << (read ? "accepted" : read.error());
  }
  const auto earlier = saved_searches_from_json(file_with_record(ALL_MEMBERS));
  ASSERT_TRUE(earlier.has_value());
  // The expected search names no boxes, so this equality also shows that boxes missing from the
  // file come out unticked.
  EXPECT_EQ(earlier->at(0), (SavedSearch{"a", "", "", "", "", ""}));
  const auto boxed = saved_searches_from_json(
      file_with_record(ALL_MEMBERS + ", \"no_experience\": true, \"no_driving_licence\": false, "
                                     "\"in_english\": true"));
  ASSERT_TRUE(boxed.has_value());
  // The values follow the order no_experience, no_driving_licence, in_english.
  EXPECT_EQ(boxed->at(0).newcomer, (NewcomerFilters{true, false, true}));
}

// The name plays no part in the comparison, but each of the five other texts and the boxes do.
// Letter case, outer and doubled blanks and a closing full stop make no difference: " LÄRARE. "
// equals "lärare".
TEST(SavedSearchFile, SameSearchComparesThePartsByNormalForm) {
  const SavedSearch a = teacher();
  struct Case {
    const char* name;
    SavedSearch b;
    bool same;
  } cases[] = {
      {"itself", a, true},
      {"another name",
       {"Annat namn", a.text, a.city, a.occupation_field, a.working_hours_type, a.employment_type},
       true},
      {"case and blanks",
       {a.name, " LÄRARE. ", "UMEÅ", "pedagogik", "HELTID", "vanlig  anställning"},
       true},
      {"other text",
       {a.name, "lärarvikarie", a.city, a.occupation_field, a.working_hours_type,
        a.employment_type},
       false},
      {"other city",
       {a.name, a.text, "Umeå kommun", a.occupation_field, a.working_hours_type, a.employment_type},
       false},
      {"field left out",
       {a.name, a.text, a.city, "", a.working_hours_type, a.employment_type},
       false},
      {"other hours",
       {a.name, a.text, a.city, a.occupation_field, "Deltid", a.employment_type},
       false},
      {"other employment",
       {a.name, a.text, a.city, a.occupation_field, a.working_hours_type, "Behovsanställning"},
       false},
      {"a box ticked",
       {a.name,
        a.text,
        a.city,
        a.occupation_field,
        a.working_hours_type,
        a.employment_type,
        {false, false, true}},
       false},
  };
  for (const auto& c : cases) {
    // Asked both ways round, as the answer must not depend on which search comes first.
    EXPECT_EQ(same_search(a, c.b), c.same) << c.name;
    EXPECT_EQ(same_search(c.b, a), c.same) << c.name;
  }
}

// The search's own name is ignored. Parts that are blank, counting no-break and ideographic
// spaces, are left out, the rest are trimmed and joined with " • ", and a search with no parts
// gets a fixed name.
TEST(SavedSearchFile, NameIsMadeFromTheParts) {
  // 497 characters, so that the separator's three fill the name to exactly 500. With two more x
  // there is room for just the separator's first blank, and the cut name keeps that blank at its
  // end.
  const std::string long_text(SAVED_SEARCH_TEXT_LIMIT - 3, 'x');
  struct Case {
    SavedSearch search;
    std::string name;
  } cases[] = {
      {{"", "lärare", "", "Pedagogik", "Heltid", ""}, "lärare • Pedagogik • Heltid"},
      {teacher(), "lärare • Umeå • Pedagogik • Heltid • Vanlig anställning"},
      {{"ignored", " \t\u00A0", "  Kiruna ", "", "", " Sommarjobb\u3000"}, "Kiruna • Sommarjobb"},
      {{"ignored", "", "", "", "", ""}, "Alla annonser"},
      {{"", " ", "\n", "", "", ""}, "Alla annonser"},
      {{"", "lärare", "", "", "", "", {true, true, false}},
       "lärare • Ingen erfarenhet krävs • Inget körkort krävs"},
      {{"", "", "", "", "", "", {false, false, true}}, "Annonser på engelska"},
      // Cut at 500 characters: "xxx… • Å" keeps 497 x, the separator and nothing of "Åre".
      {{"", long_text, "Åre", "", "", ""}, long_text + " • "},
      {{"", long_text + "xx", "Åre", "", "", ""}, long_text + "xx "},
  };
  for (const auto& c : cases) EXPECT_EQ(search_name(c.search), c.name);
}

TEST(SavedSearchFile, LimitCutsWholeCharacters) {
  // Leaves room for one more character, whether it takes two, three or four bytes. A cut by bytes
  // would split "ö", "€" or "😀" and leave invalid UTF-8.
  const std::string a499(SAVED_SEARCH_TEXT_LIMIT - 1, 'a');
  struct Case {
    std::string text;
    std::string limited;
  } cases[] = {
      {"", ""},
      {"kort", "kort"},
      {a499 + "ö", a499 + "ö"},
      {a499 + "öx", a499 + "ö"},
      {a499 + "😀😀", a499 + "😀"},
      {a499 + "€€", a499 + "€"},
      // An invalid byte counts as one character, as the file holds it as U+FFFD.
      {a499 + "\xFF" + "b", a499 + "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_search_text(c.text), c.limited);
}

// Every way a text enters the searches' file, driven past the limit: the search to watch and a
// new name are cut so that the real reader takes the file back.
TEST(SavedSearchFile, EveryWayInIsCutToTheReadersLimit) {
  const std::size_t L = SAVED_SEARCH_TEXT_LIMIT;
  const std::string x(L, 'x');
  // Three bytes in the file but one character to the limit. The cut has to count an invalid byte
  // as one too, or a text that fitted before writing could be too long for the reader. With 498 x,
  // the two bytes E2 82 fill the limit and the "y" after them is dropped.
  const std::string fffd = "\xEF\xBF\xBD";  // how the file holds an invalid byte
  struct Case {
    const char* name;
    SavedSearch parts;       // the filters' values
    std::string typed_name;  // renamed to this afterwards, unless empty
    SavedSearch read;        // what the reader gives back
  } cases[] = {
      {"free text one past the limit", {"", x + "y", "", "", "", ""}, "", {x, x, "", "", "", ""}},
      {"free text with an invalid byte past the limit",
       {"", x + "\x80", "", "", "", ""},
       "",
       {x, x, "", "", "", ""}},
      {"invalid bytes within the limit",
       {"", x.substr(2) + "\xE2\x82" + "y", "", "", "", ""},
       "",
       {x.substr(2) + fffd + fffd, x.substr(2) + fffd + fffd, "", "", "", ""}},
      {"city and labels past the limit",
       {"", "", x.substr(1) + "åä", x + "x", x + "😀", x + "€"},
       "",
       {x.substr(1) + "å", "", x.substr(1) + "å", x, x, x}},
      {"renamed past the limit",
       {"", "lärare", "", "", "", ""},
       " " + x + "ö ",
       {x, "lärare", "", "", "", ""}},
      {"renamed with an invalid byte past the limit",
       {"", "lärare", "", "", "", ""},
       x + "\xFF",
       {x, "lärare", "", "", "", ""}},
      {"renamed to blanks",
       {"", "lärare", "Umeå", "", "", ""},
       " \t",
       {"lärare • Umeå", "lärare", "Umeå", "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This step cuts each part and makes the name from them. A city that fills all 500 characters
    // therefore becomes the whole name, with no room for the labels after it.
    SavedSearch search = search_to_watch(c.parts);
    // The typed name is trimmed before it is cut: " " + 500 x + "ö " gives all 500 x, where
    // cutting first would lose one to the leading blank. A name of blanks leaves the one made from
    // the parts.
    if (!c.typed_name.empty()) search.name = search_renamed(search, c.typed_name);
    const auto read = saved_searches_from_json(saved_searches_to_json({search}));
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0], c.read);
  }
}

using SavedSearchStore = testing::StoreTest;

// Worked out from the settings file's place rather than asked of the store, so that
// `searches_path()` is checked against something independent.
fs::path searches_file_of(const fs::path& settings_file) {
  return settings_file.parent_path() / "searches.json";
}

TEST_F(SavedSearchStore, MissingFileThenTheWriterSavesAllThreeFiles) {
  // A missing file is an ordinary first start: an empty list and a usable file, not a damaged one.
  const LoadedSearches first = load_searches_for_run();
  EXPECT_TRUE(first.list.empty());
  EXPECT_EQ(first.file, SearchesFile::usable);
  EXPECT_EQ(searches_path(), searches_file_of(file()));
  HiddenList hidden;
  hidden.words = {"säljare"};
  // One writer takes the saves of all three files, so a save of one kind must not push out a
  // waiting save of another.
  auto writer = make_file_writer();
  queue_settings_save(*writer, testing::sample_settings());
  queue_hidden_save(*writer, hidden);
  // Saves queued in a row: the file ends as the newest list.
  for (std::size_t n = 1; n <= 5; ++n) queue_searches_save(*writer, searches_of(n, "lärare"));
  // The files may be compared only once the queue has been written; a timeout ends the test here
  // instead of comparing half-finished work.
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(read_file(file()), settings_to_json(testing::sample_settings()));
  EXPECT_EQ(read_file(hidden_path()), hidden_to_json(hidden));
  EXPECT_EQ(read_file(searches_path()), saved_searches_to_json(searches_of(5, "lärare")));
  const LoadedSearches again = load_searches_for_run();
  EXPECT_EQ(again.list, searches_of(5, "lärare"));
  EXPECT_EQ(again.file, SearchesFile::usable);
}

TEST_F(SavedSearchStore, DamagedFilesAreSetAsideWithoutReplacingEarlierOnes) {
  const fs::path searches = searches_file_of(file());
  // `+=` adds to the file name without a path separator, giving "searches.json.damaged", and works
  // on a copy so that `searches` stays as it is.
  const fs::path kept = fs::path(searches) += ".damaged";
  fs::create_directories(searches.parent_path());
  // Three ways to be damaged: a search lacking members, one search too many, and a file over the
  // size limit.
  const std::string damaged[] = {
      "{\"searches\": [{\"name\": \"Lärare\"}]}",
      saved_searches_to_json(searches_of(SAVED_SEARCH_LIMIT + 1, "a")),
      std::string(SAVED_SEARCHES_FILE_LIMIT + 1, ' ') + "{}",  // too large to be read at all
  };
  // The names in the order they are taken: the plain one first, then numbers from 2 while the
  // earlier names are in use.
  const std::string copies[] = {kept.string(), kept.string() + ".2", kept.string() + ".3"};
  // The rounds share one folder, so round `i` starts with the `i` copies set aside before it.
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(i);
    write_file(searches, damaged[i]);
    // Loading has to come before the save: it is what finds the damage, and the next save then
    // moves the file aside.
    const LoadedSearches loaded = load_searches_for_run();
    EXPECT_TRUE(loaded.list.empty());
    EXPECT_EQ(loaded.file, SearchesFile::damaged);
    EXPECT_EQ(read_file(searches), damaged[i]);  // nothing moves before a save
    EXPECT_FALSE(fs::exists(copies[i]));
    // The damaged file is moved to the next free name and the new list takes its place.
    save_searches({teacher()});
    EXPECT_EQ(load_searches_for_run().list, SavedSearchList{teacher()});
    // Only the first save after a damaged start moves a file aside.
    save_searches(searches_of(2, "x"));
    EXPECT_EQ(load_searches_for_run().list, searches_of(2, "x"));
    // Checks all copies so far, not just the newest, so an earlier one overwritten by a later
    // round would be noticed.
    for (std::size_t j = 0; j <= i; ++j) EXPECT_EQ(read_file(copies[j]), damaged[j]) << j;
  }
}

}  // namespace
}  // namespace kvarnlo
