#pragma once
// Unicode helpers over UTF-8 text: full case mapping, Unicode white space, and the
// replacement of invalid sequences by U+FFFD. ASCII input takes fast paths.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

/// True when every byte is below 0x80.
bool is_ascii(std::string_view s);

/// True when the bytes are valid UTF-8.
bool utf8_valid(std::string_view bytes);
/// Valid UTF-8 copy of the bytes: every invalid sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
/// Appends the sanitized bytes to out (no allocation beyond out's growth).
void append_sanitized(std::string& out, std::string_view bytes);

/// True for a Unicode White_Space code point.
bool is_space(char32_t c);
/// The text without leading and trailing Unicode white space (a view into s).
std::string_view trim(std::string_view s);

/// Full Unicode upper / lower case mapping.
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

/// Words of s split at runs of Unicode white space.
std::vector<std::string_view> split_ws(std::string_view s);

/// Decodes one code point at s[i] (s must be valid UTF-8) and advances i.
char32_t next_cp(std::string_view s, std::size_t& i);
/// The code points of a valid UTF-8 text.
std::u32string code_points(std::string_view s);
/// Appends the UTF-8 encoding of c.
void append_utf8(std::string& out, char32_t c);

/// Byte length of the first code point of s (1 for an invalid lead byte, 0 for empty).
std::size_t first_cp_len(std::string_view s);

/// Length of the valid UTF-8 sequence that starts at s[i] (1 for ASCII), 0 when invalid.
std::size_t utf8_sequence(std::string_view s, std::size_t i);
/// True when text that is not valid UTF-8 is rather Windows-1252: its invalid sequences
/// outnumber its valid multi-byte ones (a stray byte in UTF-8 text leaves it UTF-8).
bool reads_as_windows_1252(std::string_view bytes);
/// The multi-byte sequences reads_as_windows_1252 weighs, for a text taken in parts.
struct Sequences {
    std::size_t valid = 0, invalid = 0;
    bool reads_as_windows_1252() const { return invalid > valid; }
};
/// Counts into out the sequences of bytes that reads_as_windows_1252 meets from s[i] on, up
/// to the first that starts at or after `end`, and returns where that one starts (`end`, or
/// up to 3 bytes past it). Every byte below 0x80 is where a sequence starts, so a text can be
/// counted in parts that begin at such bytes; a sequence is judged by at most 4 bytes, so a
/// part needs 3 bytes after `end`, when the text has them.
std::size_t count_sequences(std::string_view s, std::size_t i, std::size_t end, Sequences& out);
/// Appends Windows-1252 bytes (Latin-1 its subset) as UTF-8.
void append_windows_1252(std::string& out, std::string_view bytes);
/// The text starts with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian), as
/// a file saved as "Unicode" by a Windows editor does.
bool starts_utf16(std::string_view bytes);
/// Such a text as UTF-8, without its mark; an unpaired surrogate becomes U+FFFD and a last
/// odd byte is dropped.
std::string utf16_to_utf8(std::string_view bytes);

}  // namespace text
