// The applications log: its file's text form and store, the activity report's month, text and CSV
// file, and the reminder's schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ad_view.hpp"
#include "app/app_state.hpp"
#include "app/applied_jobs.hpp"
#include "applications/application_store.hpp"
#include "applications/applications.hpp"
#include "temp_folder.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Builds a log entry from a day and up to three texts, sharing it as an immutable block as the log
// does. Occupation, url, deadline, note and status keep the defaults of Application. Two calls
// with the same day and headline give the same ad_id, so tests that look entries up by ad use real
// ad ids instead.
ApplicationRef entry(std::string applied, std::string headline = "Lagerarbetare",
                     std::string employer = "Lager AB", std::string place = "Enköping") {
  Application e;
  // Composed before the moves below, which leave applied and headline in an unspecified state.
  // With the defaults, 2026-11-20 gives "ad-2026-11-20-Lagerarbetare".
  e.ad_id = "ad-" + applied + "-" + headline;
  e.headline = std::move(headline);
  e.employer = std::move(employer);
  e.place = std::move(place);
  e.applied = std::move(applied);
  return std::make_shared<const Application>(std::move(e));
}

// A log whose values differ from the defaults where it can, so that a field dropped by the writer
// or reader shows up as a difference. The texts carry what JSON must escape (quote, line feed,
// tab, backslash) next to multi-byte letters. The second entry covers empty strings and another
// status.
ApplicationLog every_field_log() {
  Application e;
  e.ad_id = "29512345";
  e.headline = "Undersköterska \"natt\"; 75 %";
  e.employer = "Region Uppsala; Akademiska";
  e.place = "Östhammar";
  e.occupation = "Undersköterska, hemtjänst";
  e.url = "https://arbetsformedlingen.se/platsbanken/annonser/29512345";
  e.deadline = "2026-12-31";
  e.applied = "2026-11-30";
  e.status = ApplicationStatus::interview;
  e.note = "Ring Åsa\npå måndag\t\\ kl 9 \xE2\x9C\x93";
  ApplicationLog log;
  log.entries.push_back(std::make_shared<const Application>(e));
  // The first entry took its own copy of e, so changing e from here on leaves that entry as it
  // was.
  e.ad_id.clear();
  e.status = ApplicationStatus::rejected;
  e.url.clear();
  e.deadline.clear();
  log.entries.push_back(std::make_shared<const Application>(e));
  log.reported = {{"2026-10", "2026-11-03"}};
  log.remind = false;
  log.last_reminder = "2026-11-10";
  return log;
}

// Compares both ways: the log read equals the log written, and writing it again gives the same
// text, so a load followed by a save leaves the file unchanged. The empty log is checked for
// remind as well, since its default is true and a false there would silence the reminder.
TEST(ApplicationsText, EveryFieldReadsBackAsWritten) {
  const ApplicationLog log = every_field_log();
  const std::string text = applications_to_json(log);
  const auto read = applications_from_json(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(same_log(*read, log));
  EXPECT_EQ(applications_to_json(*read), text);
  const auto empty = applications_from_json(applications_to_json(ApplicationLog{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_TRUE(empty->remind);
}

// One entry as raw JSON, accepted by the reader when called with the defaults. The arguments are
// pasted in unescaped, so a note with a quote or backslash would break the text. Extra lands after
// the note's closing quote and has to bring its own leading comma, as in `, "x": [1]`.
std::string entry_json(const std::string& applied = "2026-11-02",
                       const std::string& status = "Sökt", const std::string& note = "",
                       const std::string& extra = "") {
  return R"({"ad_id": "1", "headline": "H", "employer": "E", "place": "P", "occupation": "",)"
         R"( "url": "", "deadline": "", "applied": ")" +
         applied + R"(", "status": ")" + status + R"(", "note": ")" + note + "\"" + extra + "}";
}

// Wraps entries in a complete log object. Rest goes in after the entries array, before the closing
// brace, and like extra above it must begin with a comma.
std::string log_json(const std::string& entries, const std::string& rest = "") {
  return R"({"remind": true, "last_reminder": "", "reported": [], "entries": [)" + entries + "]" +
         rest + "}";
}

// The comma is put before each entry but the first, so n = 0 gives an empty array and n = 1 has no
// comma. The entries are identical, ad_id included, so the accepted case at the limit also shows
// that the reader takes repeated ids.
std::string many_entries(std::size_t n) {
  std::string entries;
  for (std::size_t i = 0; i < n; ++i) entries += (i ? "," : "") + entry_json();
  return log_json(entries);
}

// Limits are tried on both sides: the longest note and one character more, the largest number of
// entries and one more. Unknown members are skipped even when they hold a number too large for a
// double, while a repeated known member or a leading byte-order mark makes the reader refuse the
// text.
TEST(ApplicationsText, ReaderAcceptsAndRejects) {
  const std::string full = log_json(entry_json());
  const std::string longest(APPLICATION_TEXT_LIMIT, 'x');
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"one entry", full, true},
      {"unknown members are skipped",
       log_json(entry_json("2026-11-02", "Sökt", "", R"(, "x": [1])"),
                R"(, "later": {"a": 1e400})"),
       true},
      {"a note of the longest length", log_json(entry_json("2026-11-02", "Avslag", longest)), true},
      {"20000 entries", many_entries(APPLICATION_ENTRY_LIMIT), true},
      {"truncated", full.substr(0, full.size() / 2), false},
      {"truncated by one", full.substr(0, full.size() - 1), false},
      {"garbage", "\x89PNG\r\n\x1a\n\x00\x00", false},
      {"empty", "", false},
      {"an array", "[]", false},
      {"byte-order mark", "\xEF\xBB\xBF" + full, false},
      {"entries not an array", R"({"entries": {}})", false},
      {"an entry not an object", log_json("\"x\""), false},
      {"a number for a text",
       log_json(R"({"ad_id": 1, "headline": "H", "employer": "E", "place": "P", "occupation": "",)"
                R"( "url": "", "deadline": "", "applied": "2026-11-02", "status": "Sökt", )"
                R"("note": ""})"),
       false},
      {"remind not a boolean", R"({"remind": "yes"})", false},
      {"a member missing", log_json(R"({"ad_id": "1"})"), false},
      {"a member twice", log_json(entry_json("2026-11-02", "Sökt", "", R"(, "note": "")")), false},
      {"unknown status", log_json(entry_json("2026-11-02", "Anställd")), false},
      {"not a calendar day", log_json(entry_json("2026-02-29")), false},
      {"not a date", log_json(entry_json("igår")), false},
      {"a text over the limit", log_json(entry_json("2026-11-02", "Sökt", longest + "x")), false},
      {"more than 20000 entries", many_entries(APPLICATION_ENTRY_LIMIT + 1), false},
      {"reported month not a month",
       log_json("", R"(, "reported": [{"month": "2026-13", "on": "2026-11-03"}])"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = applications_from_json(c.text);
    // The reader's own message is printed when it refused, which tells why a case meant to be
    // accepted was not.
    EXPECT_EQ(read.has_value(), c.accepted) << (read ? "" : read.error());
  }
  // Characters count, not bytes: 2000 å are within the limit.
  std::string swedish;
  // One å is two bytes in UTF-8, so this note is 4000 bytes long for 2000 characters; a limit
  // counted in bytes would refuse it.
  for (std::size_t i = 0; i < APPLICATION_TEXT_LIMIT; ++i) swedish += "å";
  EXPECT_TRUE(applications_from_json(log_json(entry_json("2026-11-02", "Sökt", swedish))));
}

/// The log with one entry, written and read back by the real reader.
Result<ApplicationLog> read_back(const Application& e) {
  ApplicationLog log;
  log.entries.push_back(std::make_shared<const Application>(e));
  // Goes through the text form alone, without the disk, so a failure here lies with the writer or
  // the reader and not with the file handling.
  return applications_from_json(applications_to_json(log));
}

// The texts an ad brings when it is marked "Jag har sökt", past the limit: each is cut where the
// reader's count ends, so that the file reads back.
TEST(ApplicationsText, AnAdsTextsAreCutAtTheReadersLimit) {
  const std::size_t L = APPLICATION_TEXT_LIMIT;
  const std::string x(L, 'x');
  JobAdTexts texts;
  texts.id = "29512345";
  // L + 1 characters, so the cut drops just the y.
  texts.headline = x + "y";
  // L - 1 letters x, then å and ä, make L + 1 characters. The cut falls between the two: å stays
  // whole as character L, though the text is then L + 1 bytes long.
  texts.employer = x.substr(1) + "åä";
  texts.municipality = x + "\x80";  // an invalid byte is a character of its own in the file
  // The two bytes are the start of a three-byte sequence that the z breaks off. Each counts as one
  // character, so L - 2 + 2 reaches the limit exactly, both bytes stay and the z goes.
  texts.occupation = x.substr(2) + "\xE2\x82" + "z";
  texts.url = "https://x/" + x;
  texts.application_deadline = "2026-12-31";
  const AdList ads{texts};
  const auto entry = application_for_ad(ads[0], "2026-12-17");
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->ad_id, "29512345");
  EXPECT_EQ(entry->headline, x);
  EXPECT_EQ(entry->employer, x.substr(1) + "å");
  EXPECT_EQ(entry->place, x);  // no city: the municipality
  EXPECT_EQ(entry->occupation, x.substr(2) + "\xE2\x82");
  EXPECT_EQ(entry->url, ("https://x/" + x).substr(0, L));
  EXPECT_EQ(entry->deadline, "2026-12-31");
  EXPECT_EQ(entry->applied, "2026-12-17");
  // The expectations above show where each cut falls; this shows that the reader counts in the
  // same way, the invalid bytes included.
  const auto read = read_back(*entry);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->entries[0]->headline, x);

  // An id is never cut: an ad whose id is past the limit is refused.
  texts.id = x + "1";
  // Entries are found again by the ad's id, and a shortened id would no longer match its ad. A
  // refusal therefore takes the place of the cut used for the other texts.
  EXPECT_EQ(application_for_ad(AdList{texts}[0], "2026-12-17").error(),
            "En text får vara högst 2 000 tecken lång.");
}

// What the user types into the log past the reader's limit is refused; what is taken reads back.
TEST(ApplicationsText, TypedTextsAreRefusedPastTheReadersLimit) {
  const std::size_t L = APPLICATION_TEXT_LIMIT;
  const std::string x(L, 'x');
  const std::string too_long = "En text får vara högst 2 000 tecken lång.";
  // An entry as it comes from the form, not yet checked or trimmed. An empty applied stands for no
  // date given, which hand_entry turns into today.
  const auto typed = [](std::string headline, std::string employer, std::string place = "",
                        std::string applied = "") {
    Application e;
    e.headline = std::move(headline);
    e.employer = std::move(employer);
    e.place = std::move(place);
    e.applied = std::move(applied);
    return e;
  };
  // A note as set on an entry: the entry with the new note must pass the limit's check.
  const auto noted = [](std::string note) -> Result<Application> {
    // Works on a copy, since the entry from the helper is shared and const. Its other texts are
    // far below the limit, so a problem reported for the result can come from the note alone.
    Application e = *entry("2026-11-30");
    e.note = std::move(note);
    // An empty string means that no text is over the limit; otherwise the message becomes the
    // error of the result, the same shape that hand_entry returns, so both kinds fit one table.
    if (std::string problem = entry_limit_problem(e); !problem.empty()) return fail(problem);
    return e;
  };
  const std::string today = "2026-12-17";
  // Each case holds the finished result, made while the table is initialised. The refusals are
  // compared word for word because they are the texts shown to the user.
  struct Case {
    const char* name;
    Result<Application> made;
    std::string refusal;  // empty: taken
  } cases[] = {
      {"a note at the limit", noted(x), ""},
      {"a note one past it", noted(x + "y"), too_long},
      {"a note of whole characters past it", noted(x.substr(1) + "åä"), too_long},
      {"a note with an invalid byte past it", noted(x + "\x80"), too_long},
      {"a title by hand at the limit, blanks around it",
       hand_entry(typed(" " + x + "\n", "AB"), today), ""},
      {"a title by hand one past it", hand_entry(typed(x + "å", "AB"), today), too_long},
      {"an employer by hand with an invalid byte past it",
       hand_entry(typed("Kock", x + "\xFF"), today), too_long},
      {"a place by hand one past it", hand_entry(typed("Kock", "AB", x + "y"), today), too_long},
      {"a date by hand with blanks", hand_entry(typed("Kock", "AB", "", " 2026-11-30 "), today),
       ""},
      {"no date by hand: today", hand_entry(typed("Kock", "AB"), today), ""},
      {"a date by hand with more after it",
       hand_entry(typed("Kock", "AB", "", "2026-11-30 kl 9"), today),
       "Skriv ett datum som ÅÅÅÅ-MM-DD."},
      {"a date by hand in the future", hand_entry(typed("Kock", "AB", "", "2026-12-18"), today),
       "Datumet ligger i framtiden."},
      {"no employer by hand", hand_entry(typed("Kock", " "), today),
       "Skriv titel och arbetsgivare."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused case ends here, since there is no entry to read back. The assertion before error()
    // matters: a result that holds a value has no error to ask for.
    if (!c.refusal.empty()) {
      ASSERT_FALSE(c.made.has_value());
      EXPECT_EQ(c.made.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(c.made.has_value()) << c.made.error();
    const auto read = read_back(*c.made);
    ASSERT_TRUE(read.has_value()) << read.error();
    // Compares whole entries, so trimming or filling in a date must have happened before the entry
    // was handed out; nothing may change on the way through the file.
    EXPECT_TRUE(*read->entries[0] == *c.made);
  }
  // The typed title is L + 2 characters long, 2002 with its blanks, and is still taken: the blanks
  // come off before the length is counted.
  EXPECT_EQ(hand_entry(typed(" " + x + "\n", "AB"), today)->headline, x);
  // Blanks around a date are dropped, but other text after it is not: the table's "2026-11-30 kl
  // 9" is refused rather than shortened to its first ten characters.
  EXPECT_EQ(hand_entry(typed("Kock", "AB", "", " 2026-11-30 "), today)->applied, "2026-11-30");
  EXPECT_EQ(hand_entry(typed("Kock", "AB"), today)->applied, today);
}

// googletest makes a new fixture object for each test, so each has a folder of its own and begins
// without a log file.
class ApplicationsStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path / "applications.json"; }
  TempFolder dir_;
};

// A missing file counts as usable, not as damaged, so a first start may save. After that, thirty
// growing logs are queued without a pause, and the file must end up as the last of them, with no
// earlier log written over it.
TEST_F(ApplicationsStore, MissingFileStartsEmptyAndTheWriterKeepsTheNewestLog) {
  const LoadedApplications first = load_applications(file());
  EXPECT_TRUE(first.log.entries.empty());
  EXPECT_EQ(first.file, ApplicationsFile::usable);
  auto writer = make_file_writer();
  ApplicationLog log;
  for (int i = 1; i <= 30; ++i) {
    // The zero is put in front of days 1 to 9, giving 2026-11-01 rather than 2026-11-1, which is
    // not a valid date to the reader.
    log.entries.push_back(entry("2026-11-" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    queue_applications_save(*writer, file(), log);
  }
  // Saves are only queued by the call above and written by the writer later, so the file must not
  // be read before this returns true. The ten seconds are a ceiling, not a fixed delay.
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  const LoadedApplications again = load_applications(file());
  EXPECT_EQ(again.file, ApplicationsFile::usable);
  EXPECT_TRUE(same_log(again.log, log));
}

// One set of shared blocks through every kind of change: each file written is the log as it then
// stood, byte for byte, whichever blocks the change touched.
TEST_F(ApplicationsStore, SharedBlocksFollowEveryChange) {
  // The day is the same for all of these entries and the number sits in the headline, so a block
  // written twice, left out or put in the wrong place changes the text.
  const auto numbered = [](std::size_t n) {
    return entry("2026-11-02", "Jobb " + std::to_string(n));
  };
  // The changes build on one another, so their order matters: 300 entries, 301, one replaced, 300
  // after the removal, then 256. By the case names 256 entries fill two blocks, so one holds 128:
  // 300 make two full blocks and a third with 44, and entry 150 lies in the second. Removing the
  // first entry moves the others up by one place and so alters the content of each block.
  struct Change {
    const char* name;
    std::function<void(ApplicationLog&)> apply;
  } changes[] = {
      {"three blocks' worth",
       [&](ApplicationLog& log) {
         for (std::size_t i = 0; i < 300; ++i) log.entries.push_back(numbered(i));
       }},
      {"one more", [&](ApplicationLog& log) { log.entries.push_back(numbered(300)); }},
      {"one in the middle replaced",
       [](ApplicationLog& log) { log.entries[150] = entry("2026-11-03", "Ändrad"); }},
      {"the first removed", [](ApplicationLog& log) { log.entries.erase(log.entries.begin()); }},
      {"cut to two whole blocks", [](ApplicationLog& log) { log.entries.resize(256); }},
      {"a month reported, the reminder off",
       [](ApplicationLog& log) {
         log.reported.push_back({"2026-10", "2026-11-03"});
         log.remind = false;
         log.last_reminder = "2026-11-01";
       }},
      {"all removed", [](ApplicationLog& log) { log.entries.clear(); }},
      {"one again", [&](ApplicationLog& log) { log.entries.push_back(numbered(7)); }},
  };
  auto writer = make_file_writer();
  // Kept outside the loop and passed to each save, so that a save meets the blocks left by the one
  // before. With a new object per round, stale blocks could not show up.
  ApplicationBlocks blocks;
  ApplicationLog log;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply(log);
    queue_applications_save(*writer, file(), log, blocks);
    // Waiting in each round makes the file hold this very log when it is read. If the saves piled
    // up, an in-between state could be replaced before it was compared.
    ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
    EXPECT_TRUE(read_file(file()) == applications_to_json(log));  // byte for byte
    EXPECT_TRUE(same_log(load_applications(file()).log, log));
  }
}

// Damage of any of these kinds gives an empty log and moves the file aside with its bytes intact.
// The garbage text starts with a NUL byte, so its length of 12 is passed explicitly; built from
// the bare literal, the string would be empty.
TEST_F(ApplicationsStore, DamagedFileIsMovedAsideNeverOverAnEarlierOne) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"truncated", applications_to_json(every_field_log()).substr(0, 200)},
      {"wrong types", R"({"remind": 1})"},
      {"over the limits", many_entries(APPLICATION_ENTRY_LIMIT + 1)},
      {"garbage", std::string("\0\x01\x02 not JSON", 12)},
  };
  // On a path, += appends to the name itself, giving applications.json.damaged; /= would have made
  // .damaged a file inside a folder.
  const fs::path first_aside = fs::path(file()) += ".damaged";
  write_file(first_aside, "an earlier damaged file");
  // The plain .damaged name is taken by the file written above, so numbering begins at 2. Files
  // set aside stay in the folder from case to case, and the four cases end up as .damaged.2 to
  // .damaged.5.
  int n = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file(), c.text);
    const LoadedApplications loaded = load_applications(file());
    EXPECT_EQ(loaded.file, ApplicationsFile::damaged);
    EXPECT_TRUE(loaded.log.entries.empty());
    const fs::path expected = fs::path(file()) += ".damaged." + std::to_string(n++);
    EXPECT_EQ(loaded.set_aside, expected);
    EXPECT_EQ(read_file(expected), c.text);  // every byte kept
    EXPECT_FALSE(fs::exists(file()));
    // The empty log may now be written: the file it replaces is safe.
    ApplicationLog log;
    log.entries.push_back(entry("2026-11-02"));
    EXPECT_TRUE(save_applications(file(), log));
    EXPECT_TRUE(same_log(load_applications(file()).log, log));
    fs::remove(file());
  }
  EXPECT_EQ(read_file(first_aside), "an earlier damaged file");
}

// Up to the 14th the report due is the one for the month before, from the 15th it is the current
// month's. The day is Sweden's, not UTC's: 23:30 UTC on 30 November is 00:30 on 1 December there,
// so an application marked then is dated in December.
TEST(ActivityReport, MonthTable) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    sys_seconds utc;
    const char* swedish_date;  // the day an application marked then is dated
    const char* report_month;  // the report due on that day
  } cases[] = {
      {"first day of a month", sys_days{2026y / 12 / 1} + 8h, "2026-12-01", "2026-11"},
      {"the 14th", sys_days{2026y / 12 / 14} + 20h, "2026-12-14", "2026-11"},
      {"the 15th", sys_days{2026y / 12 / 15} + 8h, "2026-12-15", "2026-12"},
      {"last day of a month", sys_days{2026y / 11 / 30} + 12h, "2026-11-30", "2026-11"},
      {"23:30 UTC on the last day is the next day in Sweden",
       sys_days{2026y / 11 / 30} + 23h + 30min, "2026-12-01", "2026-11"},
      {"January reports December", sys_days{2027y / 1 / 5} + 9h, "2027-01-05", "2026-12"},
      // Summer time began on the last day of March 2024: midnight came at 22:00 UTC.
      {"before the spring switch", sys_days{2024y / 3 / 30} + 23h + 30min, "2024-03-31", "2024-03"},
      {"after the spring switch", sys_days{2024y / 3 / 31} + 21h + 59min, "2024-03-31", "2024-03"},
      {"after the spring switch, midnight", sys_days{2024y / 3 / 31} + 22h, "2024-04-01",
       "2024-03"},
      // Summer time ended on the last day of October 2021: midnight came at 23:00 UTC again.
      {"before the autumn switch", sys_days{2021y / 10 / 30} + 22h + 30min, "2021-10-31",
       "2021-10"},
      {"after the autumn switch", sys_days{2021y / 10 / 31} + 22h + 59min, "2021-10-31", "2021-10"},
      {"after the autumn switch, midnight", sys_days{2021y / 10 / 31} + 23h, "2021-11-01",
       "2021-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The conversion to Swedish time comes first and the report month is worked out from its date
    // part, the same path for each instant in the table.
    const std::string now = swedish_time_text(c.utc);
    EXPECT_EQ(date_of(now), c.swedish_date);
    EXPECT_EQ(report_month_for(date_of(now)), c.report_month);
  }
  // The report holds the month's first and last day, in date order, and nothing beside them.
  ApplicationLog log;
  // Deliberately out of order, with the days just outside November on both sides, so that both the
  // selection and the sorting are put to work.
  for (const char* day : {"2026-12-01", "2026-11-30", "2026-10-31", "2026-11-01", "2026-11-15"})
    log.entries.push_back(entry(day));
  std::vector<std::string> days;
  // The report is a list of positions in log.entries, not copies, so it holds good only as long as
  // the log's entries are not added to, removed or reordered.
  for (const std::uint32_t i : report_entries(log, "2026-11"))
    days.push_back(log.entries[i]->applied);
  EXPECT_EQ(days, (std::vector<std::string>{"2026-11-01", "2026-11-15", "2026-11-30"}));
  // Groups come newest month first, and inside a group the newest day is first as well. That is
  // the reverse of the report, which lists the same three November days from the oldest.
  const auto groups = group_by_month(log);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].month, "2026-12");
  EXPECT_EQ(groups[1].month, "2026-11");
  EXPECT_EQ(groups[1].places.size(), 3u);
  EXPECT_EQ(log.entries[groups[1].places.front()]->applied, "2026-11-30");
  EXPECT_EQ(month_title("2026-11"), "November 2026");
}

// The second argument to the check is today, 2026-12-17: that day itself is accepted and the next
// one is not. 29 February passes in 2024, a leap year, but not in 2026, and month and day need two
// digits. An empty date is a problem here; hand_entry is what replaces it with today.
TEST(ActivityReport, DatesAUserTypes) {
  struct Case {
    const char* date;
    bool accepted;
  } cases[] = {{"2026-12-17", true},
               {"2024-02-29", true},
               {"2026-12-18", false},
               {"2026-02-29", false},
               {"2026-13-01", false},
               {"2026-1-5", false},
               {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(applied_date_problem(c.date, "2026-12-17").empty(), c.accepted);
  }
}

// The entries are logged out of date order and one is from October, so the expected bytes also
// show the sorting and the month's selection. A field is quoted when it holds a semicolon, a quote
// or a line break, and its quotes are doubled. Rows end in CR LF, while the line feed inside the
// note stays as it is.
TEST(ActivityReport, CsvAndClipboardBytes) {
  ApplicationLog log;
  log.entries.push_back(entry("2026-11-20", "Säljare; innesälj", "Firma \"Bäst\" AB", "Västerås"));
  // Copies the shared const entry into one that can be changed; pushing it into the log turns the
  // pointer into one to const.
  auto second = std::make_shared<Application>(*entry("2026-11-03", "Kock", "Krog AB", ""));
  second->note = "Två rader\nandra";
  second->url = "https://arbetsformedlingen.se/platsbanken/annonser/1";
  second->status = ApplicationStatus::offer;
  log.entries.push_back(second);
  log.entries.push_back(entry("2026-10-31", "Inte med"));
  EXPECT_EQ(report_csv(log, "2026-11"),
            "\xEF\xBB\xBF"
            "Datum;Titel;Arbetsgivare;Ort;Status;Annons;Anteckning\r\n"
            "2026-11-03;Kock;Krog AB;;Erbjudande;https://arbetsformedlingen.se/platsbanken/"
            "annonser/1;\"Två rader\nandra\"\r\n"
            "2026-11-20;\"Säljare; innesälj\";\"Firma \"\"Bäst\"\" AB\";Västerås;Sökt;;\r\n");
  // The clipboard form has four cells per row and no heading, and a line feed between rows but
  // none after the last. An empty place still leaves its tab, so the first row ends with one and
  // keeps four cells.
  EXPECT_EQ(report_clipboard_text(log, "2026-11"),
            "2026-11-03\tKock\tKrog AB\t\n"
            "2026-11-20\tSäljare; innesälj\tFirma \"Bäst\" AB\tVästerås");
  EXPECT_EQ(report_file_name("2026-11"), "aktivitetsrapport-2026-11.csv");

  // Saved twice into the same folder: the second gets " (2)", the first stays as it was.
  TempFolder folder;
  const auto first = write_numbered_file(folder.path, report_file_name("2026-11"), "first");
  const auto again = write_numbered_file(folder.path, report_file_name("2026-11"), "second");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->filename(), "aktivitetsrapport-2026-11.csv");
  EXPECT_EQ(again->filename(), "aktivitetsrapport-2026-11 (2).csv");
  EXPECT_EQ(read_file(*first), "first");
  EXPECT_EQ(read_file(*again), "second");
}

// "Spara som fil" writes the chosen month's rows under that month's name, whichever month the
// report is due for.
/// Restores Swedish whatever a test chose.
struct InLanguage {
  // The language is global to the program, so it affects each translated text made while this
  // object lives, in whichever function.
  explicit InLanguage(Language language) { set_language(language); }
  // Runs on an early return from a failed ASSERT too, so the Swedish expectations of the tests
  // that follow are not disturbed.
  ~InLanguage() { set_language(Language::sv); }
};

// In English the report has its English name, headings and statuses, and the same bytes
// otherwise; the log's file keeps the Swedish statuses it is read with.
TEST(ActivityReport, InEnglish) {
  ApplicationLog log;
  auto offer = std::make_shared<Application>(*entry("2026-11-03", "Kock", "Krog AB", ""));
  offer->note = "Två rader\nandra";
  offer->status = ApplicationStatus::offer;
  log.entries.push_back(offer);
  log.entries.push_back(entry("2026-11-20", "Säljare; innesälj", "Firma AB", "Västerås"));
  // Taken before the switch to English: Swedish writes month names with a small letter inside a
  // sentence, whereas month_title gives "November 2026" with a capital.
  EXPECT_EQ(month_and_year("2026-11"), "november 2026");
  // Must be a named object. An unnamed temporary would be destroyed at the end of the statement,
  // and the rest of the test would run in Swedish.
  const InLanguage english(Language::en);
  // Empties the record of texts that lacked a translation, so that the check at the end of the
  // test covers just the texts asked for in between: report, month names, date problems and
  // reminders.
  clear_untranslated_texts();
  const ReportFile file = report_file(log, "2026-11");
  EXPECT_EQ(file.name, "activity-report-2026-11.csv");
  EXPECT_EQ(file.contents,
            "\xEF\xBB\xBF"
            "Date;Title;Employer;Place;Status;Ad;Note\r\n"
            "2026-11-03;Kock;Krog AB;;Offer;;\"Två rader\nandra\"\r\n"
            "2026-11-20;\"Säljare; innesälj\";Firma AB;Västerås;Applied;;\r\n");
  const std::string json = applications_to_json(log);
  // The reader knows the statuses by their Swedish names, so a log saved while English is chosen
  // must not have them translated, or it could not be loaded again.
  EXPECT_NE(json.find("\"status\": \"Erbjudande\""), std::string::npos);
  ASSERT_TRUE(applications_from_json(json));

  // In English both forms have a capital, so one title serves for month_title and month_and_year.
  // Month 13 has no name and comes back as the text it was given.
  struct Month {
    const char* month;
    const char* name;
    const char* title;
  } months[] = {{"2026-01", "January", "January 2026"},
                {"2026-05", "May", "May 2026"},
                {"2026-12", "December", "December 2026"},
                {"2026-13", "2026-13", "2026-13"}};
  for (const auto& m : months) {
    SCOPED_TRACE(m.month);
    EXPECT_EQ(month_name(m.month), m.name);
    EXPECT_EQ(month_title(m.month), m.title);
    EXPECT_EQ(month_and_year(m.month), m.title);
  }
  EXPECT_EQ(applied_date_problem("2026-02-30", "2026-12-17"), "Write a date as YYYY-MM-DD.");
  EXPECT_EQ(applied_date_problem("2026-12-18", "2026-12-17"), "The date is in the future.");

  // The reminder names its count in the catalogue's plural (none at all: no reminder).
  struct Count {
    int jobs;
    const char* body;
  } counts[] = {
      {0, nullptr},
      {1, "You have 1 applied job in November. Report it by 14 December."},
      {2, "You have 2 applied jobs in November. Report them by 14 December."},
      {5, "You have 5 applied jobs in November. Report them by 14 December."},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.jobs);
    ApplicationLog month;
    // The counter becomes the last digit of the day, so five jobs are dated 10 to 14 November.
    // More than ten would give an invalid day such as 2026-11-110.
    for (int i = 0; i < c.jobs; ++i)
      month.entries.push_back(entry("2026-11-1" + std::to_string(i)));
    // 09:00 on the 1st is the first moment at which the reminder for November may appear, so the
    // number of jobs alone decides here.
    const auto notice = due_reminder(month, "2026-12-01T09:00:00");
    if (!c.body) {
      EXPECT_FALSE(notice);
      continue;
    }
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Time for your activity report");
    EXPECT_EQ(notice->body, c.body);
  }
  EXPECT_EQ(untranslated_texts(), std::vector<std::string>{});
}

// Asks for months before, at and after one another from the same log, without any current date, so
// the result can depend on the chosen month alone. A month without entries still gives a file with
// its name and heading row.
TEST(ActivityReport, TheFileIsTheChosenMonths) {
  ApplicationLog log;
  for (const char* day : {"2026-10-14", "2026-11-03", "2026-11-20", "2026-12-01"})
    log.entries.push_back(entry(day, std::string("Jobb ") + day));
  struct Case {
    const char* month;
    std::vector<std::string> rows;  // their first fields
  } cases[] = {
      {"2026-10", {"2026-10-14;Jobb 2026-10-14"}},
      {"2026-11", {"2026-11-03;Jobb 2026-11-03", "2026-11-20;Jobb 2026-11-20"}},
      {"2026-12", {"2026-12-01;Jobb 2026-12-01"}},
      {"2027-01", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    const ReportFile file = report_file(log, c.month);
    EXPECT_EQ(file.name, "aktivitetsrapport-" + std::string(c.month) + ".csv");
    std::vector<std::string> rows;
    // Starts after the heading row and walks from one CR LF to the next. It relies on the last row
    // ending with CR LF as well, and on these entries having no line breaks or semicolons in their
    // texts. For an empty month the start equals the size, so no row is collected.
    for (std::size_t at = file.contents.find("\r\n") + 2; at < file.contents.size();) {
      const std::size_t end = file.contents.find("\r\n", at);
      const std::string row = file.contents.substr(at, end - at);
      // The inner find gives the first semicolon and the outer one the second, so "2026-10-14;Jobb
      // 2026-10-14;Lager AB;..." is cut to its date and title.
      rows.push_back(row.substr(0, row.find(';', row.find(';') + 1)));
      at = end + 2;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

// A tab or a line break inside a title, employer or place would shift the pasted cells or start
// a new row: each entry stays one row of four cells.
TEST(ActivityReport, ClipboardRowsKeepTheirCells) {
  // A tab, line feed or carriage return turns into one space each, with no merging or trimming:
  // "Kock\r\nnatt" gets two spaces, and "Kock\n" keeps one at its end.
  struct Case {
    const char* name;
    std::string headline, employer, place;
    std::vector<std::string> cells;
  } cases[] = {
      {"tab in the title",
       "Kock\tnatt",
       "Krog AB",
       "Enköping",
       {"2026-11-03", "Kock natt", "Krog AB", "Enköping"}},
      {"tab in the employer",
       "Kock",
       "Krog\tAB",
       "Enköping",
       {"2026-11-03", "Kock", "Krog AB", "Enköping"}},
      {"tab in the place",
       "Kock",
       "Krog AB",
       "Enköping\tC",
       {"2026-11-03", "Kock", "Krog AB", "Enköping C"}},
      {"line feeds",
       "Kock\n",
       "Krog\nAB",
       "\nEnköping",
       {"2026-11-03", "Kock ", "Krog AB", " Enköping"}},
      {"carriage returns",
       "Kock\r\nnatt",
       "Krog\rAB",
       "Enköping\r",
       {"2026-11-03", "Kock  natt", "Krog AB", "Enköping "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApplicationLog log;
    log.entries.push_back(entry("2026-11-03", c.headline, c.employer, c.place));
    // A plain second row makes the end of the first one testable: if a line break survived in the
    // first entry, the text after the first line feed would not be exactly this row.
    log.entries.push_back(entry("2026-11-20", "Städare", "Rent AB", "Uppsala"));
    const std::string text = report_clipboard_text(log, "2026-11");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::size_t row_end = text.find('\n');
    ASSERT_NE(row_end, std::string::npos);
    EXPECT_EQ(text.substr(row_end + 1), "2026-11-20\tStädare\tRent AB\tUppsala");
    std::vector<std::string> cells;
    const std::string row = text.substr(0, row_end);
    // Splits at tabs and keeps empty cells. At the last cell end is npos, so end - start is larger
    // than what is left and substr takes the rest; the break comes after the push so that this
    // cell is counted.
    for (std::size_t start = 0, end;; start = end + 1) {
      end = row.find('\t', start);
      cells.push_back(row.substr(start, end - start));
      if (end == std::string::npos) break;
    }
    EXPECT_EQ(cells, c.cells);
  }
}

// The table describes two openings, 09:00 on the 1st and 09:00 on the 10th, and a last reminder on
// or after the latest opening covers it. One from 2026-12-01 still covers the 9th, and the 10th at
// 08:00, but not the 10th at 09:00. A missed opening is made up for on a later day, as on the 4th
// or the 14th. By the 15th there is no reminder.
TEST(Reminder, ScheduleTable) {
  ApplicationLog with_entries;
  // Two entries in November and one in December: the text checked at the end must say 2, so the
  // December one is not counted although it is already in the log.
  with_entries.entries = {entry("2026-11-20"), entry("2026-11-03"), entry("2026-12-01")};
  ApplicationLog reported = with_entries;
  reported.reported = {{"2026-11", "2026-12-02"}};
  ApplicationLog unticked = with_entries;
  unticked.remind = false;
  ApplicationLog noticed_today = with_entries;
  noticed_today.last_reminder = "2026-12-01";
  ApplicationLog noticed_on_the_1st = with_entries;
  noticed_on_the_1st.last_reminder = "2026-12-01";
  ApplicationLog noticed_on_the_10th = with_entries;
  noticed_on_the_10th.last_reminder = "2026-12-10";
  ApplicationLog december_only;
  december_only.entries = {entry("2026-12-01")};
  struct Case {
    const char* name;
    // A reference, not a copy, so the logs above have to be declared before the table and stay
    // unchanged while it is used.
    const ApplicationLog& log;
    const char* now;
    bool due;
  } cases[] = {
      {"the 1st at 08:59", with_entries, "2026-12-01T08:59:59", false},
      {"the 1st at 09:00", with_entries, "2026-12-01T09:00:00", true},
      {"restart on a day that had one", noticed_today, "2026-12-01T15:00:00", false},
      {"a later day without one since the 1st", with_entries, "2026-12-04T10:00:00", true},
      {"a later day after the 1st's", noticed_on_the_1st, "2026-12-09T23:00:00", false},
      {"the 10th before 09:00", noticed_on_the_1st, "2026-12-10T08:00:00", false},
      {"the 10th", noticed_on_the_1st, "2026-12-10T09:00:00", true},
      {"the 14th after the 10th's", noticed_on_the_10th, "2026-12-14T12:00:00", false},
      {"the 14th without one since the 10th", noticed_on_the_1st, "2026-12-14T12:00:00", true},
      {"the 15th", with_entries, "2026-12-15T09:00:00", false},
      {"a reported month", reported, "2026-12-01T09:00:00", false},
      {"no entries in the month before", december_only, "2026-12-01T09:00:00", false},
      {"the box unticked", unticked, "2026-12-01T09:00:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(due_reminder(c.log, c.now).has_value(), c.due);
  }
  const auto notice = due_reminder(with_entries, "2026-12-01T09:00:00");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Dags att aktivitetsrapportera");
  EXPECT_EQ(notice->body, "Du har 2 sökta jobb i november. Rapportera senast den 14 december.");
  // The month travels with the notice, separate from its text, and is the month reported on, not
  // the one in which the notice appears.
  EXPECT_EQ(notice->month, "2026-11");
}

}  // namespace
}  // namespace kvarnlo

namespace kvarnlo {
namespace {

/// A state whose clock stands at the given UTC time, with its saves and notices recorded.
struct LogFixture {
  // One copy of the log per save, in order, in place of a file. Its size tells whether a call
  // saved at all, and the last element what the file would hold.
  std::vector<ApplicationLog> saves;
  std::vector<std::string> notices;
  // The clock functions below read this and mono when called, so a test can move time on by
  // changing the members. The two are independent: advancing mono leaves the date and time of day
  // where they were.
  std::chrono::system_clock::time_point utc;
  double mono = 0;
  AppState state;

  // The functions given to the state capture this, so a fixture has to stay where it was made; a
  // copied or moved one would go on recording into the first. The state is declared last and is
  // therefore destroyed before the lists and clocks that those functions use.
  explicit LogFixture(std::chrono::system_clock::time_point at, LoadedApplications loaded = {})
      : utc(at) {
    AppEnv env;
    env.save_applications = [this](const ApplicationLog& log) { saves.push_back(log); };
    env.show_notification = [this](std::string title, std::string body) {
      notices.push_back(title + ": " + body);
    };
    env.wall_clock = [this] { return utc; };
    env.now = [this] { return MonoTime(mono); };
    state = make_app_state(std::move(env), Settings{});
    set_applications(state.applied, std::move(loaded));
  }
};

// What a load would return for a log with these days. The file's state keeps its default, with
// which the log accepts changes, as the tests on marking and dating rely on.
LoadedApplications with_entries(std::initializer_list<const char*> days) {
  LoadedApplications loaded;
  for (const char* day : days) loaded.log.entries.push_back(entry(day));
  return loaded;
}

TEST(ApplicationsLog, ReminderShowsOnceAndIsNotedInTheFileFirst) {
  using namespace std::chrono;
  // 08:30 UTC on the 1st of December is 09:30 in Sweden.
  LogFixture f(sys_days{2026y / 12 / 1} + 8h + 30min, with_entries({"2026-11-20"}));
  // Returns true when a notice was shown. The log then carries the Swedish date of the showing in
  // last_reminder, and saving it is what lets a later start know of the notice.
  EXPECT_TRUE(check_reminder(f.state.applied, f.state.env));
  ASSERT_EQ(f.notices.size(), 1u);
  EXPECT_EQ(f.notices[0],
            "Dags att aktivitetsrapportera: Du har 1 sökta jobb i november. Rapportera senast den "
            "14 december.");
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.saves[0].last_reminder, "2026-12-01");
  // Looked at again on later ticks, and after a restart with what the file holds: nothing more.
  f.mono += 60;
  // The wall clock still says 09:30 on the 1st, a moment when a reminder is due by the schedule,
  // so the earlier showing must be what holds it back.
  EXPECT_FALSE(check_reminder(f.state.applied, f.state.env));
  LoadedApplications restarted;
  restarted.log = f.saves[0];
  // A second state stands for the program after a restart: it shares nothing with the first but
  // the saved log. 14:00 UTC is 15:00 in Sweden on the same day, well after 09:00.
  LogFixture again(sys_days{2026y / 12 / 1} + 14h, std::move(restarted));
  EXPECT_FALSE(check_reminder(again.state.applied, again.state.env));
  EXPECT_TRUE(again.notices.empty());
  // A click on it opens the report of that month.
  notice_clicked(f.state);
  EXPECT_TRUE(f.state.applied.shown);
  EXPECT_EQ(f.state.applied.report_month, "2026-11");
}

TEST(ApplicationsLog, ChangesThatAreRefusedLeaveTheLogAsItWas) {
  using namespace std::chrono;
  // 10:00 UTC is 11:00 in Sweden in winter, so today is 2026-12-17 for the checks below.
  LogFixture f(sys_days{2026y / 12 / 17} + 10h, with_entries({"2026-12-02"}));
  std::string problem;
  EXPECT_FALSE(set_application_date(f.state.applied, f.state.env, 0, "2026-12-18", problem));
  EXPECT_EQ(problem, "Datumet ligger i framtiden.");
  // November has 30 days, so this is refused as no calendar date, where the one before was refused
  // as being in the future.
  EXPECT_FALSE(set_application_date(f.state.applied, f.state.env, 0, "2026-11-31", problem));
  EXPECT_EQ(f.state.applied.log.entries[0]->applied, "2026-12-02");
  EXPECT_TRUE(f.saves.empty());
  EXPECT_TRUE(set_application_date(f.state.applied, f.state.env, 0, "2026-11-30", problem));
  ASSERT_EQ(f.saves.size(), 1u);
  // The saved copy is looked at, not just the state, so a change made in memory but saved too
  // early or not at all would fail here.
  EXPECT_EQ(f.saves[0].entries[0]->applied, "2026-11-30");

  // By hand: title and employer are needed; the date is today unless given.
  Application by_hand;
  by_hand.headline = "Spontanansökan";
  EXPECT_FALSE(add_application(f.state.applied, f.state.env, by_hand, problem));
  by_hand.employer = "Bageriet i Enköping";
  EXPECT_TRUE(add_application(f.state.applied, f.state.env, by_hand, problem)) << problem;
  EXPECT_EQ(f.state.applied.log.entries.back()->applied, "2026-12-17");
  // One save for the changed date and one for the added entry; the refused attempts in between
  // added none.
  EXPECT_EQ(f.saves.size(), 2u);

  // A full log takes no more, so it never writes a file its own reader would reject.
  f.state.applied.log.entries.resize(APPLICATION_ENTRY_LIMIT, entry("2026-12-01"));
  // The log was filled directly, past the functions that save, so the count of saves is still two
  // and must stay there after both refusals below.
  EXPECT_FALSE(add_application(f.state.applied, f.state.env, by_hand, problem));
  EXPECT_FALSE(problem.empty());
  JobAdTexts texts{"99", "Kock", "Krogen", "Enköping", "", "2026-12-01T08:00:00", "https://x/99"};
  const AdList ads{texts};
  EXPECT_FALSE(mark_applied(f.state.applied, f.state.env, ads[0]));
  // Marking an ad has no argument for a message: the refusal is left in the state itself, whereas
  // add_application hands it back through problem.
  EXPECT_FALSE(f.state.applied.problem.empty());
  EXPECT_EQ(f.saves.size(), 2u);
}

// "Markera som rapporterad" and its undo reach the file: the month with today's date, then without.
TEST(ApplicationsLog, ReportedMonthIsSavedBothWays) {
  using namespace std::chrono;
  LogFixture f(sys_days{2026y / 12 / 17} + 10h, with_entries({"2026-11-20"}));
  // The entry made in the list pairs the month with the day of marking, taken from the wall clock.
  // Undoing removes the pair altogether instead of leaving the month with an empty date, and is
  // saved as a change of its own.
  set_month_reported(f.state.applied, f.state.env, "2026-11", true);
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_EQ(f.saves[0].reported, (std::vector<ReportedMonth>{{"2026-11", "2026-12-17"}}));
  set_month_reported(f.state.applied, f.state.env, "2026-11", false);
  ASSERT_EQ(f.saves.size(), 2u);
  EXPECT_TRUE(f.saves[1].reported.empty());
}

// After "Ta bort" the lookup from ad to entry follows the entries that moved up, and the removed
// ad can be marked again.
TEST(ApplicationsLog, RemovedEntryLeavesTheLookupTrue) {
  using namespace std::chrono;
  // Starts from an empty log, so the ads a, b and c marked below get the positions 0, 1 and 2.
  LogFixture f(sys_days{2026y / 12 / 17} + 10h);
  std::vector<JobAdTexts> texts;
  for (const char* id : {"a", "b", "c"})
    texts.push_back(
        {id, std::string("Jobb ") + id, "AB", "Enköping", "", "2026-12-01T08:00:00", "https://x/"});
  const AdList ads(texts);
  for (const JobAd& ad : ads) ASSERT_TRUE(mark_applied(f.state.applied, f.state.env, ad));
  // Takes out b, and c moves from position 2 to 1. A lookup still holding 2 for c would point past
  // the two entries that remain.
  remove_application(f.state.applied, f.state.env, 1);
  const Application* c = application_for(f.state.applied, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ad_id, "c");
  EXPECT_EQ(application_for(f.state.applied, "b"), nullptr);
  // Works only if the removed ad has left the lookup as well; otherwise b would still count as
  // applied for. The size of 3 then shows that it was added as a new entry.
  EXPECT_TRUE(mark_applied(f.state.applied, f.state.env, ads[1]));
  EXPECT_EQ(f.state.applied.log.entries.size(), 3u);
  ASSERT_NE(application_for(f.state.applied, "b"), nullptr);
  EXPECT_EQ(application_for(f.state.applied, "b")->ad_id, "b");
}

// Every way the state takes text into the log, driven past the limit: each log handed to the
// writer reads back with the file's own reader.
TEST(ApplicationsLog, WhatTheStateSavesReadsBack) {
  using namespace std::chrono;
  LogFixture f(sys_days{2026y / 12 / 17} + 10h);
  const std::string x(APPLICATION_TEXT_LIMIT, 'x');
  // The title is one character over, another text ends in an invalid byte, and a third has its
  // limit fall between å and ä, so the cuts cover the kinds of text that are easy to miscount.
  JobAdTexts texts{
      "long", x + "y", x + "\x80", x.substr(1) + "åä", "", "2026-12-01T08:00:00", "https://x/" + x};
  texts.occupation = x + "z";
  const AdList ads{texts};
  // Texts from an ad are cut and the marking succeeds. What the user types, in the calls that
  // follow, is refused instead, and the log keeps what it had.
  EXPECT_TRUE(mark_applied(f.state.applied, f.state.env, ads[0]));
  std::string problem;
  EXPECT_FALSE(set_application_note(f.state.applied, f.state.env, 0, x + "y", problem));
  EXPECT_FALSE(problem.empty());
  // The stray byte counts as a character of its own, so this note is one past the limit just as
  // the one ending in y.
  EXPECT_FALSE(set_application_note(f.state.applied, f.state.env, 0, x + "\x80", problem));
  EXPECT_TRUE(set_application_note(f.state.applied, f.state.env, 0, x, problem)) << problem;
  Application by_hand;
  by_hand.headline = x + "å";
  by_hand.employer = "AB";
  EXPECT_FALSE(add_application(f.state.applied, f.state.env, by_hand, problem));
  by_hand.headline = x;
  EXPECT_TRUE(add_application(f.state.applied, f.state.env, by_hand, problem)) << problem;
  // Three saves: the marked ad, the note at exactly the limit and the title by hand. The three
  // refused attempts left none, so no log with an overlong text reached the writer.
  ASSERT_EQ(f.saves.size(), 3u);
  for (const ApplicationLog& saved : f.saves) {
    const auto read = applications_from_json(applications_to_json(saved));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->entries.size(), saved.entries.size());
  }
}

// Differs from a missing file, which may be created, and from a damaged one, which is moved aside
// first. Here the file's content is unknown and still in place, so a save would replace entries
// that were not loaded; the state refuses changes and has a notice for the user instead.
TEST(ApplicationsLog, AnUnreadableFileTakesNoChanges) {
  using namespace std::chrono;
  LoadedApplications unreadable;
  unreadable.file = ApplicationsFile::unreadable;
  LogFixture f(sys_days{2026y / 12 / 1} + 9h, std::move(unreadable));
  JobAdTexts texts{"99", "Kock", "Krogen", "Enköping", "", "2026-12-01T08:00:00", "https://x/99"};
  const AdList ads{texts};
  EXPECT_FALSE(mark_applied(f.state.applied, f.state.env, ads[0]));
  // Even a setting without any entry behind it counts as a change, since it is kept in the same
  // file. No result is looked at here; the empty list of saves shows the refusal.
  set_reminder(f.state.applied, f.state.env, false);
  EXPECT_TRUE(f.saves.empty());
  EXPECT_FALSE(applications_file_notice(f.state.applied).empty());
}

}  // namespace
}  // namespace kvarnlo
