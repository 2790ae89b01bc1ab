// The dark theme and the embedded fonts.
#pragma once

#include <imgui.h>

namespace kvarnlo {

constexpr float BODY_SIZE = 15.0f;
constexpr float HEADING_SIZE = 20.0f;
constexpr float HEADLINE_SIZE = 17.0f;
constexpr float TITLE_SIZE = 25.0f;

/// Text that warns of something the user should know about: a calm amber, clear on the black
/// panels without the alarm of red.
constexpr ImU32 WARNING_TEXT = IM_COL32(240, 190, 90, 255);

/// The program's title colour; also the badge of a new ad.
constexpr ImU32 TITLE_BLUE = IM_COL32(110, 200, 255, 255);

/// The badge of an ad the user applied for: a green that reads as done.
constexpr ImU32 APPLIED_GREEN = IM_COL32(110, 205, 120, 255);

/// Text about what is over (a last day to apply that has passed): a grey still clear on a card.
constexpr ImU32 PASSED_GREY = IM_COL32(150, 150, 150, 255);

/// Text that refuses what was typed: a red clear on the black panels.
constexpr ImU32 REFUSAL_TEXT = IM_COL32(255, 120, 110, 255);

/// Dark preset with the panel, pop-up and inset colours, scaled for the monitor.
void install_theme(float scale);

/// Rebuilds the font atlas: body, heading, headline and title sizes times `scale`.
void load_fonts(float scale);

/// The monitor's content scale the fonts were built for: points times this are pixels.
float ui_scale();

/// A size given in points, in pixels: every size of the panels goes through here.
inline float pt(float points) { return points * ui_scale(); }

ImFont* body_font();
ImFont* heading_font();
ImFont* headline_font();
ImFont* title_font();

/// The glyph ranges the atlas holds (Latin-1, Latin Extended-A, punctuation, symbols, ★ ☆ ✓ ⟳).
const ImWchar* glyph_ranges();

}  // namespace kvarnlo
