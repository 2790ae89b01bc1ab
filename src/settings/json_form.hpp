// JSON text shared by the program's own files: the exact string form they are written in, and a
// strict reader of one top-level object of known members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvarnlo {

/// Appends `text` as a JSON string: quote and backslash escaped, control characters as \b \t \n
/// \f \r or \u00XX, everything else as its UTF-8 bytes; an invalid UTF-8 byte is written as
/// U+FFFD, so the file is always valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

/// Characters of `text` as append_json_string writes it, and so as the file's reader counts them:
/// a character for each valid UTF-8 sequence, and one (U+FFFD) for each invalid byte.
std::size_t json_text_length(std::string_view text);

/// The longest start of `text` that json_text_length counts as at most `limit` characters; it
/// never ends inside a character.
std::string_view json_text_prefix(std::string_view text, std::size_t limit);

/// Reads one JSON object strictly: blanks around it only, keys compared exactly, a known member
/// at most once, unknown members checked as JSON and skipped (nested at most `max_depth` deep).
/// Hand-written rather than a library's, because a skipped member must not fail on a number the
/// library cannot hold (1e400), and a NUL byte must not end the input early. Every failure leaves
/// its first reason in `reason`.
class StrictObjectReader {
 public:
  static constexpr std::size_t UNKNOWN = SIZE_MAX;

  /// `fields` names the known members; `what` names the whole in failure reasons.
  StrictObjectReader(std::string_view text, std::span<const char* const> fields,
                     std::size_t max_depth, const char* what);

  /// Reads the whole text, calling `read_member(i)` at the value of each member named fields[i];
  /// it reads that value with the operations below and returns false to fail.
  template <typename ReadMember>
  bool read(ReadMember&& read_member) {
    bool done = false;
    if (!begin_object(done)) return false;
    while (!done) {
      std::size_t field = UNKNOWN;
      if (!next_member(field)) return false;
      if (field == UNKNOWN && reject_unknown) return reject("unknown member `" + key_ + "`");
      if (!(field == UNKNOWN ? skip_value(1) : read_member(field))) return false;
      if (!after_item('}', done)) return false;
    }
    return finish();
  }

  /// At a member's value: an array of strings, each handed to `add`, which returns false to fail.
  template <typename Add>
  bool read_strings(std::size_t field, Add&& add) {
    bool done = false;
    if (!open_array(field, done)) return false;
    std::string item;
    while (!done) {
      if (!next_string(field, item)) return false;
      if (!add(std::move(item))) return false;
      item.clear();
      if (!after_item(']', done)) return false;
    }
    return true;
  }

  /// At a member's value: true or false.
  bool read_bool(std::size_t field, bool& value);

  /// At a member's value: one string.
  bool read_text(std::size_t field, std::string& value);

  /// At a member's value: any JSON value, checked as JSON and handed back as its text, without
  /// the blanks around it.
  bool read_raw(std::string_view& value);

  /// At a member's value: an array of flat objects whose members named in `record_fields` are
  /// strings (other members are checked and skipped, or rejected when `skip_unknown` is false).
  /// `add(values, present)` gets each object's strings by field (empty where absent; it may move
  /// them out) and returns false to fail. A field whose bit is set in `flag_fields` holds true or
  /// false instead, handed over as the text "true" or "false".
  template <typename Add>
  bool read_records(std::size_t field, std::span<const char* const> record_fields, Add&& add,
                    bool skip_unknown = true, std::uint32_t flag_fields = 0) {
    bool done = false;
    if (!open_array(field, done)) return false;
    std::vector<std::string> values(record_fields.size());
    std::vector<bool> present(record_fields.size());
    while (!done) {
      if (!read_record(field, record_fields, values, present, skip_unknown, flag_fields))
        return false;
      if (!add(values, present)) return false;
      if (!after_item(']', done)) return false;
    }
    return true;
  }

  /// Fails with `why`, unless an earlier failure already gave its reason.
  bool reject(std::string why);

  std::string reason;
  /// True: an unknown member of the object rejects the text instead of being skipped.
  bool reject_unknown = false;

 private:
  bool begin_object(bool& empty);
  bool next_member(std::size_t& field);
  bool after_item(char close, bool& done);
  bool finish();
  bool open_array(std::size_t field, bool& empty);
  bool next_string(std::size_t field, std::string& out);
  bool read_record(std::size_t field, std::span<const char* const> record_fields,
                   std::vector<std::string>& values, std::vector<bool>& present, bool skip_unknown,
                   std::uint32_t flag_fields);
  bool skip_value(std::size_t depth);
  bool skip_number();
  bool read_string(std::string* out);
  bool read_escape(std::string* out);
  bool read_hex4(std::uint32_t& value);
  bool read_unicode_escape(std::string* out);
  void skip_blanks();
  bool take(char c);
  bool literal(std::string_view word);
  bool wrong_type(std::size_t field);

  const unsigned char* p_;
  const unsigned char* end_;
  std::span<const char* const> fields_;
  std::vector<bool> seen_;
  std::size_t max_depth_;
  const char* what_;
  std::string key_;
};

}  // namespace kvarnlo
