// A roaming folder of its own for each settings-store test, and a small record to save there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/settings.hpp"
#include "temp_folder.hpp"

namespace kvarnlo::testing {

/// Each test gets a fresh folder as the program's roaming folder.
class StoreTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path / "Kvarnlo" / "settings.json"; }

  TempFolder dir_;
  RoamingFolderScope roaming_{dir_.path};
};

/// A small record with a selection, a favourite and notifications on.
inline Settings sample_settings() {
  Settings s;
  s.selected = {"HGwg_unG_TsG"};
  s.favorites = {"42"};
  s.notify = true;
  return s;
}

}  // namespace kvarnlo::testing
