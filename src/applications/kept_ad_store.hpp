// The kept copies' folder in the store: one file per ad (ads/{id}.json beside the applications
// log), read strictly on a worker, written and deleted through the writer thread; and a copy as
// the text file "Spara annonsen som fil" hands over as proof.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "applications/applications.hpp"
#include "applications/kept_ad.hpp"
#include "search/ad_text.hpp"
#include "settings/file_store.hpp"

namespace kvarnlo {

/// <folder of applications.json>/ads.
std::filesystem::path kept_ads_folder();

/// What reading one copy found: the copy, or why there is none. A damaged copy was moved aside
/// (to {id}.json.damaged, .damaged.2 …) and is never used; an unreadable one is left alone, and
/// no save of this run replaces it while it is there.
struct KeptAdLoad {
  std::optional<KeptAd> kept;
  FileState file = FileState::usable;  // usable: read, or not there at all
  std::filesystem::path set_aside;
};

/// Reads the copy of the ad `id` from `folder`. Blocks: call it on a worker.
KeptAdLoad load_kept_ad(const std::filesystem::path& folder, std::string_view id);

/// The ids of the copies in `folder` (files named {plain id}.json), in no order. Blocks.
std::vector<std::string> list_kept_ads(const std::filesystem::path& folder);

/// Writes the copy atomically on the calling thread; false when it was not written (the copy is
/// one its reader would refuse, or its file must be left alone).
bool save_kept_ad(const std::filesystem::path& folder, const KeptAd& kept);

/// Hands the copy to the writer and returns at once; a save or deletion of the same copy that has
/// not been written yet is replaced.
void queue_kept_ad_save(FileWriter& writer, const std::filesystem::path& folder, KeptAd kept);

/// Hands the deletion of the copy to the writer, after any save of it already waiting there,
/// with its note of release. A copy that could not be read at load is not deleted.
void queue_kept_ad_delete(FileWriter& writer, const std::filesystem::path& folder,
                          std::string_view id);

/// Notes beside the copy ({id}.json.released, empty) that it was let go of in a run that could not
/// tell whether it is still needed, or takes the note away; returns at once.
void queue_kept_ad_release_note(FileWriter& writer, const std::filesystem::path& folder,
                                std::string_view id, bool released);

/// The ids whose copies carry a note of release in `folder`, in no order. Blocks.
std::vector<std::string> list_released_kept_ads(const std::filesystem::path& folder);

/// The copy as the text file that proves what was applied for: "annons-{id}-{employer}.txt"
/// ("ad-…" in English), with the ad's fields and text, and the day it was kept.
ReportFile kept_ad_text_file(const KeptAd& kept, const std::vector<AdTextBlock>& blocks);

/// The employer's name as part of a file name: characters no file system takes, control
/// characters and blanks at either end dropped, runs of blanks made one, at most 60 characters.
std::string file_name_part(std::string_view text);

}  // namespace kvarnlo
