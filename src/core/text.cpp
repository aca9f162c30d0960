/*
 * Checks, repairs, decodes, trims, re-cases and converts text held as bytes, keeping no state
 * between calls. valid_seq holds the rules for well-formed UTF-8: the other readers of UTF-8 ask
 * it for a sequence's length, and those that carry on past damage move ahead by the `bad` it
 * reports. trim and split_ws are built on next_cp and is_space and return views, so the caller's
 * bytes must outlive the results. The Windows-1252 and UTF-16 converters go the other way, turning
 * code points into bytes through append_utf8.
 */
#include "core/text.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace text {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid; on an
// invalid one, `bad` receives the length of its maximal subpart (at least 1), which is
// replaced by a single U+FFFD, as the Unicode standard recommends.
std::size_t valid_seq(std::string_view s, std::size_t i, std::size_t& bad) {
    // s[i] is read unchecked, so i must be below s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    const std::size_t n = s.size();
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // These bounds apply to the second byte only; later ones take the full 80 to BF. Narrowing
    // them refuses overlong forms (E0 80, F0 80), surrogates (ED A0) and values above U+10FFFF (F4
    // 90).
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // A text that ends inside a sequence: a final E2 82 gives bad = 2, hence one replacement
        // for both bytes.
        if (i + k >= n) {
            bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is left out of `bad`, so it is read again as a possible start: in
            // E2 82 41 the first two bytes are bad and the letter A survives.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool utf8_valid(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 1;
        const std::size_t len = valid_seq(s, i, bad);
        if (!len) return false;
        i += len;
    }
    return true;
}

void append_sanitized(std::string& out, std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // Copy the longest ASCII run in one go.
        std::size_t j = i;
        while (j < n && static_cast<unsigned char>(s[j]) < 0x80) ++j;
        if (j > i) {
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        std::size_t bad = 1;
        const std::size_t len = valid_seq(s, i, bad);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out.append(kReplacement, 3);
            i += bad;
        }
    }
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    // Exact for valid input. Damage can outgrow it, since a single bad byte becomes the three
    // bytes of U+FFFD.
    out.reserve(bytes.size());
    append_sanitized(out, bytes);
    return out;
}

bool is_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::size_t first_cp_len(std::string_view s) {
    if (s.empty()) return 0;
    std::size_t bad = 1;
    const std::size_t len = valid_seq(s, 0, bad);
    // An invalid start counts as one byte here, even where next_cp would skip a longer `bad`
    // stretch.
    return len ? len : 1;
}

// Always moves i forward by at least one byte, so loops over it end even on damaged text. It needs
// i below s.size().
char32_t next_cp(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t bad = 1;
    const std::size_t len = valid_seq(s, i, bad);
    if (!len) {
        i += bad;
        return 0xFFFD;
    }
    // The shift leaves the payload bits of the lead byte: for E2 82 AC, len is 3 and the mask 0F,
    // giving 2; the loop then adds six bits a byte, 2 to 82 to 20AC.
    char32_t c = b0 & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out.push_back(next_cp(s, i));
    return out;
}

// U+20AC takes the third branch and gives E2 82 AC. Surrogates are not filtered here, so
// utf16_to_utf8 replaces unpaired ones before calling.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    // Leading: ASCII blanks directly, otherwise decode.
    while (b < e) {
        const auto c = static_cast<unsigned char>(s[b]);
        if (c < 0x80) {
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                ++b;
                continue;
            }
            break;
        }
        // Decodes on a copy of the position, so b stays in front of a character that is not a
        // space.
        std::size_t j = b;
        if (!is_space(next_cp(s, j))) break;
        b = j;
    }
    // Trailing: step back over one code point at a time.
    while (e > b) {
        const auto c = static_cast<unsigned char>(s[e - 1]);
        if (c < 0x80) {
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                --e;
                continue;
            }
            break;
        }
        // Walks back over continuation bytes to the likely lead byte, at most four bytes in all,
        // the longest UTF-8 sequence, and never before b.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
        std::size_t j = start;
        const char32_t cp = next_cp(s, j);
        // The decoded sequence must end exactly at e; otherwise the tail is stray bytes, which
        // count as text and stop the trimming.
        if (j != e || !is_space(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

namespace {

template <bool Upper>
std::string map_case(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (Upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            } else {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            }
        }
        return out;
    }
    // Past this point the text is valid UTF-8, so the fallback below can return it as it is.
    const std::string valid = sanitize_utf8(s);
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode err = U_ZERO_ERROR;
    if (Upper)
        icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                                  nullptr, err);
    else
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink,
                                  nullptr, err);
    // If ICU fails, the caller gets the sanitized text with its case unchanged, not a partly
    // mapped one.
    if (U_FAILURE(err)) return valid;
    return out;
}

}  // namespace

std::string to_upper(std::string_view s) { return map_case<true>(s); }
std::string to_lower(std::string_view s) { return map_case<false>(s); }

std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> words;
    // npos in `start` means no word is open. That is why a run of spaces, or one at either end,
    // yields no empty word. Invalid bytes decode to U+FFFD, which is not a space, so they stay
    // inside words.
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        std::size_t j = i;
        const char32_t c = next_cp(s, j);
        if (is_space(c)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i = j;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    std::size_t bad = 1;
    return valid_seq(s, i, bad);
}

// Only the start of a sequence is held below `end`; valid_seq may read on to the end of s. A
// three-byte character starting at end - 1 is therefore counted here, and the returned end + 2 is
// where the next part goes on.
std::size_t count_sequences(std::string_view s, std::size_t i, std::size_t end, Sequences& out) {
    while (i < end) {
        // ASCII, nearly all of a log, a word at a time.
        if (i + 8 <= end) {
            // memcpy reads the word at any alignment, and the mask tests the top bit of all eight
            // bytes at once, so byte order does not matter.
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 1;
        if (const std::size_t len = valid_seq(s, i, bad)) {
            ++out.valid;
            i += len;
        } else {
            ++out.invalid;
            i += bad;
        }
    }
    return i;
}

bool reads_as_windows_1252(std::string_view s) {
    Sequences seen;
    count_sequences(s, 0, s.size(), seen);
    // A tie, including plain ASCII with 0 to 0, stays UTF-8. The bytes 63 61 66 E9 hold one
    // invalid sequence and no valid one, so they read as Windows-1252.
    return seen.reads_as_windows_1252();
}

void append_windows_1252(std::string& out, std::string_view s) {
    // 0x80 to 0x9F; the five codes Windows leaves unassigned keep their C1 control.
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // From A0 up the byte is its own code point: E9 becomes U+00E9, written C3 A9. Byte 80 goes
    // through the table to U+20AC.
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out += ch;
        else
            append_utf8(out, c < 0xA0 ? kHigh[c - 0x80] : c);
    }
}

bool starts_utf16(std::string_view s) {
    return s.size() >= 2 && ((s[0] == '\xFF' && s[1] == '\xFE') || (s[0] == '\xFE' && s[1] == '\xFF'));
}

std::string utf16_to_utf8(std::string_view s) {
    std::string out;
    if (!starts_utf16(s)) return out;
    const bool little = s[0] == '\xFF';
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    out.reserve(s.size() / 2);
    // Starts after the two-byte mark; the i + 1 test drops a last odd byte.
    for (std::size_t i = 2; i + 1 < s.size(); i += 2) {
        const char32_t u = unit(i);
        // A high surrogate needs a whole second unit after it. D83D DE00 gives 10000 + (3D << 10)
        // + 200 = 1F600, and the extra step of 2 consumes the low half.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the unpaired unit is replaced; the one after it is read afresh on the next turn.
        append_utf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return out;
}

}  // namespace text
