// A kept copy's file text: the writer and its strict reader.
#include "applications/kept_ad.hpp"

#include <array>

#include "applications/applications.hpp"
#include "settings/json_form.hpp"
#include "texts/translate.hpp"

namespace kvarnlo {

namespace {

constexpr std::array<const char*, 3> FIELD_NAMES = {"kept", "gone", "ad"};

/// The answer without the blanks around it, which are not part of its value.
std::string_view answer_value(std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = answer.find_last_not_of(" \t\r\n");
  return answer.substr(first, last - first + 1);
}

}  // namespace

std::string kept_ad_file_name(std::string_view id) {
  if (!is_plain_ad_id(id)) return {};
  return std::string(id) + ".json";
}

Result<std::string> kept_ad_to_json(const KeptAd& kept) {
  const std::string_view answer = answer_value(kept.ad.answer);
  if (answer.size() > AD_ANSWER_LIMIT)
    return fail(tr("Annonsen är större än 2 MB och kan inte sparas."));
  const std::string& id = kept.ad.record.id;
  if (!is_plain_ad_id(id) || !is_calendar_date(kept.kept))
    return fail(fill(tr("Annonsen kan inte sparas: {error}"), {{"error", tr(NOT_AN_AD_TEXT)}}));
  std::string out;
  out.reserve(answer.size() + 64);
  out += "{\n  \"kept\": ";
  append_json_string(out, kept.kept);
  out += ",\n  \"gone\": ";
  out += kept.gone ? "true" : "false";
  out += ",\n  \"ad\": ";
  out += answer;
  out += "\n}";
  // The answer goes in as it came, so only reading it back proves the reader will take it.
  if (!kept_ad_from_json(out, id))
    return fail(fill(tr("Annonsen kan inte sparas: {error}"), {{"error", tr(NOT_AN_AD_TEXT)}}));
  return out;
}

Result<KeptAd> kept_ad_from_json(std::string_view text, std::string_view id) {
  if (text.size() > KEPT_AD_FILE_LIMIT) return fail("larger than the limit allows");
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  KeptAd kept;
  std::string_view answer;
  std::array<bool, FIELD_NAMES.size()> present = {};
  // The answer sits one level below the file's own object.
  StrictObjectReader reader(text, FIELD_NAMES, AD_MAX_DEPTH + 1, "kept ad");
  const bool read = reader.read([&](std::size_t field) {
    present[field] = true;
    switch (field) {
      case 0:
        return reader.read_text(field, kept.kept) &&
               (is_calendar_date(kept.kept) || reader.reject("`kept` is not a date"));
      case 1:
        return reader.read_bool(field, kept.gone);
      default:
        return reader.read_raw(answer);
    }
  });
  if (!read) return fail(reader.reason.empty() ? "invalid kept ad" : reader.reason);
  // Every member is written always: one missing means the file is not the program's.
  for (std::size_t i = 0; i < present.size(); ++i)
    if (!present[i]) return fail(std::string("without `") + FIELD_NAMES[i] + "`");
  auto record = read_ad(answer, id);
  if (!record) return fail("`ad` is not the ad " + std::string(id));
  kept.ad = FetchedAd{std::move(*record), std::string(answer)};
  return kept;
}

}  // namespace kvarnlo
