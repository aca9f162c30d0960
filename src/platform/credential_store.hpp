#pragma once
// The operating system's per-user credential store, holding the LoTW password of one user
// name: the program keeps a single entry, so a password typed for an earlier user name never
// stays behind. Every call fails quietly and within seconds when no store is reachable.
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace credential_store {

/// Stores the secret for the user, replacing an earlier one; the entries of every other user
/// name are removed.
Expected<void> save(std::string_view user, std::string_view secret);
/// The user's secret; nothing inside when the store has no entry for the user.
Expected<std::optional<std::string>> load(std::string_view user);
/// Removes the program's entries, whatever user name they were written for; none is not an error.
Expected<void> clear();

}  // namespace credential_store
