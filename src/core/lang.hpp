#pragma once
// Bilingual texts: every user-visible text exists as an Italian and an English literal.
#include <atomic>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace lang {

/// Process-wide interface language flag: false is Italian, true is English.
/// Atomic because workers build their texts in the language of their own time.
inline std::atomic<bool> EN{false};

inline void set_english(bool en) { EN.store(en, std::memory_order_relaxed); }
inline bool is_en() { return EN.load(std::memory_order_relaxed); }

/// The member of the pair that the current language selects.
inline std::string_view t(std::string_view it, std::string_view en) { return is_en() ? en : it; }

/// Formats the format string that the current language selects.
template <class... Args>
std::string f(std::string_view it, std::string_view en, Args&&... args) {
    return fmt::format(fmt::runtime(t(it, en)), std::forward<Args>(args)...);
}

}  // namespace lang
