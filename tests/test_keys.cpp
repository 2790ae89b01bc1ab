// Keys as a GLFW window sends them, through the window's key queue: a key held for a while and a
// press and release that both come between two frames (automation, on-screen keyboards, remote
// desktops) reach Escape's and Return's paths alike, and typed text keeps its order.
#define GLFW_INCLUDE_NONE  // the key codes only
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ad_reader.hpp"
#include "app/applied_jobs.hpp"
#include "headless_ui.hpp"
#include "ui/keyboard.hpp"

namespace kvarnlo {
namespace {

using testing::HeadlessUi;

struct Fixture {
  std::vector<HiddenList> hidden_saves;
  AppState state;
  HeadlessUi ui;

  Fixture() {
    AppEnv env = testing::offline_env();
    env.save_hidden = [this](const HiddenList& list) { hidden_saves.push_back(list); };
    env.fetch_ad = [](const std::string& id) {
      AdRecord ad;
      ad.id = id;
      ad.headline = "Rubrik " + id;
      ad.text = "Annonsens text.";
      AdFetch fetch;
      fetch.status = AdFetchStatus::fetched;
      fetch.ad = FetchedAd{ad, "{}"};
      return fetch;
    };
    env.spawn = [](std::function<void()> work) {
      work();
      return true;
    };
    state = make_app_state(std::move(env), Settings{});
    replace_ads(state, AdList({{"1", "Kock sökes", "Café Ström", "Uppsala", "Uppsala",
                                "2025-03-01T08:15:30", "https://example/ad/1"},
                               {"2", "Lärare", "Uppsala kommun", "Uppsala", "Uppsala",
                                "2025-03-01T08:15:30", "https://example/ad/2"}}));
    Application entry;
    entry.ad_id = "1";
    entry.headline = "Kock sökes";
    entry.applied = "2025-03-02";
    LoadedApplications loaded;
    loaded.log.entries.push_back(std::make_shared<const Application>(entry));
    set_applications(state.applied, loaded);
    frames(3);
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) ui.frame(state);
  }
  /// Frames until the key queue is empty, then two more for ImGui's one-frame lags.
  void settle() {
    for (int i = 0; i < 20 && ui.keys_waiting(); ++i) ui.frame(state);
    frames(2);
  }
  /// Presses and releases the named key as a finger does (a frame between) or as automation
  /// does (both before one frame).
  void press(ImGuiKey key, bool at_once) {
    const int code = ImGui::GetIO().KeyMap[key];
    post_key(ui.keys(), code, true);
    if (!at_once) ui.frame(state);
    post_key(ui.keys(), code, false);
    settle();
  }
  void open_reader() {
    open_ad(state, "2", {}, "", {});
    frames(3);
    ASSERT_TRUE(state.reader.shown);
  }
  void open_log() {
    state.applied.shown = true;
    frames(3);
    ASSERT_TRUE(ui.has("central/log/0/status"));
  }
  void type_hidden_word(const char* word) {
    ui.click(state, "side/hidden");
    frames();
    ui.click(state, "side/hidden/hide_word");
    ui.type(state, word);
    frames(1);
    ASSERT_EQ(state.hidden.word_field, word);
  }
};

TEST(KeyQueue, OnePressOrReleaseOfAKeyPerFrameAndTextInOrder) {
  HeadlessUi ui;
  AppState state = make_app_state(testing::offline_env(), Settings{});
  ui.frame(state);
  const int escape = ImGui::GetIO().KeyMap[ImGuiKey_Escape];
  ASSERT_EQ(escape, GLFW_KEY_ESCAPE);  // the index a real window sets, not the named key
  EXPECT_FALSE(key_pressed(ImGuiKey_Escape));

  // Pressed and released before one frame: a press in that frame, the release in the next.
  post_key(ui.keys(), GLFW_KEY_ESCAPE, true);
  post_key(ui.keys(), GLFW_KEY_ESCAPE, false);
  ui.frame(state);
  EXPECT_TRUE(key_pressed(ImGuiKey_Escape));
  EXPECT_TRUE(ui.keys_waiting());
  ui.frame(state);
  EXPECT_TRUE(ImGui::IsKeyReleased(escape));
  EXPECT_FALSE(ImGui::IsKeyDown(escape));
  EXPECT_FALSE(ui.keys_waiting());

  // A key GLFW does not know is no key, and no character either.
  post_key(ui.keys(), GLFW_KEY_UNKNOWN, true);
  EXPECT_TRUE(ui.keys().waiting.empty());

  // Two keys go down in the same frame; Shift sets the modifier as the backend does.
  post_key(ui.keys(), GLFW_KEY_RIGHT_SHIFT, true);
  post_key(ui.keys(), GLFW_KEY_TAB, true);
  ui.frame(state);
  EXPECT_TRUE(ImGui::GetIO().KeyShift);
  EXPECT_TRUE(key_pressed(ImGuiKey_Tab));
  EXPECT_FALSE(ui.keys_waiting());
  post_key(ui.keys(), GLFW_KEY_TAB, false);
  post_key(ui.keys(), GLFW_KEY_RIGHT_SHIFT, false);
  ui.frame(state);
  EXPECT_FALSE(ImGui::GetIO().KeyShift);
}

TEST(KeyQueue, TypedTextKeepsItsOrderAroundKeysSentAtOnce) {
  Fixture f;
  f.ui.click(f.state, "side/hidden");
  f.frames();
  f.ui.click(f.state, "side/hidden/hide_word");
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  // "ab", Backspace down, "c", Backspace up, all before one frame: "ac", not "ab" (the field
  // takes a frame's characters before its keys: c typed, then deleted).
  for (const unsigned int c : {'a', 'b'}) post_char(f.ui.keys(), c);
  post_key(f.ui.keys(), GLFW_KEY_BACKSPACE, true);
  post_char(f.ui.keys(), 'c');
  post_key(f.ui.keys(), GLFW_KEY_BACKSPACE, false);
  f.settle();
  EXPECT_EQ(f.state.hidden.word_field, "ac");
}

// Escape leaves the reading view and the log, and Return or the keypad's Enter in the field under
// "Dölj rubriker med:" hides the word, with the key held or sent at once.
TEST(KeyQueue, EscapeAndReturnWorkHeldAndSentAtOnce) {
  for (const bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "sent at once" : "held");
    {
      Fixture f;
      f.open_reader();
      f.press(ImGuiKey_Escape, at_once);
      EXPECT_FALSE(f.state.reader.shown);
    }
    {
      Fixture f;
      f.open_log();
      f.press(ImGuiKey_Escape, at_once);
      EXPECT_FALSE(f.state.applied.shown);
    }
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
      SCOPED_TRACE(key == ImGuiKey_Enter ? "Return" : "keypad Enter");
      Fixture f;
      f.type_hidden_word("KOCK");
      f.press(key, at_once);
      EXPECT_EQ(f.state.hidden.list.words, std::vector<std::string>{"KOCK"});
      // hidden.json is written once, with the word.
      EXPECT_EQ(f.hidden_saves.size(), 1u);
      if (!f.hidden_saves.empty()) {
        EXPECT_EQ(f.hidden_saves.back().words, std::vector<std::string>{"KOCK"});
      }
      EXPECT_TRUE(f.state.hidden.word_field.empty());
      EXPECT_FALSE(f.ui.has("central/cards/1/read"));  // the ad with the word is hidden
    }
  }
}

// Escape meant for an open drop-down closes only the drop-down; the next one goes back.
TEST(KeyQueue, EscapeWithADropDownOpenClosesOnlyTheDropDown) {
  for (const bool in_log : {false, true}) {
    SCOPED_TRACE(in_log ? "log" : "reading view");
    Fixture f;
    if (in_log)
      f.open_log();
    else
      f.open_reader();
    const bool& shown = in_log ? f.state.applied.shown : f.state.reader.shown;
    f.ui.click(f.state, in_log ? "central/log/0/status" : "header/language");
    f.frames();
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    f.press(ImGuiKey_Escape, false);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    EXPECT_TRUE(shown);
    f.press(ImGuiKey_Escape, false);
    EXPECT_FALSE(shown);
  }
}

}  // namespace
}  // namespace kvarnlo
