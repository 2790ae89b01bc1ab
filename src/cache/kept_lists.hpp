// The last catalogue and the last ad list, kept in the cache folder so that a start shows them at
// once and a service that is down leaves the user with something. The files are disposable: one
// that is damaged, foreign or too large is ignored and replaced at the next write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/municipalities.hpp"
#include "search/job_ad.hpp"
#include "settings/file_store.hpp"

namespace kvarnlo {

/// The last successful ad result, as kept.
struct KeptAds {
  AdList ads;
  std::int64_t fetched_at = 0;         // wall clock, seconds since 1970 (UTC)
  std::vector<std::string> selection;  // the municipality ids it was fetched for, sorted
  std::vector<std::string> new_ads;    // ids of the ads marked as new
  /// For writing: when not empty, one entry an ad, non-zero for an ad marked as new; written as
  /// `new_ads` (so the GUI thread hands over bytes, not texts).
  std::vector<std::uint8_t> marked;
};

/// Larger files are not read at all: Sweden's catalogue is some 20 KB, and 87,000 ads some 30 MB.
constexpr std::uintmax_t MAX_KEPT_CATALOGUE_BYTES = 4u << 20;
constexpr std::uintmax_t MAX_KEPT_ADS_BYTES = 512u << 20;

/// The file contents; readers return nothing for anything but a whole, well-formed file of this
/// version.
std::string catalogue_to_bytes(const std::vector<Municipality>& catalogue);
std::optional<std::vector<Municipality>> catalogue_from_bytes(std::string_view bytes);
void kept_ads_to_bytes(const KeptAds& kept, std::string& out);
std::optional<KeptAds> kept_ads_from_bytes(std::string_view bytes);

/// <cache folder>/Kvarnlo, or nothing when the system names no cache folder.
std::optional<std::filesystem::path> kept_lists_folder();

/// Reading and writing the two files in `folder`. Reads never fail: nothing usable is nothing.
/// Writes replace the file atomically, creating the folder; false on any failure.
std::optional<std::vector<Municipality>> read_kept_catalogue(const std::filesystem::path& folder);
std::optional<KeptAds> read_kept_ads(const std::filesystem::path& folder);
bool write_kept_catalogue(const std::filesystem::path& folder,
                          const std::vector<Municipality>& catalogue);
bool write_kept_ads(const std::filesystem::path& folder, const KeptAds& kept);

/// Hands a list to the writer and returns at once; the newest list of each kind wins. Give the
/// kept lists a writer of their own, so that writing 87,000 ads never holds up a save of the
/// user's files. Writes here when no thread can be started.
void queue_kept_catalogue(FileWriter& writer, const std::filesystem::path& folder,
                          std::vector<Municipality> catalogue);
void queue_kept_ads(FileWriter& writer, const std::filesystem::path& folder, KeptAds kept);

}  // namespace kvarnlo
