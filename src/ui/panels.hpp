// The window's contents: the frame cycle and one function per panel.
#pragma once

#include "app/app_state.hpp"
#include "platform/accessibility.hpp"
#include "watch/deadlines.hpp"

namespace kvarnlo {

// Sizes in points; pt() turns them into pixels.
constexpr float SIDE_PANEL_DEFAULT_WIDTH = 265.0f;
constexpr float SIDE_PANEL_MIN_WIDTH = 96.0f;
constexpr float TOP_PANEL_MIN_HEIGHT = 20.0f;
constexpr float SEPARATOR_HEIGHT = 6.0f;
constexpr float EDGE_GRIP_WIDTH = 6.0f;

/// One frame: apply worker results, periodic check, then the three panels. Returns true when
/// worker results were applied, so the runner draws a few more frames for the layout to settle.
bool run_frame(AppState& state);

/// Header, toolbar and status line (the top panel's contents).
void show_header(AppState& state);

/// Municipality picker, city filter and side-panel options (the side panel's contents).
void show_side_panel(AppState& state);

/// Search row, count line and the cards (the central panel's contents).
void show_ad_list(AppState& state);

/// Whether the user applied for a card's ad.
struct CardApplied {
  const Application* entry = nullptr;  // the ad's entry in the log, or null
  bool can_mark = false;               // the log can take an entry now
};

/// One card, with the badge "Ny" when `is_new`, "Sökt {date}" when applied for and `deadline`'s
/// (amber when near, a grey line once passed). Sets
/// `favorite_changed` when its favourite button changed the set, `opened` when the ad was opened,
/// `employer_to_hide` to the ad's employer when "Dölj arbetsgivare" was pressed, and
/// `applied_pressed` when "Jag har sökt" (or "Sökt ✓") was, and `*read` when its headline was.
void show_ad_card(const JobAd& ad, bool is_new, IdSet& favorites, bool& favorite_changed,
                  bool& opened, const AppEnv& env, std::string& employer_to_hide,
                  const CardApplied& applied, bool& applied_pressed,
                  const DeadlineBadge& deadline = {}, bool* read = nullptr);

/// The applications log with the activity report above it, in place of the ad list.
void show_applications(AppState& state);

/// The ad open in the reading view, in place of the list or the log.
void show_ad_reader(AppState& state);

/// Text drawn as a link that wraps at the text wrap position: a hand over it, underlined while
/// hovered. True when pressed (by the mouse, or Space or Return while focused).
bool link_button(const char* id, std::string_view text);

/// A horizontal line across the panel taking 6 points of height.
void panel_separator();

/// Label text drawn as-is (never as a format string), wrapped at the panel's edge; the probe
/// records its text, and the accessibility tree gets it in `role`.
void wrapped_label(std::string_view text, AccessRole role = AccessRole::label);

}  // namespace kvarnlo
