// The program's own texts in the user's language: a catalogue built into the program (gettext's
// compiled form, Swedish as the message id), looked up once per language change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "texts/direction.hpp"

namespace kvarnlo {

/// Swedish, the message ids' own language, and those with a catalogue built in (po/<code>.po).
enum class Language { sv, en, ar };
constexpr std::size_t LANGUAGE_COUNT = 3;

/// The language every text is looked up in from now on; Swedish until set. Any thread.
void set_language(Language language);
Language current_language();
/// The direction `language` is written in, from its catalogue's "Language:" code; left to right
/// for Swedish and for a catalogue that names no right-to-left language.
TextDirection text_direction(Language language);
/// Grows by one with each change of language, so a text kept from the catalogue knows it is stale.
std::uint32_t language_generation();

/// `msgid` in the current language: a text of the built-in catalogue, or `msgid` itself when the
/// language is Swedish or the catalogue has no translation. Never allocates; the text lives as long
/// as the program.
const char* tr(const char* msgid);
/// The form for `n`: Swedish takes `singular` for 1 and `plural` otherwise, another language its
/// catalogue's plural rule.
const char* trn(const char* singular, const char* plural, long long n);

/// `msgid` in the sense `context` names, for a Swedish text that English says in two ways (the
/// catalogue's msgctxt). Looks up once per call; use TRC on a frame path.
const char* trc(const char* context, const char* msgid);

/// One call site's translation in each language, kept once looked up: `TR("…")` costs one load.
/// A text's translation never changes, so threads that fill a slot at once all write the same.
struct TextSlot {
  std::atomic<const char*> text[LANGUAGE_COUNT]{};
};
const char* tr_kept(TextSlot& slot, const char* msgid);
const char* trc_kept(TextSlot& slot, const char* context, const char* msgid);

/// A text to be looked up later (a constant, a table): marks it for the catalogue only.
#define N_(msgid) msgid
/// `msgid` (a literal) in the current language, kept per call site until the language changes.
#define TR(msgid)                        \
  (::kvarnlo::tr_kept(                   \
      []() -> ::kvarnlo::TextSlot& {     \
        static ::kvarnlo::TextSlot slot; \
        return slot;                     \
      }(),                               \
      msgid))

/// `msgid` (a literal) in the sense `context` (a literal) names, kept per call site.
#define TRC(context, msgid)              \
  (::kvarnlo::trc_kept(                  \
      []() -> ::kvarnlo::TextSlot& {     \
        static ::kvarnlo::TextSlot slot; \
        return slot;                     \
      }(),                               \
      context, msgid))

/// One placeholder's name (without braces) and its value.
using TextValue = std::pair<std::string_view, std::string_view>;

/// `pattern` with each "{name}" replaced by its value; an unknown or unclosed "{…}" stays as it is.
std::string fill(std::string_view pattern, std::initializer_list<TextValue> values);
/// The same into `out`, which keeps its capacity: no allocation once it has grown.
void fill_into(std::string& out, std::string_view pattern, std::initializer_list<TextValue> values);

/// The texts asked for in a language other than Swedish that its catalogue lacks, each once,
/// since start (for the tests that walk the program in that language).
std::vector<std::string> untranslated_texts();
void clear_untranslated_texts();

/// The catalogue of `language`, for the tests: each message id (the singular's for a plural) with
/// its translations (one per plural form); empty for Swedish.
struct CatalogueEntry {
  std::string_view msgid;
  std::string_view msgid_plural;
  std::vector<std::string_view> forms;
};
std::vector<CatalogueEntry> catalogue_entries(Language language);
/// The plural form the catalogue of `language` takes for `n` (0 for Swedish's singular, 1 else).
unsigned long plural_form(Language language, long long n);
/// The plural form a catalogue's "Plural-Forms" value ("nplurals=2; plural=n != 1;") takes for
/// `n`, read as a catalogue's is (a form past nplurals gives 0); nullopt when the rule is missing
/// or not in gettext's C subset.
std::optional<unsigned long> plural_form_of_rule(std::string_view plural_forms, long long n);

}  // namespace kvarnlo
