#include <string>

#include "core/card.hpp"
#include "core/text.hpp"

namespace card {

std::string_view or_dash(std::string_view s) { return text::trim(s).empty() ? std::string_view("—") : s; }

namespace {

// Appends one word lower-cased, with its first code point raised unless it is a small word.
void append_word(std::string& out, std::string_view word) {
    const std::string lower = text::to_lower(word);
    if (lower == "the" || lower == "and" || lower == "of") {
        out += lower;
        return;
    }
    // Only the first code point is raised; its full mapping may be longer than one.
    const std::size_t first = text::first_cp_len(lower);
    out += text::to_upper(std::string_view(lower).substr(0, first));
    out.append(lower, first);
}

}  // namespace

std::string title_case(std::string_view s) {
    // Painted every frame: the words are walked in place, not collected.
    std::string out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i <= s.size()) {
        std::size_t j = i;
        const bool gap = i == s.size() || text::is_space(text::next_cp(s, j));
        if (gap && start != std::string_view::npos) {
            if (!out.empty()) out += ' ';
            append_word(out, s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!gap && start == std::string_view::npos) {
            start = i;
        }
        if (i == s.size()) break;
        i = j;
    }
    return out;
}

}  // namespace card
