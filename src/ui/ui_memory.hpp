// What the drawing code keeps from one frame to the next beside ImGui's own state, owned by
// whoever owns the ImGui context and reached through io.UserData.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "applications/applications.hpp"
#include "search/ad_text.hpp"
#include "ui/access_tree.hpp"
#include "ui/keyboard.hpp"

namespace kvarnlo {

struct UiProbe;

/// One row of the applications log: a month's heading or an entry.
struct LogRow {
  std::int32_t place = -1;  // the entry's place in the log; -1 for a heading
  std::string heading;      // "{Månad YYYY} ({k})"
};

/// What the applications view keeps between frames.
struct ApplicationsViewMemory {
  std::uint64_t version = UINT64_MAX;  // of the log the rows were made from
  std::vector<LogRow> rows;
  // The field being edited: its entry, which field, and the text as typed.
  std::int64_t edit_place = -1;
  int edit_field = 0;
  std::string edit_text;
  // A refused date or note: shown in red beside its field until the next change.
  std::int64_t problem_place = -1;
  std::string problem;
  // "Ta bort" pressed once: the next press on the same row removes.
  std::int64_t remove_armed = -1;
  // The form "Lägg till sökt jobb".
  bool adding = false;
  Application draft;
  std::string add_problem;
  // The report's entries, made again when the log or the month changes.
  std::uint64_t report_version = UINT64_MAX;
  std::string report_for;
  std::vector<std::uint32_t> report_places;
  // The report's last file, and what happened to the last copy or save.
  std::string saved_folder;
  std::string report_line;
  bool report_line_is_problem = false;
};

/// One line of the reading view's text, laid out for a width.
struct ReaderLine {
  std::uint32_t block = 0;           // its block in ReaderViewMemory::blocks
  std::uint32_t begin = 0, end = 0;  // its bytes in the block's text
  float x = 0, y = 0;                // from the text's top left, in pixels
  bool bullet = false;               // the first line of a list item
};

/// What the reading view keeps between frames: the ad's blocks laid out for one width.
struct ReaderViewMemory {
  std::shared_ptr<const void> ad;  // the ad laid out (kept alive while its lines point into it)
  std::uint64_t version = UINT64_MAX;
  float width = -1.0f;
  float font_size = 0.0f;
  std::vector<const AdTextBlock*> blocks;  // the ad's text, then "Krav" and "Meriterande"
  std::vector<AdTextBlock> lists;          // the blocks of "Krav" and "Meriterande"
  std::vector<ReaderLine> lines;
  std::vector<float> block_top, block_bottom;
  float height = 0.0f;
  // What the last copy or save did, for the ad `line_for`.
  std::string line_for;
  std::string line;
  bool line_is_problem = false;
};

struct UiMemory {
  KeyboardMemory keyboard;
  AccessMemory access;
  ApplicationsViewMemory applications;
  ReaderViewMemory reader;
  UiProbe* probe = nullptr;  // installed by tests only
};

/// The memory installed in the current ImGui context, or null when there is none (then Tab
/// stays ImGui's own and Return presses nothing but text fields).
inline UiMemory* ui_memory() { return static_cast<UiMemory*>(ImGui::GetIO().UserData); }

}  // namespace kvarnlo
