// Settings: the exact text form, the strict reader and the store that never loses a favourite.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "settings/settings.hpp"
#include "settings/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "writer_thread.hpp"

namespace kvarnlo {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::read_file;

using testing::write_file;

TEST(SettingsText, WritesTheExactForm) {
  Settings s;
  s.selected = {"HGwg_unG_TsG", "AvNB_uwa_6n6"};
  s.seen = {"23174210"};
  s.notify = true;
  s.initialized = true;
  EXPECT_EQ(settings_to_json(s),
            "{\n"
            "  \"selected\": [\n"
            "    \"AvNB_uwa_6n6\",\n"
            "    \"HGwg_unG_TsG\"\n"
            "  ],\n"
            "  \"favorites\": [],\n"
            "  \"seen\": [\n"
            "    \"23174210\"\n"
            "  ],\n"
            "  \"notify\": true,\n"
            "  \"initialized\": true\n"
            "}");
  EXPECT_EQ(settings_to_json(Settings{}),
            "{\n  \"selected\": [],\n  \"favorites\": [],\n  \"seen\": [],\n  \"notify\": false,\n"
            "  \"initialized\": false\n}");
}

TEST(SettingsText, EscapesStrings) {
  struct Case {
    std::string id;
    std::string written;
  } cases[] = {
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a/b", "\"a/b\""},
      {"Åre €", "\"Åre €\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("x\0y", 3), "\"x\\u0000y\""},
      {"\x7f", "\"\x7f\""},
      {"a\xFF", "\"a\xEF\xBF\xBD\""},  // never written as invalid UTF-8
  };
  for (const auto& c : cases) {
    Settings s;
    s.favorites = {c.id};
    const std::string text = settings_to_json(s);
    EXPECT_NE(text.find("\"favorites\": [\n    " + c.written + "\n  ]"), std::string::npos) << text;
    EXPECT_TRUE(settings_from_json(text).has_value());
  }
}

TEST(SettingsText, ReaderAcceptsAndRejects) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"{}", true},
      {" \r\n\t{}\n\n\n", true},
      {"{\"notify\": true}", true},
      {"{\"version\": 3, \"notify\": false}", true},
      {"{\"x\": {\"a\": [1, {\"b\": null}], \"a\": 2}}", true},  // keys inside skipped values
      {"{\"selected\": [\"a\", \"a\"]}", true},
      {std::string("{\"skip\": ") + std::string(127, '[') + std::string(127, ']') + "}", true},
      {std::string("{\"skip\": ") + std::string(128, '[') + std::string(128, ']') + "}", false},
      {"{\"selected\": null}", false},
      {"{\"selected\": [1]}", false},
      {"{\"selected\": [[\"a\"]]}", false},
      {"{\"selected\": [{}]}", false},
      {"{\"seen\": \"a\"}", false},
      {"{\"favorites\": {}}", false},
      {"{\"notify\": 1}", false},
      {"{\"notify\": null}", false},
      {"{\"initialized\": \"true\"}", false},
      {"{\"notify\": [true]}", false},
      {"{\"notify\": true, \"notify\": true}", false},
      {"{\"seen\": [], \"seen\": []}", false},
      {"{} {}", false},
      {"{},", false},
      {"[]", false},
      {"\"text\"", false},
      {"", false},
      {"plain words", false},
      {"\xEF\xBB\xBF{}", false},
      {"{\"selected\": [\"a\xFF\"]}", false},
      {"{\"selected\": [\"a\"],}", false},
      // A NUL byte ends nothing: the text after it is still part of the file.
      {"{\"notify\": true}\0garbage"s, false},
      {"{\"notify\": true}\0"s, false},
      {"{\"x\": \"a\0b\"}"s, false},
      // A skipped member is skipped whatever number it holds.
      {"{\"version\": 1e400}", true},
      {"{\"x\": [-1e999, 123456789012345678901234567890, 1E+2, -0.5e-400, 0]}", true},
      // ...but it must still be JSON.
      {"{\"x\": 01}", false},
      {"{\"x\": 1.}", false},
      {"{\"x\": .5}", false},
      {"{\"x\": -}", false},
      {"{\"x\": +1}", false},
      {"{\"x\": 1e}", false},
      {"{\"x\": tru}", false},
      {"{\"x\": nul}", false},
      {"{\"x\": [1,]}", false},
      {"{\"x\": {\"a\" 1}}", false},
      {"{\"x\": {1: 1}}", false},
      {"{\"x\": \"\\q\"}", false},
      {"{\"x\": \"\\ud800\"}", false},
      {"{\"x\": \"\\udc00\"}", false},
      {"{\"x\": \"\\u12G4\"}", false},
      {"{\"x\": \"tab\there\"}", false},
      {"{\"x\": \"\xC3\"}", false},
      {"{\"x\": \"\xED\xA0\x80\"}", false},
      {"{\"x\": \"\\ud83d\\ude00 \\u00e5\"}", true},
      {"{\"notify\": true", false},
      {"{\"notify\" true}", false},
      {"{\"notify\": truex}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings_from_json(c.text).has_value(), c.accepted) << c.text;

  const auto only_notify = settings_from_json("{\"notify\": true}");
  Settings expected;
  expected.notify = true;
  EXPECT_EQ(*only_notify, expected);
  EXPECT_EQ(settings_from_json("{\"selected\": [\"a\", \"a\"]}")->selected, IdSet{"a"});
  // Escapes are decoded before keys are compared and ids stored.
  const auto escaped = settings_from_json(
      "{\"sel\\u0065cted\": [\"\\u00e5\\ud83d\\ude00\\u0000\\/\"], \"x\": 1e400}");
  ASSERT_TRUE(escaped.has_value()) << escaped.error();
  EXPECT_EQ(escaped->selected, IdSet{"\xC3\xA5\xF0\x9F\x98\x80\0/"s});
}

TEST(SettingsText, RoundTrip) {
  Settings s;
  for (int i = 0; i < 500; ++i) s.seen.insert(std::to_string(i * 7919));
  s.selected = {"Åre\"\\/\n", ""};
  s.favorites = {"1", "2"};
  s.initialized = true;
  EXPECT_EQ(*settings_from_json(settings_to_json(s)), s);
}

using SettingsStore = testing::StoreTest;

TEST_F(SettingsStore, FirstLoadCreatesTheFolderAndSaveWritesTheFile) {
  const LoadedSettings first = load_settings_for_run();
  EXPECT_EQ(first.settings, Settings{});
  EXPECT_FALSE(first.saves_off);  // no file is nothing to protect
  EXPECT_TRUE(fs::is_directory(dir_.path / "Kvarnlo"));
  EXPECT_FALSE(fs::exists(file()));
  save_settings(testing::sample_settings());
  EXPECT_EQ(read_file(file()), settings_to_json(testing::sample_settings()));
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

TEST_F(SettingsStore, PathThatIsAFolderFailsSilently) {
  fs::create_directories(file());
  save_settings(testing::sample_settings());
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(load_settings(), Settings{});
}

TEST_F(SettingsStore, InterruptedSaveLeavesThePreviousFile) {
  save_settings(testing::sample_settings());
  Settings changed = testing::sample_settings();
  changed.favorites.insert("43");
  EXPECT_FALSE(replace_file_atomically(file(), settings_to_json(changed), AtomicWriteFault{true}));
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

TEST_F(SettingsStore, FileWithANulByteIsRejectedAndKept) {
  fs::create_directories(dir_.path / "Kvarnlo");
  const std::string damaged = "{\"favorites\": [\"7\"]}\0{\"junk"s;
  write_file(file(), damaged);
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_EQ(read_file(fs::path(file()) += ".rejected"), damaged);
}

TEST_F(SettingsStore, RejectedFileIsKept) {
  fs::create_directories(dir_.path / "Kvarnlo");
  const std::string damaged = "{\"favorites\": [\"7\", \"8\"],, \"notify\": true}";
  write_file(file(), damaged);
  const LoadedSettings loaded = load_settings_for_run();
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_FALSE(loaded.saves_off);         // its copy keeps it, so saves go on
  EXPECT_EQ(read_file(file()), damaged);  // untouched until the next save
  save_settings(testing::sample_settings());
  EXPECT_EQ(read_file(fs::path(file()) += ".rejected"), damaged);
  EXPECT_EQ(load_settings(), testing::sample_settings());
}

using SettingsWriterQueue = testing::StoreTest;

TEST_F(SettingsWriterQueue, SavesQueuedBackToBackEndWithTheLastOne) {
  // Tiny records queue far faster than the disk takes them, so most are replaced while waiting:
  // the one that survives must be the newest, never an older one still queued.
  auto writer = make_file_writer();
  Settings settings;
  for (int i = 0; i < 200; ++i) {
    settings.favorites = {std::to_string(i)};
    settings.notify = i % 2 == 0;
    queue_settings_save(*writer, settings);
  }
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(30)));
  EXPECT_EQ(read_file(file()), settings_to_json(settings));
  EXPECT_EQ(load_settings(), settings);
}

/// Work for a bare writer thread whose write holds until the test lets it end.
struct GatedWork {
  int pending = 0;
  bool empty() const { return pending == 0; }
};

/// A one-way signal between two threads.
struct Signal {
  std::mutex mutex;
  std::condition_variable changed;
  bool given = false;
  void give() {
    {
      std::lock_guard lock(mutex);
      given = true;
    }
    changed.notify_all();
  }
  void await() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return given; });
  }
};
Signal write_started, write_may_end;

TEST(WriterThread, WakesItsWaitersWhenTheWriteEnds) {
  // Closing and the end of a session wait for the writer: woken when it is done, not at the end
  // of their limit.
  WriterThread<GatedWork> writer{[](GatedWork&) {
    write_started.give();
    write_may_end.await();
  }};
  ASSERT_TRUE(queue_write(writer, [](GatedWork& work) { work.pending = 1; }));
  write_started.await();
  const auto limit = std::chrono::seconds(20);
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until_written(writer, limit));
    waited = std::chrono::steady_clock::now() - started;
  });
  // The waiter is asleep on the writer by now, most surely; the write ends under it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  write_may_end.give();
  waiter.join();
  EXPECT_LT(waited, limit) << "the waiter slept to its limit";
}

TEST(FileWriter, AFileQueuedAgainKeepsItsPlace) {
  // Files that go together are written in the order they were first queued, each with its newest
  // record: a crash between two writes never leaves the later one newer than the earlier.
  Signal busy, may_go_on;
  std::mutex mutex;
  std::vector<std::string> written;
  const auto record = [&](std::string what) {
    return [&, what](const fs::path&) {
      const std::lock_guard lock(mutex);
      written.push_back(what);
    };
  };
  auto writer = make_file_writer();
  detail::queue_file_write(*writer, "held", [&](const fs::path&) {
    busy.give();
    may_go_on.await();
  });
  busy.await();
  detail::queue_file_write(*writer, "first", record("first 1"));
  detail::queue_file_write(*writer, "second", record("second 1"));
  detail::queue_file_write(*writer, "first", record("first 2"));
  detail::queue_file_write(*writer, "third", record("third 1"));
  detail::queue_file_write(*writer, "second", record("second 2"));
  may_go_on.give();
  ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(10)));
  EXPECT_EQ(written, (std::vector<std::string>{"first 2", "second 2", "third 1"}));
}

TEST_F(SettingsWriterQueue, LettingGoWritesWhatIsPending) {
  // Let go at once, most often before its thread has even taken the record.
  for (int i = 0; i < 20; ++i) {
    Settings settings = testing::sample_settings();
    settings.favorites = {std::to_string(i)};
    {
      auto writer = make_file_writer();
      queue_settings_save(*writer, settings);
    }
    EXPECT_EQ(read_file(file()), settings_to_json(settings)) << "round " << i;
  }
}

TEST_F(SettingsWriterQueue, WaitThatStartsMidWriteLastsUntilTheFileHoldsTheRecord) {
  auto writer = make_file_writer();
  const fs::path folder = dir_.path / "Kvarnlo";
  const auto writing = [&] {
    // The writer's temporary file beside the settings file: it has taken the record and is busy.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename() != "settings.json") return true;
    return false;
  };
  bool caught = false;
  // A large record takes milliseconds to write; another try only if this thread slept through it.
  for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
    Settings large;
    large.favorites = {std::to_string(attempt)};
    IdSet seen;
    for (int i = 0; i < 100000; ++i) seen.insert(std::to_string(attempt * 1000000 + 20000000 + i));
    large.seen = SharedIdSet(std::make_shared<IdSet>(std::move(seen)));
    // Written out first: building this text takes about as long as the write being waited for.
    const std::string text = settings_to_json(large);
    std::error_code ec;
    fs::remove(file(), ec);
    queue_settings_save(*writer, large);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file()) && std::chrono::steady_clock::now() < give_up) {
      if (!writing()) continue;
      caught = true;
      ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(30)));
      EXPECT_EQ(read_file(file()), text);
      break;
    }
    ASSERT_TRUE(wait_for_file_writes(*writer, std::chrono::seconds(30)));
  }
  EXPECT_TRUE(caught) << "no wait started while the writer was busy";
}

}  // namespace
}  // namespace kvarnlo
